/*
 * Puts the editor window into chosen states and checks which screens, texts and footer modes it
 * then shows. The tests write straight into the session, the options and the editor's own fields
 * instead of starting a run, so a state such as processing or done is simply assigned. After such
 * a write a test calls the update methods itself, usually the input cards first and the footer
 * last, and then reads the components. Where wording or fit matters, it also paints the window and
 * looks for the text's colour in the picture.
 */
#include "core/Instruments.h"
#include "tests/editor/EditorTestSupport.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

using qvtest::EditorFixture;
using State = qv::TranscriptionSession::State;

// Each row gives one state of the window and the footer mode it must lead to. The rows show which
// rule wins: the preview row has an input pending, yet expects 7 and not the instrument step's 11,
// so the session's state is looked at before the wizard. With 5 credits the mode step gives 3,
// with -1 it gives 4. A failed run gives 4 when its input is back and 0 credits are left, but 10
// when there is no input.
TEST (EditorScreens, FooterModeFollowsTheFirstMatchingRule)
{
    struct Case
    {
        const char* what;
        State state;
        bool pending;
        const char* app;
        int wizardStep;
        int credits; // spendable, entitlement unknown
        qv::InputMode mode;
        int expected;
    };

    const Case cases[] = {
        { "busy", State::processing, false, "pianozeph", 0, 5, qv::InputMode::drop, 5 },
        { "preview", State::previewReady, true, "pianozeph", 0, 5, qv::InputMode::drop, 7 },
        { "out of credits", State::outOfCredits, false, "pianozeph", 0, 5, qv::InputMode::drop, 8 },
        { "done", State::done, false, "pianozeph", 0, 5, qv::InputMode::drop, 6 },
        { "instrument step", State::idle, true, "pianozeph", 0, 5, qv::InputMode::drop, 11 },
        { "mode step with credits", State::idle, true, "pianozeph", 1, 5, qv::InputMode::drop, 3 },
        { "mode step without credits", State::idle, true, "pianozeph", 1, -1, qv::InputMode::drop, 4 },
        { "band skips the mode step", State::idle, true, "bandzeph", 0, 2, qv::InputMode::drop, 3 },
        { "failed with the input back", State::failed, true, "bandzeph", 0, 0, qv::InputMode::drop, 4 },
        { "capture idle", State::idle, false, "pianozeph", 0, 5, qv::InputMode::capture, 0 },
        { "failed, no input", State::failed, false, "pianozeph", 0, 5, qv::InputMode::drop, 10 },
        { "nothing yet", State::idle, false, "pianozeph", 0, 5, qv::InputMode::drop, 0 },
    };

    for (const auto& c : cases)
    {
        // A fresh editor for each row, so that no wizard step, input or credit count carries over
        // from the row before.
        EditorFixture f;
        auto& p = *f.processor;
        qvtest::changeOptions (p,
                               [&] (auto& o)
                               {
                                   o.appName = c.app;
                                   o.inputMode = c.mode;
                               });
        auto& e = f.open();
        // The picker is set by hand to agree with the option written above: 0 goes with the band,
        // 1 with the other instrument in the table.
        e.configPanel.picker.selected = juce::String (c.app) == "bandzeph" ? 0 : 1;

        if (c.pending)
            f.pendingWav();

        p.session.state = c.state;
        e.spendableCredits = c.credits;
        // Called twice on purpose. A new input starts the wizard at the instrument step, so the
        // row's step is written only after the first call has seen the input; written earlier, it
        // could be reset and the mode step rows would end on 11. The second call brings the cards
        // in line with that step before the footer is worked out.
        e.updateInputCards();
        e.wizardStep = (juce::uint8) c.wizardStep;
        e.updateInputCards();
        e.updateFooter();

        EXPECT_EQ (e.footer.footerMode, c.expected) << c.what;
        EXPECT_TRUE (e.footer.isVisible()) << c.what;
    }
}

TEST (EditorScreens, TheFootersHintAsksForWhatTheChosenTabTakes)
{
    const std::pair<qv::InputMode, const char*> tabs[] = {
        {qv::InputMode::youtube, "Paste a YouTube link to begin"},
        {qv::InputMode::drop, "Drop a file or capture your track to begin"},
        {qv::InputMode::capture, "Drop a file or capture your track to begin"},
    };

    EditorFixture f;
    auto& e = f.open();

    // Checks the footer's hint both as a string and as painted text. A failed ASSERT_EQ leaves
    // only this lambda, so the test still goes on to the next tab or size; the text in where tells
    // which one failed.
    const auto expectHint = [&e] (const juce::String& hint, const juce::String& where)
    {
        ASSERT_EQ (e.footer.footerMode, 0) << where;
        EXPECT_EQ (e.footer.hintText(), hint) << where;

        // The hint's own width, centred in the footer: a longer or shorter one shows outside it.
        const auto width = (int) std::ceil (cvn::textWidth (cvn::uiFont (13.0f, cvn::FontWeight::regular), hint));
        const auto footer = e.footer.getBounds();
        // The box is the text's width plus 3 pixels on either side, less 8 at the top and bottom
        // of the footer. For a footer centred on x 280 and a hint 200 wide, it runs from 177 to
        // 383.
        const juce::Rectangle<int> box (footer.getCentreX() - width / 2 - 3, footer.getY() + 8, width + 6,
                                        footer.getHeight() - 16);
        const auto image = qvtest::render (e).getClippedImage (footer);
        // The picture is cut down to the footer while the box is in the window's coordinates, so
        // the footer's position is taken off first.
        EXPECT_TRUE (qvtest::textPresent (image, box - footer.getPosition(), cvn::footerHint, 8, 16)) << where;
    };

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        for (const auto& [tab, hint] : tabs)
        {
            const auto where = juce::String (hint) + " at " + size.toString();
            e.setSize (size.x, size.y);
            e.inputModeRow.mode = (int) tab;
            // Writing the mode only changes the field; the callback is what a click on the tab
            // would lead to, so the test calls it itself.
            e.inputModeRow.onModeChanged();
            expectHint (hint, where);

            if (tab == qv::InputMode::youtube)
                qvtest::keepRender (e, "youtube-tab-" + juce::String (size.x) + "x" + juce::String (size.y));
        }

        // A link typed into the field: the hint says what to do with it, until the field is empty.
        const auto where = "a typed link at " + size.toString();
        e.inputModeRow.mode = (int) qv::InputMode::youtube;
        e.inputModeRow.onModeChanged();
        e.youtubeInput.linkField.setText ("https://youtu.be/lhShortTune", true);
        // The footer hears of the typed link while messages are pumped, so the hint is checked
        // only once linkEntered is set.
        ASSERT_TRUE (qvtest::pumpUntil ([&e] { return e.footer.linkEntered; })) << where;
        expectHint ("Press Fetch to load the video", where);
        qvtest::keepRender (e, "youtube-tab-link-" + juce::String (size.x) + "x" + juce::String (size.y));

        e.youtubeInput.clear();
        // Nothing is pumped after clear(), so the footer must have dropped the link by the time
        // that call returns.
        expectHint ("Paste a YouTube link to begin", where);
    }
}

TEST (EditorScreens, APlanWithoutTheBandSaysSoWithoutSayingAWordTwice)
{
    EditorFixture f;
    f.pendingWav();
    auto& e = f.open();
    // No option is changed in this test: it relies on the band being what a new editor starts
    // with.
    ASSERT_TRUE (e.isBand());

    juce::StringArray allButPiano;

    for (const auto& row : qv::kInstruments)
        if (juce::String (row.appName) != "pianozeph")
            allButPiano.add (row.appName);

    // With every instrument but the piano uncovered, Piano is the only name left for the note to
    // list.
    e.configPanel.setUncoveredApps (allButPiano, true);

    for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
    {
        const auto where = size.toString();
        e.setSize (size.x, size.y);
        // JUCE's setSize() lays a component out again only if its size really changes, so the
        // layout is also asked for directly.
        e.resized();
        const auto& note = e.configPanel.lockNote;
        ASSERT_TRUE (note.isVisible() && e.configPanel.isVisible()) << where;
        EXPECT_EQ (note.getText(),
                   juce::String::fromUTF8 (u8"Your plan covers Piano. Previews stay free on every instrument "
                                           u8"\u2014 a full band (multi-instrument) transcription needs an "
                                           u8"upgrade."))
            << where;

        // Every word of it fits: the label would otherwise cut its last line or squeeze it.
        const auto font = note.getFont();
        juce::GlyphArrangement lines;
        // Lays the text out again at the label's own font and inner width, with no limit on height
        // or number of lines. This gives the height the words need, which a label that squeezes or
        // cuts its text would not reveal.
        lines.addJustifiedText (font, note.getText(), 0.0f, 0.0f,
                                (float) note.getBorderSize().subtractedFrom (note.getLocalBounds()).getWidth(),
                                juce::Justification::left);
        // The -1 takes in all glyphs from the first to the last, so the height compared is that of
        // the whole wrapped text.
        EXPECT_LE (lines.getBoundingBox (0, -1, true).getHeight(),
                   (float) note.getBorderSize().subtractedFrom (note.getLocalBounds()).getHeight())
            << where;

        const auto image = qvtest::render (e);
        EXPECT_TRUE (qvtest::textPresent (image, e.getLocalArea (&note, note.getLocalBounds()), cvn::lockNoteText, 40))
            << where;
        qvtest::keepRender (e, "band-not-covered-" + juce::String (size.x) + "x" + juce::String (size.y));
    }
}

// Follows two inputs through the wizard. The stepper and the panel must move together: section 1
// belongs to the instrument step and section 2 to the mode step.
TEST (EditorScreens, WizardStartsAgainForEveryNewInput)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "pianozeph"; });
    auto& e = f.open();
    e.configPanel.picker.selected = 1;

    f.pendingWav ("First");
    e.updateInputCards();
    e.updateFooter();
    EXPECT_EQ (e.stepper.step, qv::WizardStep::instrument);
    EXPECT_EQ (e.configPanel.section, 1);
    EXPECT_EQ (e.footer.footerMode, 11);

    // No update call follows, so the footer's callback has to refresh the stepper, the panel and
    // the footer by itself.
    e.footer.onContinue();
    EXPECT_EQ (e.stepper.step, qv::WizardStep::mode);
    EXPECT_EQ (e.configPanel.section, 2);
    EXPECT_TRUE (e.configPanel.modeSegment.cardLayout);
    EXPECT_TRUE (e.footer.showBack);

    // A new input: the instrument step again, even though the last one reached the mode step.
    e.loadedCard.onClear();
    f.pendingWav ("Second");
    e.updateInputCards();
    e.updateFooter();
    EXPECT_EQ (e.stepper.step, qv::WizardStep::instrument);
    EXPECT_FALSE (e.footer.showBack);

    // The full band has no mode step and never offers Continue or Back.
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "bandzeph"; });
    e.updateInputCards();
    e.updateFooter();
    EXPECT_TRUE (e.stepper.bandMode);
    EXPECT_NE (e.footer.footerMode, 11);
    EXPECT_FALSE (e.footer.showBack);
}

// An armed capture takes the configuration panel away although an input is pending, while that
// input's card stays at full size. The footer goes by the 3 credits and gives mode 3.
TEST (EditorScreens, CaptureArmedWhileAnInputIsPending)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();
    f.pendingWav();
    // The capture is told the sample rate and block size before it is armed.
    p.capture.prepare (44100.0, 512);
    p.capture.arm();
    e.spendableCredits = 3;
    e.updateInputCards();
    e.updateFooter();

    EXPECT_FALSE (e.configPanel.isVisible());
    EXPECT_TRUE (e.stepper.isVisible());
    EXPECT_TRUE (e.loadedCard.isVisible());
    EXPECT_FALSE (e.loadedCard.compact);
    EXPECT_EQ (e.footer.footerMode, 3);
    p.capture.cancel();
}

// Fills in what belongs to an account, opens the sign-in screen and checks that all of it is gone:
// address, credits, pending input and the text typed into the form. Both credit counts must return
// to -1, which stands for unknown, and not to 0, which would mean that none are left.
TEST (EditorScreens, SignInScreenResetsTheAccountButKeepsTheRun)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();
    f.pendingWav();
    p.accountEmail = "ada@example.com";
    e.spendableCredits = 7;
    e.entitlementKnown = true;
    e.creditsPill.text = "7 credits";
    e.login.emailField.setText ("typed");
    p.session.state = State::processing;
    // Read before showLogin(), which must raise it by exactly one.
    const auto generation = e.accountGeneration;

    e.showLogin();

    EXPECT_EQ (e.accountGeneration, generation + 1);
    EXPECT_FALSE (e.mainShown);
    EXPECT_TRUE (e.login.isVisible());
    EXPECT_TRUE (e.login.emailField.isEmpty());
    EXPECT_TRUE (e.login.signInButton.isEnabled());
    EXPECT_FALSE (e.login.waitingLabel.isVisible());
    EXPECT_EQ (e.spendableCredits, -1);
    EXPECT_FALSE (e.entitlementKnown);
    EXPECT_TRUE (e.creditsPill.text.isEmpty());
    EXPECT_TRUE (p.accountEmail.isEmpty());
    EXPECT_FALSE (p.pendingInput.hasPending);
    EXPECT_EQ (e.footer.credits, -1);

    for (auto* c : std::initializer_list<juce::Component*> { &e.dropZone, &e.footer, &e.headerLogo, &e.progressScreen,
                                                             &e.loadedCard, &e.pianoRoll })
        EXPECT_FALSE (c->isVisible());

    // The input is dropped, but the session's state is left as it was, so signing out does not end
    // a run.
    EXPECT_EQ (p.session.state, State::processing);
}

TEST (EditorScreens, ResultTitlesAndErrorScreen)
{
    struct Case
    {
        State state;
        const char* app;
        const char* title;
    };

    const Case cases[] = {
        { State::previewReady, "bandzeph", u8"Mix preview \u2014 first 30 seconds" },
        { State::previewReady, "guitarzeph", u8"Guitar preview \u2014 first 30 seconds" },
        { State::done, "bandzeph", u8"Mix transcribed \u2014 one MIDI track per instrument" },
        { State::done, "violinzeph", u8"Violin transcribed \u2014 MIDI ready" },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        auto& e = f.open();
        f.processor->session.state = c.state;
        // The title takes its instrument from the session's options, those of the run, and not
        // from the processor's, which this test leaves alone.
        f.processor->session.options.appName = c.app;
        e.pianoRoll.setVisible (true);
        e.updateResultTitle();

        EXPECT_EQ (e.resultTitleRow.title, juce::String::fromUTF8 (c.title));
        EXPECT_EQ (e.resultTitleRow.isPreview, c.state == State::previewReady);
        EXPECT_TRUE (e.midiVariantToggle.isVisible());
    }

    EditorFixture f;
    auto& e = f.open();
    auto& s = f.processor->session;
    s.state = State::failed;

    s.statusMessage = "No internet connection — check your network";
    e.updateStageScreens();
    EXPECT_TRUE (e.errorScreen.isVisible());
    EXPECT_EQ (e.errorScreen.title, "Connection lost");

    // The state stays failed and only the message changes, so the error screen's title is chosen
    // from the message: the lost connection has a title of its own, and this refusal gets the
    // general one.
    s.statusMessage = "The service refused the file";
    e.updateStageScreens();
    EXPECT_EQ (e.errorScreen.title, "Transcription failed");

    // A failed YouTube run says why as a file run does, above the retry; a failed capture says
    // it on its own card.
    const std::pair<qv::InputMode, bool> modes[] = {{qv::InputMode::youtube, true}, {qv::InputMode::capture, false}};

    for (const auto& [mode, errorScreen] : modes)
    {
        // The state is still failed here, so the input mode alone decides: YouTube gives the error
        // screen and footer mode 10, capture gives neither and mode 0. The link field is hidden in
        // both.
        f.processor->setInputMode (mode);
        s.statusMessage = "This video is private and cannot be fetched";
        e.updateInputCards();
        e.updateStageScreens();
        e.updateFooter();
        EXPECT_EQ (e.errorScreen.isVisible(), errorScreen) << (int) mode;
        EXPECT_FALSE (e.youtubeInput.isVisible());
        EXPECT_EQ (e.footer.footerMode, errorScreen ? 10 : 0) << (int) mode;
    }

    // The loop ended on capture with the screen hidden, yet the screen still holds the message.
    EXPECT_EQ (e.errorScreen.message, "This video is private and cannot be fetched");
}

// Checks the summaries made from a MIDI file, then when the drag-out card rebuilds its own list
// from them.
TEST (EditorScreens, TrackSummariesOfABandResult)
{
    EditorFixture f;

    // Named, named, a meta-only track, blank-named: the third summary is "Track 3".
    const auto file = f.writeMidi ("band.mid", { { "Bass", 2 }, { " Keys ", 3 }, { "Tempo", 0 }, { "   ", 1 } });
    const auto tracks = QuavrelEditor::buildTrackSummaries (file);

    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].name, "Bass");
    EXPECT_EQ (tracks[1].name, "Keys");
    // The number counts the tracks that are kept: Tempo has no notes and is left out, so the blank
    // name, fourth in the list above, becomes 3. The spaces around Keys are trimmed in the same
    // way that makes a name of spaces count as blank.
    EXPECT_EQ (tracks[2].name, "Track 3");
    EXPECT_EQ (tracks[1].notes.size(), 3u);
    EXPECT_DOUBLE_EQ (tracks[1].notes[1].start, 480.0); // ticks, not seconds

    const auto junk = f.home.tempDir().getChildFile ("junk.mid");
    junk.replaceWithText ("not a MIDI file");
    EXPECT_TRUE (QuavrelEditor::buildTrackSummaries (junk).empty());

    // The card is still shown for an unreadable band file, and rebuilt only for a new file.
    auto& e = f.open();
    auto& s = f.processor->session;
    s.options.appName = "bandzeph";
    s.fullMidiPath = file.getFullPathName();
    s.state = State::done;
    e.updateStageScreens();
    EXPECT_TRUE (e.dragOutCard.isVisible());
    EXPECT_EQ (e.dragOutCard.tracks.size(), 3u);
    // Emptying the list by hand shows whether the next update rebuilds it: the path is unchanged,
    // so it must stay empty and not go back to 3 tracks.
    e.dragOutCard.tracks.clear();
    e.updateStageScreens();
    EXPECT_TRUE (e.dragOutCard.tracks.empty());

    s.fullMidiPath = junk.getFullPathName();
    e.updateStageScreens();
    EXPECT_TRUE (e.dragOutCard.isVisible());
    EXPECT_TRUE (e.dragOutCard.tracks.empty());
}

// An instrument counts as covered if the plan lists it, if an offer credit is there to spend, or
// if the entitlement is not ok, so that a failed lookup does not lock anything.
TEST (EditorScreens, CoverageOfTheFooterLabel)
{
    EditorFixture f;
    auto& e = f.open();
    e.entitlementKnown = true;
    e.entitlement.ok = true;
    e.entitlement.credits = 3;
    e.entitlement.coveredApps = { "pianozeph" };

    EXPECT_TRUE (e.isCovered ("pianozeph"));
    EXPECT_FALSE (e.isCovered ("guitarzeph"));

    // The guitar is still not in the plan; the single offer credit alone makes it covered.
    e.entitlement.offerCredits = 1;
    EXPECT_TRUE (e.isCovered ("guitarzeph"));

    e.entitlement.offerCredits = 0;
    e.entitlement.ok = false;
    EXPECT_TRUE (e.isCovered ("guitarzeph"));
    // The 3 credits are still stored, but with ok false the total is reported as -1, unknown.
    EXPECT_EQ (e.totalCredits(), -1);
}
