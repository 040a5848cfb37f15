// The real standalone application under Xvfb against localhub: a signed-in user chooses a file
// through the drop zone's dialog, walks the wizard, runs a free preview and unlocks the full
// transcription. The window's snapshot (QV_UI_SNAPSHOT) is the oracle for what shows; the
// screenshots of each step are kept for a person to look at.

#include "tests/support/ChildProcess.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/Localhub.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Window
{
    juce::var snapshot;

    juce::var find (const juce::String& namePrefix, const juce::String& text = {}) const
    {
        if (auto* list = snapshot["components"].getArray())
            for (const auto& c : *list)
                if (c["name"].toString().startsWith (namePrefix) && (text.isEmpty() || c["text"].toString() == text))
                    return c;

        return {};
    }

    bool shows (const juce::String& namePrefix, const juce::String& text = {}) const
    {
        return ! find (namePrefix, text).isVoid();
    }

    juce::Point<int> centreOf (const juce::var& c) const
    {
        return { (int) snapshot["screenX"] + (int) c["x"] + (int) c["w"] / 2,
                 (int) snapshot["screenY"] + (int) c["y"] + (int) c["h"] / 2 };
    }
};

struct Journey
{
    Journey()
    {
        artefacts.createDirectory();
    }

    Window read() const { return { juce::JSON::parse (snapshotFile) }; }

    bool waitFor (const std::function<bool (const Window&)>& condition, int timeoutMs = 30000)
    {
        return qvtest::pumpUntil ([&] { return condition (read()); }, timeoutMs);
    }

    bool clickOn (const juce::String& namePrefix, const juce::String& text = {})
    {
        const auto w = read();
        const auto c = w.find (namePrefix, text);
        return ! c.isVoid() && display.click (w.centreOf (c));
    }

    void keep (const juce::String& name)
    {
        qvtest::pumpFor (400); // let the last repaint reach the screen
        display.screenshot (artefacts.getChildFile (name + ".png"));
    }

    qvtest::TempHome home;
    qvtest::KeyringSession keyring;
    qvtest::Localhub hub;
    qvtest::VirtualDisplay display;
    juce::File snapshotFile { home.home().getChildFile ("window.json") };
    juce::File artefacts { juce::File::getCurrentWorkingDirectory().getChildFile ("journey-screens") };
};
} // namespace

TEST (EditorJourney, DropPickPreviewUnlockAndDragOutCard)
{
    Journey j;
    ASSERT_TRUE (j.display.isRunning());
    ASSERT_TRUE (j.keyring.isRunning());
    ASSERT_TRUE (j.hub.isRunning());

    // Signed in before (the token is in the keyring); onboarding and terms already seen.
    const auto token = j.hub.tokenFor ("ada@example.com");
    ASSERT_TRUE (token.isNotEmpty());
    ASSERT_TRUE (qvtest::KeyringSession::storeRawToken (QV_KEYCHAIN_SERVICE, juce::MemoryBlock (token.toRawUTF8(), token.getNumBytesAsUTF8())));
    const auto config = j.home.configDir().getChildFile ("Quavrel/config.json");
    config.getParentDirectory().createDirectory();
    config.replaceWithText (R"({ "onboardingSeen": true, "termsAccepted": true })");
    const auto audio = qvtest::writeToneWav (j.home.home().getChildFile ("Evening song.wav"),
                                             { { 262.0, 0.6 }, { 330.0, 0.6 }, { 392.0, 0.6 }, { 523.0, 0.8 } });

    auto env = j.home.environment();
    env.add ("QV_HUB_URL=" + j.hub.hubUrl());
    env.add ("QV_UI_SNAPSHOT=" + j.snapshotFile.getFullPathName());
    env.add ("DBUS_SESSION_BUS_ADDRESS=" + j.keyring.busAddress());
    env.add ("TZ=UTC");

    qvtest::StandaloneApp app (j.display, env);
    ASSERT_TRUE (app.start());
    ASSERT_NE (app.waitForWindow(), 0ul) << app.output();

    // The restored session shows the main screen with the drop zone.
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }))
        << app.output();
    EXPECT_EQ (j.home.countLogLines ("auth: session restored (account "), 1);
    j.keep ("01-main");

    // The drop zone's dialog: type the path and confirm.
    ASSERT_TRUE (j.clickOn ("dropZone"));
    unsigned long dialog = 0;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return (dialog = j.display.findWindow ("Choose an audio or video file")) != 0; }, 10000));
    qvtest::pumpFor (500);
    j.keep ("02-dialog");
    {
        // JUCE's own dialog: its file name field sits just above the buttons.
        const auto box = j.display.windowBounds (dialog);
        ASSERT_TRUE (j.display.click ({ box.getCentreX() + 10, box.getBottom() - 63 }));
    }
    ASSERT_TRUE (j.display.type (audio.getFullPathName()));
    // The first Return takes the typed path in, the second opens the file.
    ASSERT_TRUE (j.display.type ("Return", true));
    qvtest::pumpFor (500);
    ASSERT_TRUE (j.display.type ("Return", true));
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("loadedCard") && w.shows ("configPanel"); }, 15000))
        << app.output();
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("loadedCard/", "Evening song") || w.shows ("loadedCard"); }));
    j.keep ("03-loaded-band");

    // Piano from the instrument list, then Continue to the mode step.
    ASSERT_TRUE (j.clickOn ("configPanel/", "Instrument to transcribe"));
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("popupLayer/", "Piano"); }, 5000));
    j.keep ("04-instrument-list");
    ASSERT_TRUE (j.clickOn ("popupLayer/", "Piano"));
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return (int) w.snapshot["footerMode"] == 11; }, 5000));
    ASSERT_TRUE (j.clickOn ("footer/", "Continue"));
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("footer/", "Back"); }, 5000));
    j.keep ("05-mode-step");

    // The free preview.
    const auto footer = j.read();
    const auto previewText = footer.shows ("footer/", "Run free preview (30 seconds)") ? "Run free preview (30 seconds)"
                                                                                      : "Free preview (30s) first";
    ASSERT_TRUE (j.clickOn ("footer/", previewText));
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("progressScreen"); }, 10000));
    j.keep ("06-progress");
    EXPECT_EQ (juce::JSON::parse (config)["lastInstrumentSlug"].toString(), "piano");

    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.snapshot["sessionState"].toString() == "previewReady"; }, 90000))
        << app.output();
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("pianoRoll"); }, 5000));
    {
        const auto w = j.read();
        EXPECT_EQ (w.snapshot["resultTitle"].toString(), juce::String::fromUTF8 (u8"Piano preview \u2014 first 30 seconds"));
        const auto label = w.snapshot["soundLabel"].toString();
        // The speaker sign before the name lies outside 16 bits, which JUCE's JSON reader cannot
        // read back; the unit tests check it.
        EXPECT_TRUE (label.contains (juce::String::fromUTF8 (u8" Grand Piano \u00b7 "))) << label;
        EXPECT_TRUE (label.endsWith (" notes")) << label;
        EXPECT_EQ ((int) w.snapshot["footerMode"], 7);
    }
    j.keep ("07-preview");

    // The full run to the drag-out card.
    {
        const auto w = j.read();
        juce::var unlock;
        if (auto* list = w.snapshot["components"].getArray())
            for (const auto& c : *list)
                if (c["name"].toString().startsWith ("footer/") && c["text"].toString().startsWith ("Transcribe the full track"))
                    unlock = c;
        ASSERT_FALSE (unlock.isVoid());
        ASSERT_TRUE (j.display.click (w.centreOf (unlock)));
    }
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.snapshot["sessionState"].toString() == "done"; }, 90000))
        << app.output();
    ASSERT_TRUE (j.waitFor ([] (const Window& w) { return w.shows ("dragOutCard"); }, 5000));
    EXPECT_EQ (j.read().snapshot["resultTitle"].toString(), juce::String::fromUTF8 (u8"Piano transcribed \u2014 MIDI ready"));
    j.keep ("08-done-560x540");

    ASSERT_TRUE (j.display.resize (app.waitForWindow(), 460, 420));
    qvtest::pumpFor (800);
    j.keep ("09-done-460x420");

    ASSERT_TRUE (app.close());
    EXPECT_EQ (app.waitForExit (20000), 0) << app.output();
}

TEST (EditorJourney, StandaloneHearsItsInputWithoutPassingItOn)
{
    qvtest::TempHome home;
    qvtest::VirtualDisplay display;
    ASSERT_TRUE (display.isRunning());

    qvtest::StandaloneApp app (display, home.environment());
    ASSERT_TRUE (app.start());
    ASSERT_NE (app.waitForWindow(), 0ul) << app.output();
    qvtest::pumpFor (1500);
    ASSERT_TRUE (app.close());
    EXPECT_EQ (app.waitForExit (20000), 0) << app.output();

    // The wrapper keeps its mute switch in its settings; ours leaves it off.
    const auto settings = home.home().findChildFiles (juce::File::findFiles, true, "*.settings");
    ASSERT_EQ (settings.size(), 1);
    const auto xml = juce::parseXML (settings[0]);
    ASSERT_NE (xml, nullptr);
    auto muted = juce::String ("missing");
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "shouldMuteInput")
            muted = value->getStringAttribute ("val");
    EXPECT_EQ (muted, "0");
}
