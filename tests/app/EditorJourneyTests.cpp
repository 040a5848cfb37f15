// The real standalone application under Xvfb against localhub: a signed-in user chooses a file
// through the drop zone's dialog, walks the wizard, runs a free preview and unlocks the full
// transcription. The window's snapshot (QV_UI_SNAPSHOT) is the oracle for what shows; the
// screenshots of each step are kept for a person to look at.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"

using namespace qvtest;

TEST (EditorJourney, DropPickPreviewUnlockAndDragOutCard)
{
    // Signed in before (the token is in the keyring); onboarding and terms already seen.
    AppDriver d ("drop-preview-unlock");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    const auto config = d.home.configDir().getChildFile ("Quavrel/config.json");
    const auto audio = writeToneWav (d.home.home().getChildFile ("Evening song.wav"),
                                     { { 262.0, 0.6 }, { 330.0, 0.6 }, { 392.0, 0.6 }, { 523.0, 0.8 } });
    ASSERT_TRUE (d.launch()) << d.app->output();

    // The restored session shows the main screen with the drop zone.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }))
        << d.app->output();
    EXPECT_EQ (d.home.countLogLines ("auth: session restored (account "), 1);
    d.keep ("01-main");

    // The drop zone's dialog: type the path and confirm.
    const juce::String dialogTitle ("Choose an audio or video file");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("dropZone"); },
                               [&] (const WindowView&) { return d.display.findWindow (dialogTitle) != 0; }));
    ASSERT_NE (d.settledWindow (dialogTitle), 0ul);
    d.keep ("02-dialog");
    ASSERT_TRUE (d.saveThroughDialog (dialogTitle, audio));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("loadedCard") && w.shows ("configPanel"); }, 15000))
        << d.app->output();
    d.keep ("03-loaded-band");

    // Piano from the instrument list, then Continue to the mode step.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("configPanel/", "Instrument to transcribe"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "Piano"); }));
    d.keep ("04-instrument-list");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "Piano"); },
                               [] (const WindowView& w) { return (int) w.snapshot["footerMode"] == 11; }))
        << d.home.logLines().joinIntoString ("\n") << juce::JSON::toString (d.view().snapshot);
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Continue"); },
                               [] (const WindowView& w) { return w.shows ("footer/", "Back"); }));
    d.keep ("05-mode-step");

    // Dragged by its corner as small as it goes, the step keeps every option whole.
    {
        const auto before = d.view();
        ASSERT_TRUE (d.dragResizeCorner ({-100, -200}));
        ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (int) w.snapshot["width"] == 460; }, 10000));
        pumpFor (800);
        const auto w = d.view();
        EXPECT_EQ ((int) w.snapshot["height"], (int) before.snapshot["height"]);
        const auto footerTop = (int) w.named ("footer")["y"];

        if (auto* list = w.snapshot["components"].getArray())
            for (const auto& c : *list)
                if (c["name"].toString().startsWith ("configPanel/"))
                {
                    EXPECT_GT ((int) c["h"], 0) << c["name"].toString();
                    EXPECT_LE ((int) c["y"] + (int) c["h"], footerTop) << c["name"].toString();
                }

        d.keep ("05b-mode-step-460-wide");
        ASSERT_TRUE (d.dragResizeCorner ({100, 0}));
        ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (int) w.snapshot["width"] == 560; }, 10000));
    }

    // The free preview: the progress screen shows while the service works.
    ASSERT_TRUE (d.clickUntil (previewButton, [] (const WindowView& w) { return w.shows ("progressScreen") || w.state() != "idle"; }));
    if (d.view().shows ("progressScreen"))
        d.keep ("06-progress");
    EXPECT_EQ (juce::JSON::parse (config)["lastInstrumentSlug"].toString(), "piano");

    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.state() == "previewReady"; }, 90000)) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("pianoRoll"); }, 5000));
    {
        const auto w = d.view();
        EXPECT_EQ (w.snapshot["resultTitle"].toString(), juce::String::fromUTF8 (u8"Piano preview \u2014 first 30 seconds"));
        const auto label = w.snapshot["soundLabel"].toString();
        // The speaker sign before the name lies outside 16 bits, which JUCE's JSON reader cannot
        // read back; the unit tests check it.
        EXPECT_TRUE (label.contains (juce::String::fromUTF8 (u8" Grand Piano \u00b7 "))) << label;
        EXPECT_TRUE (label.endsWith (" notes")) << label;
        EXPECT_EQ ((int) w.snapshot["footerMode"], 7);
    }
    d.keep ("07-preview");

    // The full run to the drag-out card.
    const auto unlock = [] (const WindowView& w)
    {
        return w.find ([] (const juce::String& n, const juce::String& t)
                       { return n.startsWith ("footer/") && t.startsWith ("Transcribe the full track"); });
    };
    ASSERT_TRUE (d.clickUntil (unlock, [] (const WindowView& w) { return w.state() != "previewReady"; }));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.state() == "done"; }, 90000)) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("dragOutCard"); }, 5000));
    EXPECT_EQ (d.view().snapshot["resultTitle"].toString(), juce::String::fromUTF8 (u8"Piano transcribed \u2014 MIDI ready"));
    d.keep ("08-done-560x540");

    ASSERT_TRUE (d.display.resize (d.app->waitForWindow(), 460, 420));
    pumpFor (800);
    d.keep ("09-done-460x420");
    d.quit();
}

TEST (EditorJourney, StandaloneHearsItsInputWithoutPassingItOn)
{
    TempHome home;
    VirtualDisplay display;
    ASSERT_TRUE (display.isRunning());

    StandaloneApp app (display, home.environment());
    ASSERT_TRUE (app.start());
    ASSERT_NE (app.waitForWindow(), 0ul) << app.output();
    pumpFor (1500);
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
