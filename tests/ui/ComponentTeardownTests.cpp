/*
 * Builds components of the window with counting callbacks, shows them in a desktop window, lets
 * the message loop run and destroys them while timers may still be active. The table pairs a name
 * with a factory, and the test runs every factory three times, expecting a count of zero after
 * each cycle. Components that read an engine or a session are wrapped in a holder that owns both,
 * and the member order in the holder makes the component go first.
 */
#include "service/ApiClient.h"
#include "ui/CaptureCard.h"
#include "ui/CreditsPill.h"
#include "ui/DropZone.h"
#include "ui/HistoryOverlay.h"
#include "ui/ResultTitleRow.h"
#include "ui/TransportBar.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

namespace
{
/** One component of the window, built with every callback counting; the cycle shows it, lets its
    timers run, destroys it and checks that nothing called back. */
struct TeardownCase
{
    const char* name;
    // The callbacks set by a factory keep a reference to the counter, so the counter has to
    // outlive the component.
    std::function<std::unique_ptr<juce::Component> (int& callbacks)> make;
};

std::unique_ptr<juce::Component> historyOverlay (int& callbacks)
{
    auto overlay = std::make_unique<MyTranscriptionsOverlay>();
    auto& o = *overlay;
    const auto count = [&callbacks] { ++callbacks; };
    o.onClose = count;
    o.onUnlock = [count] (const qv::ConversionHistoryItem&) { count(); };
    o.onDownload = [count] (const qv::ConversionHistoryItem&) { count(); };
    // The completion function is ignored: being asked for a file at all already counts as a call.
    o.fetchMidi = [count] (const qv::ConversionHistoryItem&, std::function<void (juce::File)>) { count(); };
    o.onPlay = [count] (const qv::ConversionHistoryItem&) { count(); };
    o.onTogglePlay = count;
    o.onClosePlayer = count;
    o.onNudge = [count] (double) { count(); };
    o.onSeek = [count] (double) { count(); };
    // The two polls are expected to run while shown; they are not actions.
    o.getPlayingId = [] { return juce::String ("c1"); };
    // Fixed answers keep the polls on one playing item, c1, which is also in the list below.
    o.getPlayerState = [] { return MyTranscriptionsOverlay::PlayerState { 1.0, 2.0, true }; };
    o.items = { { "c1", "Piano ballad", "pianozeph", false, true, 0, 0 }, { "c2", "Riff", "guitarzeph", true, false, 2, 0 } };
    o.state = MyTranscriptionsOverlay::State::list;
    // The state and items above are bare assignments, so the panel is handed them explicitly.
    o.panel.rebuild (o.state, {}, o.items);
    o.panel.nowPlaying.setVisible (true);
    return overlay;
}

// The pill gets no callback to count, so its cycles exercise only showing, running and destroying
// it.
std::unique_ptr<juce::Component> creditsPill (int&)
{
    auto pill = std::make_unique<CreditsPill>();
    pill->text = "3 credits";
    pill->planScope = "Piano only";
    return pill;
}

/** A component together with the processor-owned object it reads, destroyed before that object. */
template <typename Owned, typename Card>
struct WithOwner : juce::Component
{
    // The arguments go to the owned object alone; card is then built from it by its member
    // initialiser.
    template <typename... Args>
    explicit WithOwner (Args&&... args) : owned (std::forward<Args> (args)...)
    {
        addAndMakeVisible (card);
    }

    void resized() override { card.setBounds (getLocalBounds()); }

    // Order matters: members are built top to bottom and destroyed bottom to top, so owned exists
    // before card and outlives it. Swapped, card would be built on an object that does not exist
    // yet.
    Owned owned;
    Card card { owned };
};

struct SessionOwner
{
    explicit SessionOwner (const char* hub) : client (hub) {}
    qv::ApiClient client;
    // Built on client, so it must stay declared below it.
    qv::TranscriptionSession session { client };
    // Lets WithOwner pass its owned member straight to a card that expects the session.
    operator qv::TranscriptionSession&() { return session; }
};

std::unique_ptr<juce::Component> dropZone (int& callbacks)
{
    auto zone = std::make_unique<WithOwner<SessionOwner, DropZoneComponent>> ("http://127.0.0.1:9");
    zone->card.onRejected = [&callbacks] (const juce::String&) { ++callbacks; };
    zone->card.onFileChosen = [&callbacks] (const juce::File&) { ++callbacks; };
    return zone;
}

std::unique_ptr<juce::Component> captureCard (int& callbacks)
{
    auto card = std::make_unique<WithOwner<qv::CaptureEngine, CaptureCardComponent>>();
    card->card.onArm = [&callbacks] { ++callbacks; };
    card->card.onStateChanged = [&callbacks] { ++callbacks; };
    return card;
}

/** The transport bar with its refresh timer running, on an engine that outlives it. */
struct TransportHolder : juce::Component
{
    TransportHolder() { addAndMakeVisible (bar); }
    void resized() override { bar.setBounds (getLocalBounds().removeFromBottom (64)); }

    // Declared above bar for the same reason as owned in WithOwner.
    qv::PlaybackEngine engine;
    TransportBarComponent bar { engine };
};

std::unique_ptr<juce::Component> transportBar (int& callbacks)
{
    auto holder = std::make_unique<TransportHolder>();
    holder->engine.prepare (48000.0, 512);
    holder->bar.onPlayPause = [&callbacks] { ++callbacks; };
    holder->bar.onStop = [&callbacks] { ++callbacks; };
    holder->bar.onProgress = [] (float) {}; // every refresh reports it; not an action
    return holder;
}

std::unique_ptr<juce::Component> midiVariantToggle (int& callbacks)
{
    auto toggle = std::make_unique<MidiVariantToggleComponent>();
    toggle->onChange = [&callbacks] (bool) { ++callbacks; };
    toggle->busy = true;
    // Started by hand so that a timer is running when the toggle is shown; at 33 ms it can fire
    // about four times within the 150 ms pump.
    toggle->startTimer (33);
    return toggle;
}

// Every component whose teardown is specified; add each family's components here as they land.
const TeardownCase teardownCases[] = {
    { "MyTranscriptionsOverlay", historyOverlay },
    { "CreditsPill", creditsPill },
    { "DropZoneComponent", dropZone },
    { "CaptureCardComponent", captureCard },
    { "TransportBarComponent", transportBar },
    { "MidiVariantToggleComponent", midiVariantToggle },
};
} // namespace

TEST (ComponentTeardownTest, CreateShowAndDestroyCallsNothingBack)
{
    juce::Component window;
    window.setSize (560, 540);
    qvtest::showOnDesktop (window);

    for (const auto& c : teardownCases)
    {
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            // Fresh for each cycle and declared before the component, so a late call during the
            // second pump would still reach a live counter.
            int callbacks = 0;
            auto component = c.make (callbacks);
            // Hidden first, so that the later setVisible (true) is a real change, made when the
            // component already has its bounds and a parent on screen.
            component->setVisible (false);
            window.addChildComponent (*component);
            component->setBounds (window.getLocalBounds());
            component->setVisible (true);
            qvtest::pumpFor (150);
            component.reset();
            // Runs messages that were still queued at destruction; a callback from one of them
            // would show up in the count.
            qvtest::pumpFor (50);
            EXPECT_EQ (callbacks, 0) << c.name << " cycle " << cycle;
        }
    }

    // A destroyed component takes itself out of its parent, so none may be left here.
    EXPECT_EQ (window.getNumChildComponents(), 0);
    window.removeFromDesktop();
}
