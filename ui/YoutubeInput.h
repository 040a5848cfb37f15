#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The card of the YouTube source: a link field with "Paste" and "Fetch" and a status line.
    Validates the link locally and hands a valid one to the editor, which looks the video up and
    drives the fetching state through the public members. */
class YoutubeInputComponent : public juce::Component
{
public:
    YoutubeInputComponent();
    ~YoutubeInputComponent() override;

    /** Validates the field: an error line, or onFetch with the video id and the trimmed link. */
    void submit();

    /** Back to the empty state, also ending a fetch that got no answer. */
    void clear();

    /** Ends the fetching state: "Fetch", the field and "Paste" usable again; the link stays. */
    void endFetch();

    /** "Fetch" is enabled exactly when no fetch runs and the trimmed field is not empty. */
    void refreshFetchEnablement();

    /** Puts the clipboard's text into the field (as one line) and submits. */
    void paste();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Called with the eleven-character video id first and the trimmed link second. */
    std::function<void (juce::String videoId, juce::String link)> onFetch;

    /** Called when the field's text changes by typing, Paste or clear(). */
    std::function<void()> onLinkChanged;

    juce::TextEditor linkField;
    juce::TextButton pasteButton { "Paste" };
    juce::TextButton fetchButton { "Fetch" };
    juce::String message;
    bool messageIsError = false;
    bool fetching = false;

    /** Top of the icon tile; the layout centres the card's content, the status line's room included. */
    float contentTop = 26.0f;

    /** Where the status line goes: under the field, inside the card's border. */
    juce::Rectangle<int> messageArea() const;

    /** Where Paste reads text; the system clipboard unless a test replaces it. */
    std::function<juce::String()> readClipboard;

private:
    void fieldTextChanged();
    void showError (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YoutubeInputComponent)
};
