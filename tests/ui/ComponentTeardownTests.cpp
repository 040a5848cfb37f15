#include "ui/CreditsPill.h"
#include "ui/HistoryOverlay.h"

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
    o.fetchMidi = [count] (const qv::ConversionHistoryItem&, std::function<void (juce::File)>) { count(); };
    o.onPlay = [count] (const qv::ConversionHistoryItem&) { count(); };
    o.onTogglePlay = count;
    o.onClosePlayer = count;
    o.onNudge = [count] (double) { count(); };
    o.onSeek = [count] (double) { count(); };
    // The two polls are expected to run while shown; they are not actions.
    o.getPlayingId = [] { return juce::String ("c1"); };
    o.getPlayerState = [] { return MyTranscriptionsOverlay::PlayerState { 1.0, 2.0, true }; };
    o.items = { { "c1", "Piano ballad", "pianozeph", false, true, 0, 0 }, { "c2", "Riff", "guitarzeph", true, false, 2, 0 } };
    o.state = MyTranscriptionsOverlay::State::list;
    o.panel.rebuild (o.state, {}, o.items);
    o.panel.nowPlaying.setVisible (true);
    return overlay;
}

std::unique_ptr<juce::Component> creditsPill (int&)
{
    auto pill = std::make_unique<CreditsPill>();
    pill->text = "3 credits";
    pill->planScope = "Piano only";
    return pill;
}

// Every component whose teardown is specified; add each family's components here as they land.
const TeardownCase teardownCases[] = {
    { "MyTranscriptionsOverlay", historyOverlay },
    { "CreditsPill", creditsPill },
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
            int callbacks = 0;
            auto component = c.make (callbacks);
            component->setVisible (false);
            window.addChildComponent (*component);
            component->setBounds (window.getLocalBounds());
            component->setVisible (true);
            qvtest::pumpFor (150);
            component.reset();
            qvtest::pumpFor (50);
            EXPECT_EQ (callbacks, 0) << c.name << " cycle " << cycle;
        }
    }

    EXPECT_EQ (window.getNumChildComponents(), 0);
    window.removeFromDesktop();
}
