// Runs that fail, in the real standalone app under Xvfb against localhub: a private YouTube video
// and a trigger whose connection the service drops. The snapshot tells what the window says,
// painted words included; screenshots of each step are kept under journey-screens/ for people.

#include "tests/app/AppWindowDriver.h"
#include "tests/app/JourneySteps.h"

using namespace qvtest;

namespace
{
// The const char* constructor of juce::String is meant for ASCII, so text with dashes or curly
// quotes has to be decoded as UTF-8 here to match the painted words.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// A missing property converts to 0, so a void entry gives an empty rectangle at the origin instead
// of an error.
juce::Rectangle<int> boxOf (const juce::var& entry)
{
    return {(int) entry["x"], (int) entry["y"], (int) entry["w"], (int) entry["h"]};
}

/** The painted text is there, has height, and lies inside its component and the window. */
::testing::AssertionResult readable (const WindowView& w, const juce::String& component, const juce::String& fragment)
{
    const auto text = w.painted (component, fragment);

    if (text.isVoid())
        return ::testing::AssertionFailure() << component << " paints no text with \"" << fragment << "\"";

    // All three rectangles share the window's coordinates, with its top left at 0, 0, so they can
    // be compared directly.
    const auto box = boxOf (text);
    const auto owner = boxOf (w.named (component));
    const juce::Rectangle<int> window (0, 0, (int) w.snapshot["width"], (int) w.snapshot["height"]);

    // Text squeezed below 8 pixels counts as unreadable. Touching an edge is still inside: in a
    // window 420 high, a box at y 404 with height 16 ends at 420 and passes, while one at y 410
    // ends at 426 and fails, even if its component reaches that far.
    if (box.getHeight() < 8 || !owner.contains (box) || !window.contains (box))
        return ::testing::AssertionFailure() << "\"" << text["text"].toString() << "\" at " << box.toString()
                                             << ", its component at " << owner.toString();

    return ::testing::AssertionSuccess();
}
} // namespace

// Follows one reason across two screens: the failed run shows it on the error screen, and Try
// again must carry it back to the link input with the state idle again. The last step checks that
// it still fits in a small window.
TEST (RunFailureJourney, PrivateVideoSaysWhyAndTryAgainGoesBackToTheLink)
{
    AppDriver d ("youtube-private");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }));

    const juce::String link ("https://www.youtube.com/watch?v=lhPrivate01");
    ASSERT_TRUE (fetchLink (d, link));
    d.keep ("01-link-loaded");

    // Any state but idle ends the clicking, because the run may already be past processing when
    // the window is next read. The wait below then insists on the failure.
    ASSERT_TRUE (d.clickUntil (previewButton, [] (const WindowView& w) { return w.state() != "idle"; }));
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.state() == "failed" && w.shows ("errorScreen"); }, 60000))
        << d.app->output();

    // The service's reason, as a file run shows its own.
    const juce::String reason ("This video is private and cannot be fetched");
    {
        // One view serves the whole group of checks, so they describe the same moment.
        const auto w = d.view();
        EXPECT_TRUE (readable (w, "errorScreen", "Transcription failed"));
        EXPECT_TRUE (readable (w, "errorScreen", reason));
        EXPECT_TRUE (w.shows ("footer/", "Try again"));
    }
    d.keep ("02-failed");

    // Try again: the link again, still saying why.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Try again"); },
                               [] (const WindowView& w) { return w.shows ("youtubeInput"); }));
    {
        // The link must still be in its field, so that the user can correct or resend it without
        // pasting it again.
        const auto w = d.view();
        EXPECT_TRUE (w.shows ("youtubeInput/", link));
        EXPECT_TRUE (readable (w, "youtubeInput", reason));
        EXPECT_FALSE (w.shows ("errorScreen"));
        EXPECT_EQ (w.state(), "idle");
    }
    d.keep ("03-try-again");

    // The resize reaches the app from outside, so the snapshot is polled until the new width
    // shows; checking at once could measure the old layout.
    ASSERT_TRUE (d.display.resize (d.app->waitForWindow(), 460, 420));
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return (int) w.snapshot["width"] == 460; }, 5000));
    EXPECT_TRUE (readable (d.view(), "youtubeInput", reason));
    d.keep ("04-try-again-460x420");
    d.quit();
}

// Drives the same fault through two runs. The first is left alone until its retries are used up
// and it fails; the second is cancelled while it is under way, and must return to the loaded file
// and not to an empty drop zone.
TEST (RunFailureJourney, DroppedTriggerIsRetriedThenEndsAndCancelKeepsTheFile)
{
    AppDriver d ("dropped-trigger");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    // The name matters later: the loaded card has to paint "Evening song" after the cancel.
    const auto audio = writeToneWav (d.home.home().getChildFile ("Evening song.wav"),
                                     {{262.0, 0.6}, {330.0, 0.6}, {392.0, 0.6}, {523.0, 0.8}});
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }));
    ASSERT_TRUE (chooseRecording (d, audio));

    // Every trigger's connection is closed before the service sees it.
    d.hub.fault ("POST", "/api/modal/audio-conversion", R"({"action": "drop", "times": -1})");
    // Taken before the click, so the limit below covers the first attempt, the retries and the
    // pauses between them. The counter is an unsigned 32-bit value, so the subtraction stays right
    // even if it wraps in between.
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (d.clickUntil (previewButton, [] (const WindowView& w) { return w.state() != "idle"; }));

    const auto retrying = utf8 (u8"Connection to the service lost \u2014 trying again (1 of 2)");
    ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return w.paints ("progressScreen", retrying); }, 30000))
        << d.home.logLines().joinIntoString ("\n");
    EXPECT_TRUE (readable (d.view(), "progressScreen", retrying));
    d.keep ("01-retrying");

    const auto unreachable = utf8 (u8"Couldn\u2019t reach the transcription service");
    // The state and the painted words are waited for separately, so the error screen may appear a
    // little after the state turns to failed.
    ASSERT_TRUE (d.waitFor ([] (const WindowView& w) { return w.state() == "failed"; }, 60000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 90000u) << "ended long before the 15-minute deadline";
    ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return w.paints ("errorScreen", unreachable); }, 5000));
    {
        const auto w = d.view();
        EXPECT_TRUE (readable (w, "errorScreen", unreachable));
        EXPECT_TRUE (readable (w, "errorScreen", "check your connection and try again"));
    }
    // One first attempt and two retries make 3, in line with the "1 of 2" shown above. This has to
    // be counted before Try again, since the next run sends triggers of its own.
    EXPECT_EQ (d.requestsTo ("/api/modal/audio-conversion"), 3);
    d.keep ("02-failed");

    // Try again, and cancel the run that gets stuck the same way: the file stays loaded.
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Try again"); },
                               [] (const WindowView& w) { return w.shows ("loadedCard"); }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Continue"); },
                               [] (const WindowView& w) { return w.shows ("footer/", "Back"); }));
    // Here the state must be processing, not just different from idle, because Cancel is needed
    // next. The drop fault is still in force, which keeps this run from completing before it is
    // cancelled.
    ASSERT_TRUE (d.clickUntil (previewButton, [] (const WindowView& w) { return w.state() == "processing"; }));
    ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Cancel"); },
                               [] (const WindowView& w) { return w.state() == "idle"; }));
    // Idle alone does not prove that the file was kept, so this also waits for the loaded card and
    // for a preview button to start again with.
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return w.shows ("loadedCard") && !previewButton (w).isVoid(); }, 5000));
    EXPECT_TRUE (readable (d.view(), "loadedCard", "Evening song"));
    EXPECT_FALSE (d.view().shows ("dropZone"));
    d.keep ("03-cancelled-keeps-the-file");

    d.hub.clearFaults();
    d.quit();
}

// Tries two kinds of refusal in turn, unreadable content and then an unsupported type, and ends
// with a good file to show that the message goes away and the drop zone still works.
TEST (RunFailureJourney, AFileThatIsNotAudioIsRefusedOnTheDropZoneByName)
{
    AppDriver d ("unreadable-file");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    const auto noise = d.home.home().getChildFile ("Field notes.wav");
    {
        // The .wav name gets the file past a check of its type, so the refusal must come from its
        // content. The fixed seed makes the same 8192 bytes on each run.
        juce::MemoryBlock bytes (8192);
        juce::Random (11).fillBitsRandomly (bytes.getData(), bytes.getSize());
        noise.replaceWithData (bytes.getData(), bytes.getSize());
    }
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }));

    const auto refusal = utf8 (u8"We couldn\u2019t open \u201cField notes.wav\u201d as audio");
    ASSERT_TRUE (chooseInDropZone (d, noise, [&] (const WindowView& w) { return w.paints ("dropZone", refusal); }))
        << d.home.logLines().joinIntoString ("\n");
    {
        const auto w = d.view();
        EXPECT_TRUE (readable (w, "dropZone", refusal));
        EXPECT_TRUE (readable (w, "dropZone", "Drop your audio or video to transcribe"));
        EXPECT_FALSE (w.shows ("loadedCard"));
        EXPECT_EQ (w.state(), "idle");
    }
    EXPECT_EQ (d.requestsTo ("/api/conversion-app-create"), 0) << "nothing was sent";
    d.keep ("01-refused");

    // A type never taken is refused the same way, in the same place, at the smallest size too;
    // it outlasts the few seconds of a status line.
    ASSERT_TRUE (resizeEditor (d, 460, 420));
    d.keep ("02-refused-460x420");
    const auto notes = d.home.home().getChildFile ("notes.txt");
    notes.replaceWithText ("not a recording");
    // Asking for no transientStatus as well makes sure that the drop zone itself carries the
    // message, not a status line that would soon vanish. The same test is used again after the
    // pause and after the resize.
    const auto typeRefused = [] (const WindowView& w)
    { return readable (w, "dropZone", "This file type isn't supported") && !w.shows ("transientStatus"); };
    ASSERT_TRUE (chooseInDropZone (d, notes, typeRefused)) << juce::JSON::toString (d.view().snapshot);
    // The newer refusal replaces the earlier one; the two must not be shown together.
    EXPECT_FALSE (d.view().paints ("dropZone", refusal));
    d.keep ("03-type-refused-460x420");
    // A fixed pause, because there is no change to wait for: the point is that the message is
    // still there afterwards.
    pumpFor (4500);
    EXPECT_TRUE (typeRefused (d.view()));
    ASSERT_TRUE (resizeEditor (d, 560, 540));
    EXPECT_TRUE (typeRefused (d.view()));
    d.keep ("04-type-refused-560x540");

    // The next input takes it away.
    const auto audio = writeToneWav (d.home.home().getChildFile ("Take.wav"), {{440.0, 0.6}});
    ASSERT_TRUE (chooseInDropZone (d, audio, [] (const WindowView& w) { return w.shows ("loadedCard"); }));
    EXPECT_FALSE (d.view().paints ("dropZone", "This file type isn't supported"));
    d.quit();
}

// Each pass starts a paid run, holds it in processing, ends the session, signs in again and
// expects the finished result without a second charge. The service's own counts of requests and
// credits are checked as well as what the window shows.
TEST (RunFailureJourney, APaidRunWhoseSessionExpiresIsFollowedToItsResultOnSigningInAgain)
{
    AppDriver d ("expired-paid-run");
    ASSERT_TRUE (d.ready());
    d.settled();
    ASSERT_TRUE (d.storeToken ("ada@example.com"));
    const auto audio = writeToneWav (d.home.home().getChildFile ("Evening song.wav"),
                                     {{262.0, 0.6}, {330.0, 0.6}, {392.0, 0.6}, {523.0, 0.8}});
    ASSERT_TRUE (d.launch()) << d.app->output();
    ASSERT_TRUE (
        d.waitFor ([] (const WindowView& w) { return (bool) w.snapshot["mainShown"] && w.shows ("dropZone"); }));

    const auto reason = utf8 (u8"Session expired \u2014 please sign in again");
    // Read once, before the first paid run; the balances expected later are worked out from it.
    const auto credits = d.hub.credits ("ada@example.com");
    // The pill paints its count apart from the word "credits".
    const auto pillCounts = [] (const WindowView& w, int count)
    {
        // The whole text must equal the number, so a count of 1 is not found in a painted 10. If
        // nothing is painted, the answer is false, and the caller goes on waiting.
        if (const auto* texts = w.named ("creditsPill")["painted"].getArray())
            for (const auto& text : *texts)
                if (text["text"].toString() == juce::String (count))
                    return true;

        return false;
    };
    // Matches the start of the label only, so text after it does not matter. The result is void
    // when no such button is offered, which is what the check after signing in relies on.
    const auto fullButton = [] (const WindowView& w)
    {
        return w.find ([] (const juce::String& n, const juce::String& t)
                       { return n.startsWith ("footer/") && t.startsWith ("Transcribe the full track"); });
    };

    struct Size
    {
        int width, height;
    };

    // Paid runs so far, over both window sizes. It sets the expected balance and request count and
    // numbers the screenshots.
    int runs = 0;

    // Both passes use the same app and account, so the totals add up: from a balance of 10, the
    // first pass expects 9 credits and 1 create request, the second 8 credits and 2 requests.
    for (const auto size : {Size{560, 540}, Size{460, 420}})
    {
        const auto suffix = "-" + juce::String (size.width) + "x" + juce::String (size.height);
        SCOPED_TRACE (suffix);
        ASSERT_TRUE (resizeEditor (d, size.width, size.height));
        ASSERT_TRUE (chooseRecording (d, audio));

        // The service works on a paid run; its status answers say "processing" until the token goes.
        d.hub.fault ("GET", "/api/conversion/*",
                     R"({"status": 200, "body": {"conversion": {"status": "processing"}}, "times": -1})");
        ASSERT_TRUE (d.clickUntil (fullButton, [] (const WindowView& w) { return w.state() == "processing"; }));
        ++runs;

        // The pill counts the credit as soon as the service has taken it.
        const auto held = credits - runs;
        ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return pillCounts (w, held); }, 15000))
            << juce::JSON::toString (d.view().named ("creditsPill"));
        // Shows that the credit was counted while the run was still going, not when its result
        // arrived.
        EXPECT_EQ (d.view().state(), "processing");
        d.keep ("0" + juce::String (runs) + "a-paid-run" + suffix);

        // The order matters: the token is revoked while the faked "processing" answers still hold.
        // With the fault cleared first, a status request could get the real answer on a valid
        // token, and the run could finish without the session ever expiring.
        d.hub.control ("POST", "/__localhub/tokens/revoke", R"({"email": "ada@example.com"})");
        d.hub.clearFaults();
        ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return w.shows ("login/8", reason); }, 30000))
            << juce::JSON::toString (d.view().snapshot);
        EXPECT_TRUE (readable (d.view(), "login/8", reason));
        d.keep ("0" + juce::String (runs) + "b-session-expired" + suffix);

        // Signed in again, the window follows the paid run to its result: nothing is offered to pay again.
        ASSERT_TRUE (submitSignIn (d, "ada@example.com", "correct horse",
                                   [] (const WindowView& w) { return (bool) w.snapshot["mainShown"]; }));
        ASSERT_TRUE (
            d.waitFor ([] (const WindowView& w) { return w.state() == "done" && w.shows ("dragOutCard"); }, 60000))
            << d.home.logLines().joinIntoString ("\n");
        {
            // The full-track button must be gone here, so that a user who has already paid is not
            // invited to pay for the same recording again.
            const auto w = d.view();
            EXPECT_TRUE (readable (w, "resultTitleRow", utf8 (u8"Piano transcribed \u2014 MIDI ready")));
            EXPECT_TRUE (fullButton (w).isVoid());
            EXPECT_TRUE (w.shows ("footer/", "New transcription"));
        }
        // Still one create request for each paid run, so signing in again picked up the existing
        // conversion instead of starting another. The hub's balance then confirms that there was
        // no second charge.
        EXPECT_EQ (d.requestsTo ("/api/conversion-app-create"), runs);
        EXPECT_EQ (d.hub.credits ("ada@example.com"), credits - runs);
        ASSERT_TRUE (d.waitFor ([&] (const WindowView& w) { return pillCounts (w, held); }, 15000));
        d.keep ("0" + juce::String (runs) + "c-followed-to-its-result" + suffix);

        // Going back to the drop zone leaves the window ready for the next size to choose the
        // recording afresh.
        ASSERT_TRUE (d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "New transcription"); },
                                   [] (const WindowView& w) { return w.shows ("dropZone"); }));
    }

    d.quit();
}
