// Journeys of the real standalone app under Xvfb against localhub, beyond the first run: history,
// downloads, the log export, credits, update notices and sign-outs. The window's snapshot is the
// oracle for what shows; screenshots of each step are kept under journey-screens/ for people.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"

using namespace qvtest;

namespace
{
// Non-ASCII literals need this helper because juce::String's plain const char* constructor expects
// ASCII. It takes the u8 literals below as const char*, their type up to C++17; C++20 makes them
// char8_t, which would not convert.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Fails early when the login view does not come up within 15 s, so no credentials are submitted to
// a window that is not ready. The predicate handed to submitSignIn makes the main view, not the
// vanished login form, the sign of success.
bool signInByEmail (AppDriver& d, const juce::String& email, const juce::String& password)
{
    if (!d.waitFor ([] (const WindowView& w) { return w.shows ("login/4"); }, 15000))
        return false;

    return submitSignIn (d, email, password, [] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; });
}

/** The centre of a row of the format menu opened from the footer's "Download…" (the panel sits
    above the button, right-aligned with it). */
juce::Point<int> formatRowCentre (const WindowView& w, int row, int rows)
{
    // The click point is computed from the button's bounds, repeating the menu's layout in
    // numbers, so a change to that layout has to be made here too. Example: a button at x 500, y
    // 600, width 120 in a window 640 wide, with five rows, gives a panel 320 high at (300, 270);
    // row 3 is then centred at (460, 499).
    const auto button = w.named ("footer/", juce::String::fromUTF8 (u8"Download\u2026"));
    const juce::Rectangle<int> anchor ((int) button["x"], (int) button["y"], (int) button["w"], (int) button["h"]);
    const auto width = (int) w.snapshot["width"];
    const auto height = (int) w.snapshot["height"];
    const auto panelHeight = 56 * rows + 40;
    // The panel is 320 wide and its right edge follows the button's, but it stays 8 px inside the
    // window. A button ending left of 328 would push it past that left margin, so x becomes 8; max
    // (width, 336) keeps the right-hand bound from dropping below 8 in a narrow window.
    const auto x = anchor.getRight() < 328 ? 8 : std::min (std::max (width, 336) - 328, anchor.getRight() - 320);
    // The panel goes above the button with a gap of 10 only if its top then lies at 8 or more:
    // with five rows a button at y 338 just qualifies. Otherwise it goes 10 below the button,
    // moved up where needed to end 8 px above the window's bottom.
    const auto y = anchor.getY() - panelHeight > 17 ? anchor.getY() - panelHeight - 10
                                                    : std::min (anchor.getBottom() + 10, height - panelHeight - 8);
    // 160 is half the panel's width, 33 the distance from its top to the first row, and 28 half of
    // a row's 56.
    return {x + 160, y + 33 + 56 * row + 28};
}

/** Picks a row of the open five-row format menu; every pick taken first asks for the artefact. */
testing::AssertionResult pickFormatRow (const AppDriver& d, int row)
{
    // Earlier picks and plays have asked for artefacts too, so a pick counts as taken only when
    // the number of requests rises above what it was on entry.
    const auto asked = d.requestsTo ("/dl-signed-url");

    // The position is worked out again from the view passed in, so the click follows a footer that
    // moved. The row count of 5 has to match the open menu, since the panel's height, and with it
    // each row's place, depends on it.
    if (d.clickAtUntil ([&] (const WindowView& w) { return formatRowCentre (w, row, 5); },
                        [&] (const WindowView&) { return d.requestsTo ("/dl-signed-url") > asked; }))
        return testing::AssertionSuccess();

    d.keep ("zz-pick-" + juce::String (row) + "-failed");
    const auto w = d.view();
    return testing::AssertionFailure() << "row " << row << " at " << formatRowCentre (w, row, 5).toString()
                                       << "\nmenu: " << juce::JSON::toString (w.named ("formatMenu"))
                                       << "\nstatus: " << juce::JSON::toString (w.named ("transientStatus"))
                                       << "\n" << d.home.logLines().joinIntoString ("\n");
}

// Lists only files directly on the desktop, for failure messages that show what a save dialog
// really wrote.
juce::String desktopNames (const juce::File& desktop)
{
    juce::StringArray names;

    for (const auto& file : desktop.findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());

    return names.joinIntoString (", ");
}

// The part of the name between the overlay's prefix and the button's own name is left open, so a
// caller need not know which row the button sits in. Callers read a void result as "no such button
// is showing".
juce::var historyButton (const WindowView& w, const juce::String& name)
{
    return w.find ([&] (const juce::String& n, const juce::String&)
                   { return n.startsWith ("historyOverlay/") && n.endsWith ("/" + name); });
}

// Returns the entry names in the archive's order and appends the text of all entries to allText,
// which is not cleared first. One search over allText therefore covers the whole archive,
// whichever entry holds the text.
juce::StringArray archiveEntries (const juce::File& zipFile, juce::String& allText)
{
    juce::StringArray names;
    juce::ZipFile zip (zipFile);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        names.add (zip.getEntry (i)->filename);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));

        // An entry that cannot be opened still has its name in the result but adds no text.
        if (in != nullptr)
            allText << in->readEntireStreamAsString();
    }

    return names;
}
} // namespace

// One long session in which later steps build on earlier ones: the play fills the cache, the
// unlock yields the finished result, its footer offers the downloads, and the log export must then
// contain what the session did. Steps can't be reordered without adjusting the counts of requests,
// log lines and files.
TEST (WindowJourney, HistoryDownloadsUnlockAndLogExport)
{
    AppDriver d ("history-downloads-logs");
    ASSERT_TRUE (d.ready());
    d.settled();
    // The preview exists on the hub before the app starts, so the history has a row to show. Its
    // id is needed to recognise this row's log lines and to work out the id of the full run.
    const auto id = makePreview (d.hub, d.home, "ada@example.com", "guitarzeph", "Evening riff");
    const auto desktop = d.home.home().getChildFile ("Desktop");
    desktop.createDirectory();

    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (signInByEmail (d, "ada@example.com", "correct horse")) << d.app->output();
    // The token is polled for rather than read at once, as the main view showing does not prove
    // that the keyring has been written.
    ASSERT_TRUE (pumpUntil ([] { return KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isNotEmpty(); }, 10000));
    // Kept until the end of the test, where the exported archive is searched for the token and for
    // its last dot-separated part.
    const auto token = KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE);
    d.keep ("01-main");

    // The account menu, then the history list.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    EXPECT_TRUE (d.view().shows ("popupLayer/", utf8 (u8"Version 0.26.2 \u00b7 Local build")));
    d.keep ("02-account-menu");
    // Waits for a Play button and not just for the overlay, so the next step starts with a loaded
    // row.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               [] (const WindowView& w) { return !historyButton (w, "Play").isVoid(); }));
    d.keep ("03-history");

    // Play fetches the MIDI once; pause and play again reuse the cached file.
    d.hub.clearJournal();
    // Play and pause toggle, so a click is made again only when long nothing came of it.
    const auto pressPlay = [&] (const std::function<bool()>& taken)
    {
        return d.clickUntil ([] (const WindowView& w) { return historyButton (w, "Play"); },
                             [&] (const WindowView&) { return taken(); }, 10000, 8000);
    };
    ASSERT_TRUE (pressPlay ([&] { return d.home.countLogLines ("history: play (conv " + id + ")") >= 1; }));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return !historyButton (w, "Close player").isVoid(); }));
    d.keep ("04-playing");
    // The shared prefix counts play and pause lines together, so each press of the toggle should
    // add exactly one. Any other history line beginning with "p" would be counted as well.
    const auto rowActions = [&] { return d.home.countLogLines ("history: p"); };

    // Starts at 2 because the first press was made above; after press n the log must hold n such
    // lines.
    for (int press = 2; press <= 3; ++press)
    {
        pumpFor (700); // apart, so that JUCE sees two clicks rather than a double click
        ASSERT_TRUE (pressPlay ([&] { return rowActions() >= press; })) << d.home.logLines().joinIntoString ("\n");
        // The wait above accepts n or more, and this check then demands exactly n: a click that
        // was taken twice would have toggled playback back again.
        ASSERT_EQ (rowActions(), press) << d.home.logLines().joinIntoString ("\n");
    }

    // The journal was cleared just before the first press, so this single request covers all three
    // presses.
    EXPECT_EQ (d.requestsTo ("/dl-signed-url"), 1);
    // The search is recursive from the home folder, so it finds the cached file wherever the app
    // put it and would also show a second copy.
    EXPECT_EQ (d.home.home().findChildFiles (juce::File::findFiles, true, "Evening riff-guitar.mid").size(), 1);

    // Unlock the preview: the overlay closes and the full run ends on the drag-out card.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("historyOverlay/", "Unlock"); },
                               [] (const WindowView& w) { return !w.shows ("historyOverlay"); }))
        << d.home.logLines().joinIntoString ("\n") << juce::JSON::toString (d.view().snapshot);
    // State and card are tested in the same view, so a card left from another state, or a finished
    // run whose card is not up yet, does not pass.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.state() == "done" && w.shows ("dragOutCard"); }, 90000))
        << d.app->output();
    d.keep ("05-unlocked");

    // Dragging the finished row out prepares its MIDI file (no drop target exists under a bare X server).
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    const auto dragText = utf8 (u8"\u283f Drag out");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               [&] (const WindowView& w) { return w.shows ("historyOverlay/", dragText); }))
        << juce::JSON::toString (d.view().snapshot);
    // Relies on the hub numbering conversions in sequence and on the unlock making the very next
    // one: a preview ending in 000007 gives cnv000008. Creating another conversion between the
    // preview and the unlock would make this id wrong.
    const auto fullId = juce::String ("cnv") + juce::String (id.getTrailingIntValue() + 1).paddedLeft ('0', 6);
    const auto prepared = [&] { return d.home.countLogLines ("history: drag-out (conv " + fullId + ")") >= 1; };

    // A gesture the loaded machine delivers too late to count as a drag is made again.
    for (int attempt = 0; attempt < 3 && !prepared(); ++attempt)
        if (d.dragFrom (d.view().named ("historyOverlay/", dragText), 60))
            pumpUntil (prepared, 5000);

    // The loop above ends after three attempts whether or not the drag was taken, so the result is
    // checked once more here.
    ASSERT_TRUE (prepared()) << d.home.logLines().joinIntoString ("\n");
    // The second file belongs to the full run, the first to the preview played earlier. Having the
    // same name, they must lie in different folders.
    EXPECT_EQ (d.home.home().findChildFiles (juce::File::findFiles, true, "Evening riff-guitar.mid").size(), 2);
    d.keep ("05b-drag-prepared");
    const auto overlayClosed = [] (const WindowView& w) { return !w.shows ("historyOverlay"); };

    // The overlay is looked at before each Escape, so no further key press goes to the window once
    // it has closed.
    for (int attempt = 0; attempt < 3 && !overlayClosed (d.view()); ++attempt)
    {
        d.key ("Escape");
        d.waitFor (overlayClosed, 5000);
    }

    ASSERT_TRUE (overlayClosed (d.view()));

    // The format menu of the result: five rows for the guitar.
    const auto download = utf8 (u8"Download\u2026");
    ASSERT_TRUE (d.clickUntil ([&] (const WindowView& w) { return w.named ("footer/", download); },
                               [] (const WindowView& w) { return w.shows ("formatMenu"); }));
    d.keep ("06-format-menu");

    // A PDF whose first generation fails: the status line says so; the next pick generates it.
    d.hub.fault ("POST", "/api/conversion/*/generate", R"({"status": 500})");
    // Row 3 is the PDF. The pick succeeds although generation fails, because pickFormatRow waits
    // only for the request for the artefact, which comes before the generate call that the fault
    // hits.
    ASSERT_TRUE (pickFormatRow (d, 3));
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w)
                   { return w.shows ("transientStatus", utf8 (u8"Still generating \u2014 try again in a moment")); }));
    d.keep ("07-generation-failed");

    // Each status line hides itself after 4 s, also over a newer text: let this one go first.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return !w.shows ("transientStatus"); }, 10000));
    // Nothing reopens the menu here: this pick relies on it still being open after the failed one.
    ASSERT_TRUE (pickFormatRow (d, 3));
    const auto pdf = desktop.getChildFile ("riff.pdf");
    ASSERT_TRUE (d.saveThroughDialog ("Download PDF score", pdf));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("transientStatus", "Saved riff.pdf"); }))
        << desktopNames (desktop) << "\n"
        << juce::JSON::toString (d.view().named ("transientStatus")) << d.home.logLines().joinIntoString ("\n");
    EXPECT_GT (pdf.getSize(), 0);
    d.keep ("08-saved");

    // The quantized MIDI, saved; a cancelled dialog writes nothing.
    ASSERT_TRUE (d.clickUntil ([&] (const WindowView& w) { return w.named ("footer/", download); },
                               [] (const WindowView& w) { return w.shows ("formatMenu"); }));
    ASSERT_TRUE (pickFormatRow (d, 0));
    const auto midi = desktop.getChildFile ("riff.mid");
    ASSERT_TRUE (d.saveThroughDialog ("Download MIDI (quantized)", midi));
    // A standard MIDI file starts with the header chunk "MThd". The file is polled because the
    // dialog's closing does not mean that the content has been written.
    EXPECT_TRUE (pumpUntil ([&] { return midi.loadFileAsString().startsWith ("MThd"); }, 10000))
        << desktopNames (desktop);
    ASSERT_TRUE (d.clickUntil ([&] (const WindowView& w) { return w.named ("footer/", download); },
                               [] (const WindowView& w) { return w.shows ("formatMenu"); }));
    // Row 2 is MusicXML, and row 0 above was the quantized MIDI; the dialog titles confirm that
    // the computed position hit the intended row.
    ASSERT_TRUE (pickFormatRow (d, 2));
    ASSERT_TRUE (d.cancelDialog ("Download MusicXML"));
    // The two files are riff.pdf and riff.mid, so the cancelled MusicXML has added none.
    EXPECT_EQ (desktop.getNumberOfChildFiles (juce::File::findFiles), 2);

    // Export the logs and look inside.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); }, [] (const WindowView& w)
                               { return w.shows ("popupLayer/", utf8 (u8"Export logs\u2026")); }));
    // The save dialog is a window of its own, so the display is asked for its title instead of the
    // app's snapshot.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w)
                               { return w.named ("popupLayer/", utf8 (u8"Export logs\u2026")); },
                               [&] (const WindowView&) { return d.display.findWindow ("Export logs") != 0; }));
    const auto archive = desktop.getChildFile ("Corvane-logs.zip");
    ASSERT_TRUE (d.saveThroughDialog ("Export logs", archive));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("transientStatus", "Logs exported"); }));
    d.keep ("09-logs-exported");

    juce::String contents;
    const auto entries = archiveEntries (archive, contents);
    // Compares the whole list, so an extra entry or a different order fails as well.
    EXPECT_EQ (entries, juce::StringArray ("corvane.log", "report.txt"));
    // The line breaks on both sides pin a complete line, so a longer key or value does not match.
    // The system line below is matched only up to "Linux ", as the rest depends on the machine.
    EXPECT_TRUE (contents.contains ("\nwrapper: Standalone\n"));
    EXPECT_TRUE (contents.contains ("\nenv: local\n"));
    EXPECT_TRUE (contents.contains ("\nos: Linux "));
    EXPECT_TRUE (contents.contains ("\naccountId: usr0001\n"));
    EXPECT_TRUE (contents.contains ("\nconnectionState: signed in\n"));
    EXPECT_TRUE (contents.contains ("\nsessionState: done\n"));
    EXPECT_TRUE (contents.contains ("history: play (conv " + id + ")"));

    // No secret of the sign-in or the downloads ever reaches the archive.
    for (const auto& secret : {token, juce::String ("correct horse"), juce::String ("signature="),
                               juce::String ("expires="), token.fromLastOccurrenceOf (".", false, false)})
        EXPECT_FALSE (contents.contains (secret)) << secret;

    d.quit();
}

// Two starts of the same app against different version answers. Each answer is set while the app
// is not running, so it is in place when the start asks for it, and the stored token keeps the
// login out of the way.
TEST (WindowJourney, UpdateRequiredThenAvailable)
{
    AppDriver d ("update-notices");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));

    // Below the minimum: the gate, and nothing else can be used.
    d.hub.setAppVersion (R"({"minSupported": "0.27", "latest": "0.27.1", "downloadUrl": ")" + d.hub.hubUrl() +
                         R"(/download"})");
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("updateGate/", "Download the latest version"); }));
    {
        const auto w = d.view();
        EXPECT_FALSE ((bool) w.named ("footer")["enabled"]);
        EXPECT_FALSE ((bool) w.named ("avatarButton")["enabled"]);
        // The app is below the latest version too, yet the gate must show without the banner.
        EXPECT_FALSE (w.shows ("updateBanner"));
    }
    d.keep ("01-gate");
    // Compares with the exact downloadUrl given to the hub above, which shows that the button
    // follows the service's answer and not a built-in address.
    const auto opened = [&] { return d.pages().contains (d.hub.hubUrl() + "/download"); };

    for (int attempt = 0; attempt < 3 && !opened(); ++attempt)
        if (d.click ("updateGate/", "Download the latest version"))
            pumpUntil (opened, 4000);

    ASSERT_TRUE (opened()) << d.home.logLines().joinIntoString ("\n");
    d.quit();

    // Only below the latest: the banner, which a click dismisses.
    d.hub.setAppVersion (R"({"minSupported": "0.20", "latest": "0.26.10"})");
    // The app is 0.26.2, above the minimum 0.20 and below 0.26.10. The last pair needs a numeric
    // comparison: 10 is greater than 2, while as text "0.26.10" would sort before "0.26.2" and no
    // banner would show.
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("updateBanner") && !w.shows ("updateGate"); }));
    d.keep ("02-banner");
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("updateBanner/Dismiss"); },
                               [] (const WindowView& w) { return !w.shows ("updateBanner"); }));
    d.keep ("03-dismissed");
    d.quit();
}

// Covers two ways out of a session: the service refusing a stored token, and the user logging out
// in the middle of a run. Both must end at the login with no token left in the keyring.
TEST (WindowJourney, SignOutOnAnExpiredTokenAndLogOutDuringARun)
{
    AppDriver d ("sign-outs");
    ASSERT_TRUE (d.ready());
    d.settled();

    // A stored token the service no longer honours: the entitlement answers 401.
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    d.hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w)
                            { return w.shows ("login/", "Sign in") && !(bool) w.snapshot["mainShown"]; }));
    // The refused token has to be gone before the app quits, or the next start would find it
    // again.
    ASSERT_TRUE (pumpUntil ([] { return KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isEmpty(); }, 10000));
    d.keep ("01-signed-out");
    d.quit();

    // The next start stays signed out; a sign-in, then "Log out" while a run is under way.
    const auto id = makePreview (d.hub, d.home, "ada@example.com", "pianozeph", "Waltz");
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("login/", "Sign in"); }));
    ASSERT_TRUE (signInByEmail (d, "ada@example.com", "correct horse"));

    // Triggers are held so that the run cannot finish before "Log out" is clicked; they are
    // released again at the end of the test.
    d.hub.holdTriggers (true, false);
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               [] (const WindowView& w) { return w.shows ("historyOverlay/", "Unlock"); }));
    // Either state proves that the run has begun; which one a poll sees depends on timing.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("historyOverlay/", "Unlock"); },
                               [] (const WindowView& w)
                               { return w.state() == "upgrading" || w.state() == "processing"; }));
    d.keep ("02-run");

    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "Log out"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "Log out"); },
                               [] (const WindowView& w) { return w.shows ("login/", "Sign in"); }));
    // The login alone is not enough: the session behind it must have dropped the run and gone back
    // to idle.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("login/", "Sign in") && w.state() == "idle"; }));
    EXPECT_GE (d.home.countLogLines ("idle"), 1);
    EXPECT_TRUE (pumpUntil ([] { return KeyringSession::lookupToken (QV_KEYCHAIN_SERVICE).isEmpty(); }, 10000));
    d.keep ("03-logged-out");
    d.hub.holdTriggers (false);
    d.quit();
    // The preview is needed only as a row to unlock, so its id is never looked at.
    juce::ignoreUnused (id);
}

// Follows an account without credits from the refused unlock to a finished run. Credits are
// granted on the hub while the app is waiting, so the app has to notice them by itself.
TEST (WindowJourney, OutOfCreditsUntilCreditsArrive)
{
    AppDriver d ("out-of-credits");
    ASSERT_TRUE (d.ready());
    d.settled();
    makePreview (d.hub, d.home, "bob@example.com", "pianozeph", "Nocturne");
    ASSERT_TRUE (d.storeToken ("bob@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));

    // Unlocking a preview without credits: the upsell screen and its upgrade button.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("avatarButton"); },
                               [] (const WindowView& w) { return w.shows ("popupLayer/", "My transcriptions"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "My transcriptions"); },
                               [] (const WindowView& w) { return w.shows ("historyOverlay/", "Unlock"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("historyOverlay/", "Unlock"); },
                               [] (const WindowView& w) { return w.state() == "outOfCredits"; }));
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("upsellScreen") && w.shows ("footer/", "See plan"); }));
    d.keep ("01-upsell");

    // The page is matched as a whole string, so a change to the path, the parameters or their
    // order fails here.
    const auto campaign = d.hub.hubUrl() + "/promotional?utm_source=vst&utm_medium=plugin&utm_campaign=out_of_credits";
    for (int attempt = 0; attempt < 3 && !d.pages().contains (campaign); ++attempt)
        if (d.click ("footer/", "See plan"))
            pumpUntil ([&] { return d.pages().contains (campaign); }, 4000);
    EXPECT_TRUE (d.pages().contains (campaign));

    // The wait asks at once and then every 15 s; credits granted meanwhile turn the screen.
    const auto asked = d.requestsTo ("/entitlement");
    // This count is taken before the credits are granted, so the higher count checked below shows
    // that the app asked again afterwards.
    EXPECT_GE (asked, 1);
    d.hub.setAccountFields ("bob@example.com", R"({"purchasedCredits": 2})");
    // 25 s leaves room for one full 15 s interval plus 10 s for the answer and the redraw.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.shows ("postPaymentScreen"); }, 25000));
    EXPECT_GT (d.requestsTo ("/entitlement"), asked);
    d.keep ("02-credits-arrived");

    // The click is repeated only until the state leaves outOfCredits; the run itself gets its own,
    // much longer wait below.
    ASSERT_TRUE (
        d.clickUntil ([] (const WindowView& w)
                      { return w.named ("footer/", juce::String::fromUTF8 (u8"Continue \u2014 transcribe now")); },
                      [] (const WindowView& w) { return w.state() != "outOfCredits"; }));
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.state() == "done" && w.shows ("dragOutCard"); }, 90000));
    d.keep ("03-done");
    d.quit();
}
