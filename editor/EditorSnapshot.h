#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuavrelEditor;

/** Keeps a JSON description of the visible window in the file named by QV_UI_SNAPSHOT, for
    end-to-end tests and support: the visible components with their bounds, texts and enablement
    and the words each paints itself, the footer mode, the session state, whether the main
    screen shows and how many mouse presses the app has taken in. The file is replaced
    atomically, at most a few times a second and only when the description changed. Without the
    variable nothing is made. */
class EditorSnapshotWriter : private juce::Timer, private juce::MouseListener
{
public:
    EditorSnapshotWriter (QuavrelEditor& editor, juce::File target);
    ~EditorSnapshotWriter() override;

    /** A writer when QV_UI_SNAPSHOT names a file, else null. */
    static std::unique_ptr<EditorSnapshotWriter> createFromEnvironment (QuavrelEditor& editor);

    /** The description as it stands now. */
    static juce::var describe (QuavrelEditor& editor);

    /** Writes the description now when it changed since the last write. */
    void writeIfChanged();

    /** Looks again at once, for a change that lasts only a few seconds (a status line). */
    void lookSoon();

private:
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;

    QuavrelEditor& editor;
    const juce::File target;
    juce::String lastWritten;

    /** Presses on any of the app's windows: a driver that sees its press taken waits for the
        effect rather than pressing again. */
    int pressesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSnapshotWriter)
};
