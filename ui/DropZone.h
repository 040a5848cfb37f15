#pragma once

#include "service/TranscriptionSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The dashed card of the file source: takes one audio or video file, dropped on it or chosen in
    the dialog a click opens, and refuses new input while a transcription runs. */
class DropZoneComponent : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    explicit DropZoneComponent (qv::TranscriptionSession& session);
    ~DropZoneComponent() override;

    /** The 23 accepted extensions, lower case with their dot, in the chooser's order. */
    static const juce::StringArray& acceptedExtensions();

    /** "*.mp3;*.wav;…" for the chooser. */
    static juce::String chooserPatterns();

    /** The refusal for a file's type or kind, or an empty text when it is accepted. */
    static juce::String typeRefusalFor (const juce::File& file);

    /** True while the session uploads, processes, downloads or upgrades. */
    bool isSessionBusy() const;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void mouseUp (const juce::MouseEvent& event) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics& g) override;

    /** Called with the user-facing reason of every refused drop or choice. */
    std::function<void (const juce::String& message)> onRejected;

    /** Called with the one accepted file. */
    std::function<void (const juce::File& file)> onFileChosen;

    /** Why the last file was refused after it was taken (it could not be read), said under the
        invitation until another file is taken; set by the editor. */
    juce::String message;

    qv::TranscriptionSession& session;

    /** The dialog of the last click, alive until the next click or the zone goes. */
    std::unique_ptr<juce::FileChooser> chooser;

    /** Opens the dialog and later calls done with the chosen file (no file when cancelled);
        the dialog's own launch unless a test replaces it. */
    std::function<void (juce::FileChooser& dialog, int flags, std::function<void (const juce::File&)> done)>
        launchChooser;

private:
    void offer (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropZoneComponent)
};
