#include "editor/EditorSnapshot.h"

#include "editor/QuavrelEditor.h"

EditorSnapshotWriter::EditorSnapshotWriter (QuavrelEditor& e, juce::File file) : editor (e), target (std::move (file)) {}

EditorSnapshotWriter::~EditorSnapshotWriter() { stopTimer(); }

std::unique_ptr<EditorSnapshotWriter> EditorSnapshotWriter::createFromEnvironment (QuavrelEditor&) { return {}; }

juce::var EditorSnapshotWriter::describe (QuavrelEditor&) { return {}; }

void EditorSnapshotWriter::writeIfChanged() {}

void EditorSnapshotWriter::timerCallback() { writeIfChanged(); }
