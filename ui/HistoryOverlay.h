#pragma once

#include "service/ConversionHistory.h"
#include "ui/CachedDropShadow.h"
#include "ui/NowPlayingBar.h"
#include "ui/PaintedTexts.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

/** The modal "My transcriptions" window: a scrim over the editor with a centred panel listing the
    account's past transcriptions, a search field and the history player's bar. It never calls a
    service: the editor sets its state and list and answers its callbacks. While shown it polls the
    editor every 125 ms for the conversion being played and the player's position. */
class MyTranscriptionsOverlay : public juce::Component, public juce::Timer
{
public:
    enum class State : int
    {
        loading = 0,
        error = 1,
        empty = 2,
        list = 3
    };

    struct PlayerState
    {
        double positionSeconds = 0.0;
        double lengthSeconds = 0.0;
        bool playing = false;
    };

    /** A button whose text may hold symbols the interface faces lack (drawn as vector symbols). */
    class SymbolTextButton : public juce::TextButton
    {
    public:
        SymbolTextButton() = default;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** One past transcription: badge, title, label and date, tag, play, download and an action
        that unlocks a preview or drags the MIDI file out. A message about the row (a failed
        preparation, no audio output) takes the place of its label and tag. In a row too narrow to
        give its title a useful width, the tag moves down beside the label. */
    class Row : public juce::Component,
                public juce::DragAndDropContainer,
                public juce::TooltipClient,
                public PaintedTexts
    {
    public:
        class PlayButton : public juce::Button
        {
        public:
            PlayButton();
            bool playing = false;
            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                              bool shouldDrawButtonAsDown) override;
        };

        class DownloadButton : public juce::Button
        {
        public:
            DownloadButton();
            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                              bool shouldDrawButtonAsDown) override;
        };

        Row (MyTranscriptionsOverlay& overlay, qv::ConversionHistoryItem item);

        MyTranscriptionsOverlay& owner;
        const qv::ConversionHistoryItem item;
        SymbolTextButton action;
        PlayButton play;
        DownloadButton download;
        bool canDrag = false;
        bool preparing = false;
        /** The MIDI file handed back by the overlay's fetchMidi; empty until then. */
        juce::String preparedFile;
        /** Shown in the error colour instead of the label and the tag while not empty. */
        juce::String message;

        /** Where the row's own texts go, in its coordinates. */
        struct TextLayout
        {
            juce::Rectangle<float> title;
            /** The label and date, or the message (two lines) while there is one. */
            juce::Rectangle<float> second;
            /** Empty while a message shows. */
            juce::Rectangle<float> tag;
            /** The tag sits at the start of the second line rather than beside the title. */
            bool tagBelow = false;
        };

        /** The narrowest title the tag leaves beside it before it moves down. */
        static constexpr float narrowestTitleBesideTag = 100.0f;

        TextLayout textLayout() const;
        juce::String tagText() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDrag (const juce::MouseEvent&) override;
        juce::StringArray paintedTexts() const override;

        /** The title and what is under it, whole, when the row cuts either of them. */
        juce::String getTooltip() override;

    private:
        void preparationFinished (const juce::File& file);
        void setActionText (const juce::String& text);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    class Panel : public juce::Component, public PaintedTexts
    {
    public:
        class CloseButton : public juce::Button
        {
        public:
            CloseButton();
            void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                              bool shouldDrawButtonAsDown) override;
        };

        explicit Panel (MyTranscriptionsOverlay& overlay);

        NowPlayingBarComponent nowPlaying;
        MyTranscriptionsOverlay& owner;
        State state = State::loading;
        juce::String error;
        CloseButton close;
        juce::Viewport viewport;
        juce::Component list;
        juce::OwnedArray<Row> rows;
        juce::TextEditor search;
        std::vector<qv::ConversionHistoryItem> items;
        juce::String status;
        /** Row messages by conversion id; they outlive a search but not a new list. */
        std::map<juce::String, juce::String> rowMessages;

        /** The row whose message came last; the list keeps it in view when the player's bar
            opens or the window shrinks. */
        juce::String revealedId;

        /** Shows a state and a list (copied); the search field shows only for a non-empty list. */
        void rebuild (State newState, const juce::String& errorText,
                      const std::vector<qv::ConversionHistoryItem>& newItems);

        /** The rows again, from the list and the search text. */
        void rebuildRows();

        void layout();

        /** Scrolls the list the least that shows the row of revealedId whole, when it has one. */
        void revealRow();

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override {}
        juce::StringArray paintedTexts() const override;

        /** Between the heading and the close button. */
        juce::Rectangle<int> statusArea() const;

    private:
        juce::Rectangle<int> messageArea() const;
        juce::String stateMessage() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
    };

    MyTranscriptionsOverlay();
    ~MyTranscriptionsOverlay() override;

    std::function<void()> onClose;
    std::function<void (const qv::ConversionHistoryItem&)> onUnlock;
    std::function<void (const qv::ConversionHistoryItem&)> onDownload;
    /** Prepares the item's MIDI file and hands it to the completion, on the message thread. The
        completion must be called exactly once, also when the preparation is abandoned (with an
        empty file): a row otherwise stays "Preparing…" until the list is rebuilt. */
    std::function<void (const qv::ConversionHistoryItem&, std::function<void (juce::File)>)> fetchMidi;
    std::function<void (const qv::ConversionHistoryItem&)> onPlay;
    std::function<juce::String()> getPlayingId;
    std::function<void()> onTogglePlay;
    std::function<void()> onClosePlayer;
    std::function<void (double seconds)> onNudge;
    std::function<void (double proportion)> onSeek;
    std::function<PlayerState()> getPlayerState;

    State state = State::loading;
    juce::String error;
    std::vector<qv::ConversionHistoryItem> items;
    Panel panel{*this};

    /** Starts the drag of a prepared file out to the host; replaceable so tests can watch it. */
    std::function<void (const juce::StringArray& files, juce::Component& source)> startFileDrag;

    void setError (const juce::String& text);

    /** Says something about one conversion on its row, which keeps its place in the list; an
        empty text takes the message away. */
    void showRowMessage (const juce::String& conversionId, const juce::String& text);

    /** A short word about something done from this window ("Saved Song.mid"), in the heading's
        row where it is seen over the list; empty takes it away. The window's own status line lies
        behind the overlay. */
    void showStatus (const juce::String& text);

    /** The rows' playing marks, from getPlayingId. */
    void refreshPlayingMarks();

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void timerCallback() override;

private:
    // The player's bar is not opaque, so each of its repaints paints the scrim and this shadow too.
    qv::CachedDropShadow panelShadow{juce::DropShadow (cvn::overlayScrim, 26, {0, 12}), 4};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyTranscriptionsOverlay)
};
