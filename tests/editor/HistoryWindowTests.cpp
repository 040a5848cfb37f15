// History actions in a real window against localhub: the list, the MIDI cache, the player, unlock.
#include "editor/HistoryFiles.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/WindowFixture.h"
#include "ui/Palette.h"

using namespace qvtest;

namespace
{
// What a history row says when its MIDI could not be prepared, whether the id was refused, the
// service failed or the request was cancelled.
juce::String prepareFailed() { return juce::String::fromUTF8 (u8"Couldn\u2019t get the MIDI \u2014 try again."); }

// Calls the editor's history methods directly and reads the outcome from the overlay, the player,
// the log and the hub's request journal. A test can build its item with itemFor and need not load
// the list first.
class HistoryWindow : public WindowFixture
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test waits for a service
    // that is not running.
    void SetUp() override { ASSERT_TRUE (hub.isRunning()); }

    // Builds an item without loading the list. hasResult is set because playHistoryItem answers an
    // item without a result before it asks the service for anything.
    qv::ConversionHistoryItem itemFor (const juce::String& id, const juce::String& title, const juce::String& app,
                                       bool isFree = true, int kind = 0)
    {
        qv::ConversionHistoryItem item;
        item.id = id;
        item.title = title;
        item.appName = app;
        item.isFree = isFree;
        item.kind = kind;
        item.hasResult = true;
        return item;
    }

    /** fetchHistoryMidi's answer: how often it was called and with which file. */
    struct Handed
    {
        int calls = 0;
        juce::File file;
    };

    /** The preview engine rendering into host blocks with the small General MIDI SoundFont. */
    void readyPlayback()
    {
        // Stands in for a host. With the engine's own output off, the editor would otherwise
        // answer a play with its message about missing audio output.
        processor->hostSampleRate = 44100.0;
        auto& engine = processor->playback;
        engine.setOwnOutput (false);
        engine.prepare (44100.0, 512);
        engine.startLoader (juce::File ("/usr/share/sounds/sf2/TimGM6mb.sf2"));
        // The SoundFont loads in the background, so the engine is not ready when startLoader
        // returns. A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE (pumpUntil ([&] { return engine.isReady(); }));
    }

    // The callback shares ownership of the answer, so a late call still has somewhere to write.
    // Calls are counted, not just noted, so that a second answer to the same request shows up.
    std::shared_ptr<Handed> fetch (const qv::ConversionHistoryItem& item)
    {
        auto handed = std::make_shared<Handed>();
        editor->fetchHistoryMidi (item,
                                  [handed] (juce::File f)
                                  {
                                      ++handed->calls;
                                      handed->file = f;
                                  });
        return handed;
    }
};
} // namespace

TEST_F (HistoryWindow, ListAnswers)
{
    openSignedIn();
    finishedPreview ("pianozeph", "One");
    finishedPreview ("guitarzeph", "Two");

    editor->openMyTranscriptions();
    EXPECT_TRUE (editor->historyOverlay.isVisible());
    // Read before any message is pumped: the call itself sets the loading state. That is why a
    // later wait for the list state cannot be met by the previous list.
    EXPECT_EQ (editor->historyOverlay.state, MyTranscriptionsOverlay::State::loading);
    ASSERT_TRUE (pumpUntil ([&] { return editor->historyOverlay.state == MyTranscriptionsOverlay::State::list; }));
    EXPECT_EQ (editor->historyOverlay.items.size(), 2u);
    EXPECT_EQ (editor->accountMenu.myTranscriptionsItem.badgeCount, 2);

    // A server error keeps the user signed in and ends in the overlay's error state, while the 401
    // further down signs the user out.
    hub.fault ("GET", "/api/user-conversions", R"({"status": 500})");
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return editor->historyOverlay.state == MyTranscriptionsOverlay::State::error; }));
    EXPECT_EQ (editor->historyOverlay.error, "Couldn't load your transcriptions.");

    hub.fault ("GET", "/api/user-conversions", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    editor->openMyTranscriptions();
    EXPECT_TRUE (pumpUntil ([&] { return signedOut(); }));
}

TEST_F (HistoryWindow, AnEmptyListAndAnotherAccountsLateAnswer)
{
    openSignedIn ("bob@example.com");
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return editor->historyOverlay.state == MyTranscriptionsOverlay::State::empty; }));
    // From this 0 the badge must go to -1 by the end of the test, so a change of account also
    // takes away the old count.
    EXPECT_EQ (editor->accountMenu.myTranscriptionsItem.badgeCount, 0);

    // Ada's list is still on its way when Bob's screen comes up: it must never show for Bob. No
    // cancel comes between, as for an answer already posted when one ran.
    processor->api.setToken (hub.tokenFor ("ada@example.com"));
    // Gives Ada a conversion, so that her list, if it were let in, would differ from Bob's empty
    // one.
    finishedPreview();
    // The delay leaves time to change from Ada to Bob while her request is still under way.
    hub.fault ("GET", "/api/user-conversions", R"({"delayMs": 800})");
    editor->openMyTranscriptions();
    editor->showLogin();
    processor->api.setToken (hub.tokenFor ("bob@example.com"));
    editor->showMain();

    pumpUntil (
        [&]
        {
            return requestsEndingWith ("/user-conversions").size() == 1 &&
                   (int) requestsEndingWith ("/user-conversions")[0]["status"] != 0;
        },
        5000);
    // Nothing marks an answer that was dropped, so the loop runs on for a while to give a wrongly
    // accepted one time to show.
    pumpFor (300);
    EXPECT_EQ (editor->accountMenu.myTranscriptionsItem.badgeCount, -1);
    EXPECT_TRUE (editor->historyOverlay.items.empty());
}

TEST_F (HistoryWindow, AListCutOffByACancelLoadsAgain)
{
    using State = MyTranscriptionsOverlay::State;
    // Counts the list requests the hub has seen. Each step waits for this count before it cancels,
    // so that it cuts off a request under way and not one that was never sent.
    const auto lists = [this] { return requestsEndingWith ("/user-conversions").size(); };
    // The hub takes the request but holds back its answer, so it is the cancel or the sign-out
    // that ends the loading.
    const auto silenceTheNextList = [this]
    { hub.fault ("GET", "/api/user-conversions", R"({"action": "silence", "silenceMs": 0})"); };

    openSignedIn();
    finishedPreview();
    auto& overlay = editor->historyOverlay;

    // Cancelling the run cuts off every request: the open overlay leaves "loading" ...
    silenceTheNextList();
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return lists() == 1; }));
    editor->footer.onCancel();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state != State::loading; }));
    EXPECT_EQ (overlay.state, State::error);
    EXPECT_EQ (overlay.error, "Couldn't load your transcriptions.");

    // ... and opening it again asks again.
    editor->closeHistoryOverlay();
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));
    // One silenced request and one that was answered: opening again neither keeps the failed load
    // nor asks twice.
    EXPECT_EQ (lists(), 2);

    // A sign-out cuts it off too; after signing in again the overlay loads as before.
    silenceTheNextList();
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return lists() == 3; }));
    editor->signOut (QuavrelEditor::SignOutSite::logOut);
    // No pumping here: the overlay is hidden by the time signOut returns.
    EXPECT_FALSE (overlay.isVisible());
    // Signs in without the login screen. The token is applied first, so that whatever
    // handleSignedIn starts already runs under it.
    processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
    editor->handleSignedIn();
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));
    EXPECT_EQ (lists(), 4);
}

// Follows one item through three fetches: the first downloads, the second takes the cached file,
// and the third downloads again because that file was damaged. The number of signed URLs asked for
// tells a download from a cache hit.
TEST_F (HistoryWindow, MidiIsCachedAndReused)
{
    openSignedIn();
    const auto id = finishedPreview ("pianozeph", "Bad/Name:?");
    const auto item = itemFor (id, "Bad/Name:?", "pianozeph");

    auto first = fetch (item);
    ASSERT_TRUE (pumpUntil ([&] { return first->calls > 0; }));
    EXPECT_EQ (first->calls, 1);
    EXPECT_EQ (first->file, qv::historyMidiCacheFile (item));
    EXPECT_EQ (first->file.getFileName(), "BadName-piano.mid");
    EXPECT_TRUE (qv::isReusableMidiFile (first->file));
    EXPECT_EQ (requestsEndingWith ("/dl-signed-url").size(), 1);

    // Handed over at once from the cache.
    auto second = fetch (item);
    // Checked without pumping, so the callback must have run inside fetchHistoryMidi.
    EXPECT_EQ (second->calls, 1);
    EXPECT_EQ (second->file, first->file);
    EXPECT_EQ (requestsEndingWith ("/dl-signed-url").size(), 1);

    // A damaged cache file is fetched again.
    first->file.replaceWithText ("<html>");
    auto third = fetch (item);
    ASSERT_TRUE (pumpUntil ([&] { return third->calls > 0; }));
    EXPECT_TRUE (qv::isReusableMidiFile (third->file));
    // The text written over the file lacks the MIDI header that isReusableMidiFile looks for, so
    // the cache is passed over and a second URL is asked for.
    EXPECT_EQ (requestsEndingWith ("/dl-signed-url").size(), 2);

    // Each preparation for a drag says so in the log.
    EXPECT_EQ (home.countLogLines ("history: drag-out (conv " + id + ")"), 3);
}

// Covers four ways to fail: a refused id, a server error, a cancelled request and an expired
// sign-in. Each has to call back, since a row left without an answer would wait for good.
TEST_F (HistoryWindow, APreparationThatFailsStillAnswersTheRowOnce)
{
    openSignedIn();
    const auto id = finishedPreview();

    // An id that cannot name a folder never reaches the service.
    auto unsafe = fetch (itemFor ("../../etc", "x", "pianozeph"));
    // The id is refused before any request is made, so the answer comes inside the call and
    // nothing is pumped.
    EXPECT_EQ (unsafe->calls, 1);
    EXPECT_EQ (unsafe->file, juce::File());
    // The panel keeps messages by conversion id, so one can be stored although no list has been
    // loaded and no such row exists.
    EXPECT_EQ (editor->historyOverlay.panel.rowMessages["../../etc"], prepareFailed());
    EXPECT_TRUE (requestsEndingWith ("/dl-signed-url").isEmpty());

    // The fault stays up until clearFaults, so a retry could not turn this failure into a success.
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})");
    auto failed = fetch (itemFor (id, "Tune", "pianozeph"));
    ASSERT_TRUE (pumpUntil ([&] { return failed->calls > 0; }));
    EXPECT_EQ (failed->file, juce::File());
    hub.clearFaults();

    // A request dropped by a cancel of every request: the row still hears back, with no file.
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"action": "silence", "silenceMs": 0})");
    auto dropped = fetch (itemFor (id, "Tune", "pianozeph"));
    // The refused fetch above left one request in the journal. A count of two therefore means this
    // one has arrived, and the cancel meets it under way.
    ASSERT_TRUE (pumpUntil ([&] { return requestsEndingWith ("/dl-signed-url").size() == 2; }));
    processor->api.cancelAll();
    ASSERT_TRUE (pumpUntil ([&] { return dropped->calls > 0; }));
    // Leaves time for a second callback, which the count of one below would then catch.
    pumpFor (200);
    EXPECT_EQ (dropped->calls, 1);
    EXPECT_EQ (dropped->file, juce::File());

    hub.clearFaults();
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");
    auto unauthorized = fetch (itemFor (id, "Tune", "pianozeph"));
    // The 401 has two effects, and both are checked: the row gets its answer and the user is
    // signed out.
    ASSERT_TRUE (pumpUntil ([&] { return unauthorized->calls > 0; }));
    EXPECT_TRUE (signedOut());
}

// Takes two rows, one with a result and one without, through each kind of failure in turn. The
// messages build on one another, so the order of the steps matters: the broken row's message is
// set first and must last until a new list is loaded.
TEST_F (HistoryWindow, AFailureIsSaidOnItsRowAndTheListStays)
{
    using State = MyTranscriptionsOverlay::State;
    openSignedIn();
    finishedPreview ("pianozeph", "Good");
    qv::ConversionOptions options;
    options.isFree = true;
    // Created through the API and never finished, then failed at the hub. This gives the list an
    // item without a result next to the finished one.
    const auto failedId =
        await<qv::CreateResult> ([&] (auto cb) { processor->api.createConversion ("Broken", options, cb); })
            .conversionId;
    hub.failConversion (failedId);

    auto& overlay = editor->historyOverlay;
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));
    ASSERT_EQ (overlay.panel.rows.size(), 2);
    // Returns a copy, so good and broken stay usable after the list has been loaded again. The
    // title has to be in the list.
    const auto itemTitled = [&] (const juce::String& title)
    {
        return *std::find_if (overlay.items.begin(), overlay.items.end(),
                              [&] (const auto& i) { return i.title == title; });
    };
    const auto good = itemTitled ("Good"), broken = itemTitled ("Broken");
    // Reads the message from the row on screen, not from the panel's stored messages. The row is
    // looked up at each call because a search or a new list changes the rows, and a missing row
    // gives a text of its own so that it cannot pass for an empty message.
    const auto messageOf = [&] (const juce::String& id)
    {
        for (auto* row : overlay.panel.rows)
            if (row->item.id == id)
                return row->message;

        return juce::String ("(no row)");
    };
    // A failure of one item must not put the whole overlay into its error state, which would take
    // the other rows and the search field away.
    const auto listStays = [&]
    {
        EXPECT_EQ (overlay.state, State::list);
        EXPECT_EQ (overlay.panel.rows.size(), 2);
        EXPECT_TRUE (overlay.panel.search.isVisible());
    };
    // Empties the journal, so that the check for no download request counts from here.
    hub.clearJournal();

    // A conversion without a result: said at once, nothing asked of the service.
    ASSERT_FALSE (broken.hasResult);
    editor->playHistoryItem (broken);
    EXPECT_EQ (messageOf (broken.id),
               juce::String::fromUTF8 (u8"No MIDI \u2014 this transcription didn\u2019t finish."));
    EXPECT_TRUE (requestsEndingWith ("/dl-signed-url").isEmpty());
    listStays();

    // A download the service refuses: said on that row, the other row's message stays.
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})");
    editor->playHistoryItem (good);
    ASSERT_TRUE (pumpUntil ([&] { return messageOf (good.id).isNotEmpty(); }));
    EXPECT_EQ (messageOf (good.id), prepareFailed());
    // The bar belongs to an item that has reached the player; a failed download must not bring it
    // up.
    EXPECT_FALSE (overlay.panel.nowPlaying.isVisible());
    listStays();
    hub.clearFaults();

    // The messages outlive a search; a new list starts without them.
    overlay.panel.search.setText ("Good", true);
    ASSERT_TRUE (pumpUntil ([&] { return overlay.panel.rows.size() == 1; }));
    EXPECT_EQ (messageOf (good.id), prepareFailed());
    // Looks at what the row paints as well as at its field, since a message that is stored but not
    // drawn would pass the check above.
    EXPECT_TRUE (overlay.panel.rows[0]->paintedTexts().contains (prepareFailed()));
    overlay.panel.search.setText ({}, true);
    ASSERT_TRUE (pumpUntil ([&] { return overlay.panel.rows.size() == 2; }));

    // No audio output (no host prepared us): the row says what the main player says, the bar
    // names the item, and so does the bar's own play button.
    const auto noOutput = juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings");
    editor->playHistoryItem (good);
    // The download works now, so the item gets as far as the player and its bar. Only the sound is
    // missing.
    ASSERT_TRUE (pumpUntil ([&] { return overlay.panel.nowPlaying.isVisible(); }));
    EXPECT_EQ (messageOf (good.id), noOutput);
    EXPECT_FALSE (processor->playback.isPlaying());
    // The row has said it already, so the main window's status line stays quiet.
    EXPECT_FALSE (editor->transientStatus.isVisible());
    // Blanks the row first, so that the text checked next can only come from the bar's play
    // button.
    overlay.showRowMessage (good.id, {});
    editor->toggleHistoryPlayback();
    EXPECT_EQ (messageOf (good.id), noOutput);

    // With an output it plays, and the message goes.
    readyPlayback();
    editor->playHistoryItem (good);
    ASSERT_TRUE (pumpUntil ([&] { return processor->playback.isPlaying(); }));
    EXPECT_TRUE (messageOf (good.id).isEmpty());
    // Playing an item clears that item's message only; the reason on the broken row still holds.
    EXPECT_EQ (messageOf (broken.id),
               juce::String::fromUTF8 (u8"No MIDI \u2014 this transcription didn\u2019t finish."));

    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));
    EXPECT_TRUE (messageOf (broken.id).isEmpty());
}

TEST_F (HistoryWindow, PlayPauseResumeAndClose)
{
    openSignedIn();
    readyPlayback();
    // One free item and one full one, because the bar's isFullSong has to follow the item: false
    // for A, true for B.
    const auto a = itemFor (finishedPreview ("pianozeph", "A"), "A", "pianozeph", true);
    const auto b = itemFor (finishedPreview ("drumzeph", "B"), "B", "drumzeph", false);
    auto& engine = processor->playback;
    auto& bar = editor->historyOverlay.panel.nowPlaying;

    editor->openMyTranscriptions();
    editor->playHistoryItem (a);
    ASSERT_TRUE (pumpUntil ([&] { return engine.isPlaying(); }));
    EXPECT_EQ (editor->historyPlayingId(), a.id);
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.title, "A");
    EXPECT_FALSE (bar.isFullSong);
    EXPECT_EQ (home.countLogLines ("history: play (conv " + a.id + ")"), 1);

    // The same row pauses; a paused item is not marked as playing; the bar resumes it.
    editor->playHistoryItem (a);
    // The item is already in the player, so the pause takes effect within the call and needs no
    // pumping.
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_TRUE (editor->historyPlayingId().isEmpty());
    EXPECT_EQ (home.countLogLines ("history: pause (conv " + a.id + ")"), 1);
    editor->toggleHistoryPlayback();
    EXPECT_TRUE (engine.isPlaying());

    editor->playHistoryItem (b);
    // Waits for the id, since isPlaying may still be true for A while B is being fetched.
    ASSERT_TRUE (pumpUntil ([&] { return editor->historyPlayingId() == b.id; }));
    // Shows that the drum score has replaced the piano score in the engine, not only in the bar.
    EXPECT_TRUE (engine.getSequence()->drums);
    EXPECT_TRUE (bar.isFullSong);
    EXPECT_EQ (bar.subtitle, qv::historyRowLabel (b));

    editor->closeHistoryOverlay();
    EXPECT_FALSE (editor->historyOverlay.isVisible());
    EXPECT_FALSE (bar.isVisible());
    // Playing needs the MIDI file too, but must not be logged as a drag; that line is left to
    // fetchHistoryMidi.
    EXPECT_EQ (home.countLogLines ("history: drag-out"), 0);
}

TEST_F (HistoryWindow, ThePlayerBarGoesWhenThePlayerTakesAnotherScore)
{
    openSignedIn();
    readyPlayback();
    auto& bar = editor->historyOverlay.panel.nowPlaying;
    auto& session = processor->session;
    const auto scale = itemFor (finishedPreview ("pianozeph", "scale"), "scale", "pianozeph");
    // Fetched only to get a real MIDI file on disk, which then serves as the run's own preview.
    const auto melody = fetch (itemFor (finishedPreview ("pianozeph", "melody"), "melody", "pianozeph"));
    ASSERT_TRUE (pumpUntil ([&] { return melody->calls > 0; }));
    session.options.appName = "pianozeph";
    session.previewMidiPath = melody->file.getFullPathName();

    struct Case
    {
        const char* name;
        std::function<void()> takeOver;
    };

    // Two ways for the player to lose the history item without anyone closing the bar. In both, a
    // bar still naming the old item would offer controls for a score that is no longer loaded.
    const Case cases[] = {
        {"the run's own result arrives",
         [&] { session.setState (qv::TranscriptionSession::previewReady, "Preview ready"); }},
        {"a sign-out and a sign-in",
         [&]
         {
             editor->signOut (QuavrelEditor::SignOutSite::logOut);
             processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
             editor->handleSignedIn();
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->openMyTranscriptions();
        editor->playHistoryItem (scale);
        // The bar has to be up first, or the last check would also pass for a bar that never came.
        ASSERT_TRUE (pumpUntil ([&] { return bar.isVisible() && editor->historyPlayingId() == scale.id; }));

        c.takeOver();
        // Signing out hides the overlay, so it is opened again before the bar is checked.
        editor->openMyTranscriptions();
        EXPECT_FALSE (bar.isVisible()) << bar.title;
        editor->closeHistoryOverlay();
    }
}

TEST_F (HistoryWindow, ClosingTheWindowHandsThePlayerBackToTheRun)
{
    openSignedIn();
    readyPlayback();
    auto& engine = processor->playback;
    auto& session = processor->session;

    // The run's own piano preview is in the player when a drums item of the history takes over.
    auto preview = fetch (itemFor (finishedPreview ("pianozeph", "Own"), "Own", "pianozeph"));
    ASSERT_TRUE (pumpUntil ([&] { return preview->calls > 0; }));
    session.options.appName = "pianozeph";
    session.previewMidiPath = preview->file.getFullPathName();
    // Puts the run's piano preview in place, so there is something to hand back when the window
    // closes.
    session.setState (qv::TranscriptionSession::previewReady, "Preview ready");

    editor->openMyTranscriptions();
    editor->playHistoryItem (itemFor (finishedPreview ("drumzeph", "Beat"), "Beat", "drumzeph"));
    ASSERT_TRUE (pumpUntil ([&] { return engine.isPlaying(); }));
    ASSERT_TRUE (engine.getSequence()->drums);

    // A plug-in plays through the host: nothing would be left to stop it.
    editor.reset();
    EXPECT_FALSE (engine.isPlaying());
    // The player must hold a score again, and the next check wants the piano one: stopping the
    // drums and leaving their score loaded would not be enough.
    ASSERT_NE (engine.getSequence(), nullptr);
    EXPECT_FALSE (engine.getSequence()->drums);
}

TEST_F (HistoryWindow, NudgeAndSeekStayInsideTheScore)
{
    openSignedIn();
    auto& engine = processor->playback;
    const auto item = itemFor (finishedPreview(), "Tune", "pianozeph");

    // Before the engine has a sample rate nothing moves.
    editor->playHistoryItem (item);
    // Nothing can sound yet, so historyPlayingId would stay empty. This field is set once the item
    // is in the player, whether or not it plays.
    ASSERT_TRUE (pumpUntil ([&] { return editor->playingHistoryConvId == item.id; }));
    editor->nudgeHistoryPlayback (10.0);
    EXPECT_EQ (editor->historyPlayerState().positionSeconds, 0.0);

    // Only the sample rate is needed here, since the checks are about positions and not about
    // sound.
    engine.prepare (44100.0, 512);
    const auto length = engine.lengthSeconds();
    ASSERT_GT (length, 0.5);

    // A nudge adds seconds to the position, while a seek takes a fraction of the length. Both are
    // clamped: -10 s from 0.4 s gives 0, +10 s from 0.2 s gives the end, and a fraction of 1.5
    // also gives the end.
    struct Case
    {
        double start;
        bool nudge;
        double amount;
        double expected;
    };

    const Case cases[] = {
        {0.4, true, -10.0, 0.0},         {0.2, true, +10.0, length}, {0.0, false, 1.5, length},
        {0.0, false, 0.5, length * 0.5}, {0.0, false, -1.0, 0.0},
    };

    for (const auto& c : cases)
    {
        // A seek is only a request until a block is rendered. One block is therefore rendered
        // before the nudge, which starts from the current position, and another before the result
        // is read.
        engine.seek (c.start);
        juce::AudioBuffer<float> block (2, 512);
        engine.renderNextBlock (block); // the audio thread takes the seek

        if (c.nudge)
            editor->nudgeHistoryPlayback (c.amount);
        else
            editor->seekHistoryPlayback (c.amount);

        engine.renderNextBlock (block);
        // One block lasts 512 / 44100, about 0.012 s, so the tolerance covers the two rendered
        // here.
        EXPECT_NEAR (editor->historyPlayerState().positionSeconds, c.expected, 0.05) << c.start << " " << c.amount;
    }
}

TEST_F (HistoryWindow, UnlockRunsTheHistoryItemsOwnOptions)
{
    openSignedIn();
    // Kind 2 stands for extraction. Item and session options are compared below, except that the
    // free preview becomes a full run with isFree off.
    const auto item = itemFor (finishedPreview ("guitarzeph", "Riff"), "Riff", "guitarzeph", true, 2);

    editor->openMyTranscriptions();
    editor->unlockHistoryItem (item);
    EXPECT_FALSE (editor->historyOverlay.isVisible());
    EXPECT_EQ (home.countLogLines ("history: unlock requested (conv " + item.id + ")"), 1);

    auto& session = processor->session;
    // The state changes inside the call; the work at the service follows and is given up to 60 s.
    EXPECT_EQ (session.state, qv::TranscriptionSession::upgrading);
    EXPECT_EQ (session.options.appName, "guitarzeph");
    EXPECT_EQ (session.options.mode, qv::Mode::extraction);
    EXPECT_FALSE (session.options.isFree);
    ASSERT_TRUE (pumpUntil ([&] { return session.state == qv::TranscriptionSession::done; }, 60000));
    EXPECT_EQ (requestsEndingWith ("/reconvert-full").size(), 1);

    // While a run is busy nothing more happens.
    session.setState (qv::TranscriptionSession::processing, "busy");
    hub.clearJournal();
    editor->unlockHistoryItem (item);
    EXPECT_EQ (session.state, qv::TranscriptionSession::processing);
    // A request sent wrongly would reach the journal a little later, so an empty journal counts
    // only after a wait.
    pumpFor (300);
    EXPECT_TRUE (requestsEndingWith ("/reconvert-full").isEmpty());
}

TEST_F (HistoryWindow, NoAudioOutputIsSaidOnceWhereTheUserPlayedAndGoesOnceItNoLongerHolds)
{
    using State = MyTranscriptionsOverlay::State;
    openSignedIn();
    finishedPreview ("pianozeph", "First");
    finishedPreview ("guitarzeph", "Second");

    // On screen, so that the history window polls the player as it does for a user.
    qvtest::showOnDesktop (*editor);
    auto& overlay = editor->historyOverlay;
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));
    ASSERT_EQ (overlay.panel.rows.size(), 2);

    // The row pointers taken with this are kept for the whole test. That works because nothing
    // below searches or loads a new list, either of which changes the rows.
    const auto rowOf = [&] (const juce::String& title) -> MyTranscriptionsOverlay::Row*
    {
        for (auto* row : overlay.panel.rows)
            if (row->item.title == title)
                return row;

        return nullptr;
    };
    auto* first = rowOf ("First");
    auto* second = rowOf ("Second");
    ASSERT_TRUE (first != nullptr && second != nullptr);
    const auto noOutput = juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings");

    // Each play without an output says so on the row just played, and on no other.
    editor->playHistoryItem (first->item);
    ASSERT_TRUE (pumpUntil ([&] { return first->message == noOutput; }));
    editor->playHistoryItem (second->item);
    ASSERT_TRUE (pumpUntil ([&] { return second->message == noOutput; }));
    // The message moves with the play: the second row gets it and the first one loses it.
    EXPECT_TRUE (first->message.isEmpty());

    // The player bar's own play button is the same item: still one message.
    editor->toggleHistoryPlayback();
    EXPECT_EQ (second->message, noOutput);
    EXPECT_TRUE (first->message.isEmpty());

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        editor->setSize (size.x, size.y);
        const auto image = render (*editor);
        const auto where = size.toString();
        keepRender (*editor, "history-no-output-" + juce::String (size.x) + "x" + juce::String (size.y));
        // Turns a row's own bounds into the editor's coordinates, in which the rendered image is
        // searched.
        const auto inWindow = [&] (juce::Component& row) { return editor->getLocalArea (&row, row.getLocalBounds()); };
        // Counts pixels close to the error colour. A message that is set but not painted, or
        // painted over the wrong row, fails here.
        EXPECT_GT (countNear (image, inWindow (*second), cvn::errorText, 30), 20) << where;
        EXPECT_EQ (countNear (image, inWindow (*first), cvn::errorText, 30), 0) << where;
    }

    // Closing the player ends what the message was about.
    editor->closeHistoryPlayer();
    EXPECT_TRUE (second->message.isEmpty());

    // A host gives us its output: the advice no longer holds, though nothing was played since.
    editor->playHistoryItem (first->item);
    ASSERT_TRUE (pumpUntil ([&] { return first->message == noOutput; }));
    readyPlayback();
    // No history method is called after the output appears, so the message can only go through the
    // polling, hence the wait.
    EXPECT_TRUE (pumpUntil ([&] { return first->message.isEmpty(); }));
    EXPECT_TRUE (second->message.isEmpty());

    // Undoes showOnDesktop before the fixture is torn down.
    editor->removeFromDesktop();
}

TEST_F (HistoryWindow, ABandRowNamesNoMode)
{
    using State = MyTranscriptionsOverlay::State;
    openSignedIn();
    finishedPreview ("bandzeph", "Band take");
    finishedPreview ("pianozeph", "Piano take");

    auto& overlay = editor->historyOverlay;
    editor->openMyTranscriptions();
    ASSERT_TRUE (pumpUntil ([&] { return overlay.state == State::list; }));

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        editor->setSize (size.x, size.y);
        keepRender (*editor, "history-band-row-" + juce::String (size.x) + "x" + juce::String (size.y));

        // The piano row is the control: it must say Solo, so the band row cannot pass merely
        // because no row paints a mode.
        for (auto* row : overlay.panel.rows)
        {
            const auto band = row->item.appName == "bandzeph";
            const auto painted = row->paintedTexts().joinIntoString ("\n");
            const auto where = row->item.title + " at " + size.toString();
            // The comparison is case-sensitive, so the title "Band take" does not count; only the
            // lower-case instrument name does.
            EXPECT_EQ (painted.contains ("band"), band) << where << ": " << painted;
            EXPECT_EQ (painted.contains ("Solo"), !band) << where << ": " << painted;
        }
    }
}
