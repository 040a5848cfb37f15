/*
 * Lays out the editor at known window sizes and compares the bounds of its components with pixel
 * values worked out by hand. Each test opens its own EditorFixture, writes the session's or the
 * editor's fields directly, triggers a layout and then reads the bounds back, so no state passes
 * from test to test. Within a test the cases often run on one editor, which makes their order and
 * the explicit layout calls matter. Some tests also render the editor and examine pixels, because
 * correct bounds alone do not show that text or notes were painted.
 */
#include "tests/editor/EditorTestSupport.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

using qvtest::EditorFixture;
using qvtest::keepRender;
using State = qv::TranscriptionSession::State;

namespace
{
// The component's bounds are relative to its parent, so the area has to be given in the parent's
// coordinates too. Shared edges do not count: a card starting at y 44 does not overlap a header
// that ends at 44. Hidden or zero-height components never overlap, whatever stale position they
// still hold.
bool overlaps (const juce::Component& c, juce::Rectangle<int> area)
{
    return c.isVisible() && c.getHeight() > 0 && c.getBounds().intersects (area);
}

/** Pixels of light text on the roll's dark surfaces: any channel above 0x40. */
int brightPixels (const juce::Image& image, juce::Rectangle<int> box)
{
    // The box must lie in the image's own coordinates. Its right and bottom edges are exclusive,
    // so an empty box gives 0.
    int count = 0;

    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = qvtest::pixel (image, x, y);
            // Taking the largest channel lets coloured text count as well as grey: (0x20, 0x20,
            // 0x90) is bright, (0x40, 0x40, 0x40) is not, since the limit itself is excluded.
            count += std::max ({c.getRed(), c.getGreen(), c.getBlue()}) > 0x40 ? 1 : 0;
        }

    return count;
}

/** A band result as the service makes one: a lead line, its bass two octaves down and a kick on
    every note, so the roll spans more than three octaves (C2 to D5). */
juce::File writeWideBand (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    // Appends one named track. The order of the calls below fixes the track order in the file,
    // which the roll test relies on when it looks up a palette colour by track index.
    const auto track = [&] (const juce::String& name, int channel, int lowest, bool kick)
    {
        juce::MidiMessageSequence seq;
        // Meta event type 3 is the track name in a standard MIDI file.
        seq.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0);

        for (int i = 0; i < 24; ++i)
        {
            // 7 and 15 share no factor, so the offsets run through all of 0 to 14 within the first
            // 15 notes: 0, 7, 14, 6, 13 and so on. The lead therefore covers 60 to 74 and the bass
            // 36 to 50, giving an overall span of 74 - 36 = 38 semitones.
            const auto pitch = kick ? lowest : lowest + (i * 7) % 15;
            // At 480 ticks per quarter note, a step of 240 puts the notes an eighth apart.
            seq.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) 100), i * 240);
            // Both lengths are below the step of 240, so a note has ended before the next one on
            // its track begins, even when the pitch repeats as it does for the kick.
            seq.addEvent (juce::MidiMessage::noteOff (channel, pitch), i * 240 + (kick ? 48 : 200));
        }

        seq.updateMatchedPairs();
        midi.addTrack (seq);
    };

    track ("Lead", 1, 60, false);
    track ("Bass", 2, 36, false);
    track ("Drums", 10, 36, true);
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file writes after its present content, so an old
    // file has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}
} // namespace

TEST (EditorLayout, HeaderFooterAndStatusLine)
{
    EditorFixture f;
    auto& e = f.open();
    e.creditsPill.text = "7 credits";
    e.creditsPill.setVisible (true);
    e.upgradeLink.setVisible (true);
    // Changing the pill's text or the visibility of a child does not resize the editor, so the
    // layout has to be run by hand.
    e.resized();

    // The right edge is 482 + 56 = 538, which leaves the 22 pixel side margin of a 560 wide
    // window.
    EXPECT_EQ (e.avatarButton.getBounds(), juce::Rectangle<int> (482, 5, 56, 34));
    // The content counts for at least 88 pixels, and 24 of padding are added. A content width of
    // 60.2 rounds up to 61, is raised to 88 and gives a pill of 112, placed at x 474 - 112 = 362;
    // the link then ends at 353.
    const auto pillWidth = juce::jmax ((int) std::ceil (e.creditsPill.contentWidth()), 88) + 24;
    EXPECT_EQ (e.creditsPill.getBounds(), juce::Rectangle<int> (474 - pillWidth, 7, pillWidth, 30));
    EXPECT_EQ (e.upgradeLink.getRight(), e.creditsPill.getX() - 9);
    EXPECT_EQ (e.headerLogo.getX(), 22);
    EXPECT_EQ (e.headerLogo.getY(), 10);
    EXPECT_EQ (e.headerLogo.getHeight(), 24);

    // Footer mode 0 is 42 high, any other 74; the status line sits on top of it.
    e.updateFooter();
    ASSERT_EQ (e.footer.footerMode, 0);
    EXPECT_EQ (e.footer.getBounds(), juce::Rectangle<int> (0, 540 - 42, 560, 42));
    EXPECT_EQ (e.transientStatus.getBounds(), juce::Rectangle<int> (22, 540 - 42 - 18, 516, 18));

    // The state is written straight into the session, so the footer only learns of it through the
    // updateFooter() call that follows. The taller footer moves its top from 498 to 466, and the
    // status line has to move up with it.
    f.processor->session.state = State::processing;
    e.updateFooter();
    EXPECT_EQ (e.footer.getBounds(), juce::Rectangle<int> (0, 540 - 74, 560, 74));
    EXPECT_EQ (e.transientStatus.getBottom(), 540 - 74);
}

TEST (EditorLayout, TheLogoKeepsClearOfTheCreditsPill)
{
    struct Case
    {
        int width;
        const char* credits;
        const char* scope;
        bool link;
    };

    const Case cases[] = {
        {560, "7 credits", "", true},
        {560, "7 credits", "Full band (multi-instrument) only", true},
        {460, "100 credits", "", false},
        {460, "100 credits", "", true},
        {460, "7 credits", "Guitar only", true},
        {460, "7 credits", "Full band (multi-instrument) only", true},
    };

    EditorFixture f;
    auto& e = f.open();
    // The drawable's own bounds give the proportions that the scaled logo is compared with further
    // down.
    const auto natural = e.headerLogo.logo->getDrawableBounds();

    for (const auto& c : cases)
    {
        e.creditsPill.text = c.credits;
        e.creditsPill.planScope = c.scope;
        e.creditsPill.setVisible (true);
        e.upgradeLink.setVisible (c.link);
        e.setSize (c.width, 540);
        // Several cases in a row have the same width, and setSize() does no layout when the size
        // is unchanged. Without this call the new text and link visibility would be checked
        // against the previous case's bounds.
        e.resized();

        const auto where = juce::String (c.width) + " " + c.credits + " " + c.scope + (c.link ? " with link" : "");
        const auto& pill = e.creditsPill;
        // The leftmost item of the right-hand group is what the logo must stay clear of: the link
        // if it is shown, otherwise the pill.
        const auto firstRight = c.link ? e.upgradeLink.getX() : pill.getX();
        EXPECT_LE (e.headerLogo.getRight() + 12, firstRight) << where;
        // The pill stays anchored on the right, at 474 for a width of 560 and 374 for 460, so a
        // lack of room has to be absorbed by its width and the logo.
        EXPECT_EQ (pill.getRight(), c.width - 22 - 56 - 8) << where;
        EXPECT_GE (pill.getWidth(), (int) std::ceil (pill.minimumContentWidth()) + 24) << where;

        if (c.link)
            EXPECT_EQ (e.upgradeLink.getRight(), pill.getX() - 9) << where;

        // A smaller logo keeps its proportions; the pill's tooltip says what its badge could not.
        EXPECT_GE (e.headerLogo.getHeight(), 16) << where;
        // Component sizes are whole pixels, so a logo reduced to a height near 16 can match the
        // drawable's ratio only approximately.
        EXPECT_NEAR ((float) e.headerLogo.getWidth() / (float) e.headerLogo.getHeight(),
                     natural.getWidth() / natural.getHeight(), 0.15f)
            << where;
        // Tested both ways: a pill narrower than its full content plus padding must have a
        // tooltip, and one with enough room must have none.
        const auto squeezed = (float) pill.getWidth() < pill.contentWidth() + 24.0f;
        EXPECT_EQ (e.creditsPill.getTooltip().isNotEmpty(), squeezed) << where;

        // Only letters are kept so that the scope can serve in a file name: "Guitar only" gives
        // header-460-guitaronly.
        if (c.width == 460 && juce::String (c.scope).isNotEmpty())
            keepRender (e, "header-460-" +
                               juce::String (c.scope).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz"));
    }
}

TEST (EditorLayout, ResultAreaAndBandCard)
{
    EditorFixture f;
    auto& s = f.processor->session;
    s.options.appName = "bandzeph";
    s.fullMidiPath = f.writeMidi ("band.mid", { { "Bass", 4 }, { "Keys", 6 }, { "Drums", 8 } }).getFullPathName();
    // The session is filled in before open(), so the editor is built on a finished result and
    // needs no separate state change.
    s.state = State::done;
    auto& e = f.open();

    ASSERT_TRUE (e.dragOutCard.isVisible());
    EXPECT_EQ (e.dragOutCard.getHeight(), 187);
    EXPECT_EQ (e.dragOutCard.getBottom() + 12, e.footer.getY());

    const auto font = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
    // Each label is rounded up on its own before the fixed 50 pixels are added. Rounding the sum
    // instead could come out one pixel smaller.
    const auto toggleWidth = (int) std::ceil (cvn::textWidth (font, "Raw")) + (int) std::ceil (cvn::textWidth (font, "Quantized")) + 50;
    EXPECT_EQ (e.midiVariantToggle.getWidth(), toggleWidth);
    EXPECT_EQ (e.midiVariantToggle.getRight(), 538);
    EXPECT_EQ (e.resultTitleRow.getRight(), e.midiVariantToggle.getX() - 10);
    EXPECT_EQ (e.resultTitleRow.getY(), 48);
    EXPECT_EQ (e.pianoRoll.getY(), 48 + 22 + 13);
    EXPECT_EQ (e.transportBar.getHeight(), 80);
    EXPECT_EQ (e.transportBar.getBottom(), e.dragOutCard.getY() - 12);
    keepRender (e, "band-result-560x540");

    // Where the track list would leave the roll no useful height, the card keeps only its top row;
    // short of that still, the gap under the title, then the player's padding give way.
    struct Case
    {
        int width, height;
        bool banner;
        int card, transport, rollAtLeast;
    };

    // The second row has the same window as the first, so the banner alone makes the card drop
    // from 187 to 74. In the last row the card is already at 74, and the player gives up 10 pixels
    // so that the roll still gets its 80.
    const Case cases[] = {
        {560, 540, false, 187, 80, 80},
        {560, 540, true, 74, 80, 80},
        {460, 420, false, 74, 80, 80},
        {460, 420, true, 74, 70, 80},
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.width) + "x" + juce::String (c.height) + (c.banner ? "-banner" : "");
        e.updateBanner.setVisible (c.banner);
        e.setSize (c.width, c.height);
        // Needed where only the banner differs from the case before, because setSize() then
        // changes nothing.
        e.resized();
        keepRender (e, "band-result-" + name);

        EXPECT_EQ (e.dragOutCard.getHeight(), c.card) << name;
        EXPECT_EQ (e.transportBar.getHeight(), c.transport) << name;
        // A player that has shrunk to 70 must still hold its whole button, which the height check
        // alone would not show.
        EXPECT_TRUE (e.transportBar.getLocalBounds().contains (e.transportBar.playPauseButton.getBounds())) << name;
        EXPECT_GE (e.pianoRoll.getHeight(), c.rollAtLeast) << name;
        EXPECT_LE (e.transportBar.getBottom(), e.dragOutCard.getY()) << name;
    }
}

TEST (EditorLayout, WindowFitsItsContentAndComesBackToTheUsersHeight)
{
    EditorFixture f;
    auto& p = *f.processor;
    auto& e = f.open();

    const auto mode = [&e] (qv::InputMode m)
    {
        // The returned function runs later, when the parameter m no longer exists, so m is
        // captured by value. Writing the mode field notifies nobody, hence the direct call of the
        // callback.
        return [&e, m]
        {
            e.inputModeRow.mode = (int) m;
            e.inputModeRow.onModeChanged();
        };
    };

    const auto session = [&e, &p] (State s)
    {
        return [&e, &p, s]
        {
            p.session.state = s;
            e.updateInputCards();
        };
    };

    // As the user drags: through the resize limits.
    const auto drag = [&e] (int height)
    { return [&e, height] { e.setBoundsConstrained (e.getBounds().withHeight (height)); }; };
    // The sum is 433, above both the general minimum of 420 and the 425 used in the drags below,
    // so the link card has to push the window up and hold it there.
    const auto youtube = 44 + 34 + 313 + 42; // stepper, link card with the mode row, footer

    struct Step
    {
        const char* name;
        std::function<void()> act;
        int height, minimum;
    };

    // The steps run in order on one window, and each starts from the height the last one left. The
    // refused drag to 425 ends at 433 and must not replace the remembered 420, as the capture card
    // shows. During the run the minimum is 420 again, so the same drag succeeds and 425 becomes
    // the height to return to.
    const Step steps[] = {
        {"drop zone at the first size", [] {}, 540, 420},
        {"dragged as small as it goes", drag (420), 420, 420},
        {"link card grows the window", mode (qv::InputMode::youtube), youtube, youtube},
        // No step's content may be cut: the drag stops where the link card still fits.
        {"dragged lower, the link card holds", drag (425), youtube, youtube},
        {"capture card gives it back", mode (qv::InputMode::capture), 420, 420},
        {"link card again", mode (qv::InputMode::youtube), youtube, youtube},
        {"a refit of the same content", [&e] { e.updateInputCards(); }, youtube, youtube},
        {"a run keeps the size and frees the minimum", session (State::processing), youtube, 420},
        {"dragged lower during the run", drag (425), 425, 420},
        {"back at the link card", session (State::idle), youtube, youtube},
        {"drop zone: back to the drag", mode (qv::InputMode::drop), 425, 420},
        {"link card, then signed out",
         [&]
         {
             // The first call only builds the action; the second pair of parentheses runs it.
             mode (qv::InputMode::youtube)();
             e.signOut (QuavrelEditor::SignOutSite::logOut);
         },
         425, 420},
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (e.getHeight(), step.height) << step.name;
        // The minimum is checked apart from the height because the two can differ: during the run
        // the window stays at 433 while the minimum is already 420.
        EXPECT_EQ (e.getConstrainer()->getMinimumHeight(), step.minimum) << step.name;
    }
}

TEST (EditorLayout, TheModeStepKeepsEveryOptionWholeAtTheSmallestWindow)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [] (auto& o) { o.appName = "pianozeph"; });
    auto& e = f.open();
    f.pendingWav();
    e.loadedCard.setPending (p.pendingInput.pending);
    e.updateInputCards();
    // The step is written directly, so the cards and the footer have to be updated again before
    // the panel shows that step. The assertion on the section stops the test if it did not get
    // there.
    e.wizardStep = 1;
    e.updateInputCards();
    e.updateFooter();
    ASSERT_EQ (e.configPanel.section, 2);

    // This goes through the constrainer like a user's drag, so the current step's minimum size
    // applies to the request.
    e.setBoundsConstrained (e.getBounds().withSize (460, 420));
    keepRender (e, "mode-step-460x420");

    auto& segment = e.configPanel.modeSegment;
    ASSERT_TRUE (e.configPanel.isVisible());
    EXPECT_LE (e.configPanel.getBottom(), e.footer.getY());

    for (auto* cell : {&segment.soloCell, &segment.extractionCell, &segment.arrangementCell})
        if (cell->isVisible())
            EXPECT_EQ (cell->getHeight(), 72) << cell->getButtonText();

    // The segment's bounds are relative to the panel, so its bottom is compared with the panel's
    // height; the panel's own bottom is compared with the footer in editor coordinates.
    EXPECT_LE (segment.getBottom(), e.configPanel.getHeight());
}

TEST (EditorLayout, SmallestWindowWithTheFullWizardKeepsHeaderAndFooterClear)
{
    EditorFixture f;
    auto& p = *f.processor;
    qvtest::changeOptions (p, [&] (auto& o) { o.appName = "guitarzeph"; });
    auto& e = f.open();
    e.configPanel.picker.selected = 2;
    e.configPanel.applyRules();
    f.pendingWav ("A rather long title for a guitar take");
    e.loadedCard.setPending (p.pendingInput.pending);
    e.spendableCredits = 4;
    e.updateInputCards();
    e.updateFooter();
    e.setResizeLimits (460, 420, 1600, 1200);
    // Unlike setBoundsConstrained(), setSize() does not consult the constrainer, so this asks for
    // the small size directly.
    e.setSize (460, 420);
    keepRender (e, "wizard-460x420");

    const juce::Rectangle<int> header (0, 0, 460, 44);
    const auto footerTop = e.footer.getY();
    ASSERT_TRUE (e.footer.isVisible());

    for (auto* c : std::initializer_list<juce::Component*> { &e.stepper, &e.loadedCard, &e.configPanel, &e.inputModeRow,
                                                             &e.dropZone })
    {
        EXPECT_FALSE (overlaps (*c, header)) << c->getName();
        // A hidden card may keep bounds from an earlier layout, so only visible ones are held to
        // the footer's top edge.
        if (c->isVisible())
            EXPECT_LE (c->getBottom(), footerTop);
        EXPECT_GE (c->getHeight(), 0);
    }

    e.setSize (560, 540);
    keepRender (e, "wizard-560x540");
}

TEST (EditorLayout, AStatusLineGetsItsOwnStripAboveTheCards)
{
    struct Case
    {
        const char* name;
        // Brings the editor to a state that shows a status line. It runs after the window has its
        // size, so the strip has to be made in a layout that is already in place.
        std::function<void (EditorFixture&, QuavrelEditor&)> enter;
    };

    const Case cases[] = {
        {"drop zone, logs exported",
         [] (EditorFixture&, QuavrelEditor& e) { e.showTransientStatus ("Logs exported"); }},
        {"capture card, no input device",
         [] (EditorFixture&, QuavrelEditor& e)
         {
             e.inputModeRow.mode = (int) qv::InputMode::capture;
             e.inputModeRow.onModeChanged();
             e.captureCard.onArm();
         }},
        {"drag-out card, a saved file",
         [] (EditorFixture& f, QuavrelEditor& e)
         {
             f.processor->session.fullMidiPath = f.writeMidi ("take.mid", {{"Piano", 4}}).getFullPathName();
             f.enterState (State::done);
             e.showTransientStatus ("Saved");
         }},
    };

    for (const auto& c : cases)
    {
        for (const auto size : {juce::Point<int> (560, 540), juce::Point<int> (460, 420)})
        {
            // A new fixture for every case and size, so a status line or a card left by one run
            // cannot satisfy the checks of the next.
            EditorFixture f;
            auto& e = f.open();
            e.setSize (size.x, size.y);
            c.enter (f, e);
            const auto where = juce::String (c.name) + " at " + size.toString();
            ASSERT_TRUE (e.transientStatus.isVisible()) << where;
            const auto status = e.transientStatus.getBounds();

            for (auto* card :
                 std::initializer_list<juce::Component*>{&e.dropZone, &e.captureCard, &e.dragOutCard, &e.transportBar})
                if (card->isVisible() && card->getHeight() > 0)
                    EXPECT_LE (card->getBottom(), status.getY()) << where;

            // The text sits in its own strip (looked at in a band around it, away from other texts).
            const auto band = status.withTop (status.getY() - 8).withBottom (e.footer.getY());
            // The clipped image starts at the band's corner, so the status bounds are shifted by
            // the same amount. With the line at y 480 the band starts at 472, and the text is
            // looked for at y 8 in the image.
            const auto image = qvtest::render (e).getClippedImage (band);
            EXPECT_TRUE (qvtest::textPresent (image, status - band.getPosition(), cvn::textSecondary)) << where;
        }
    }

    // Once the line goes, the cards take the strip back.
    EditorFixture f;
    auto& e = f.open();
    const auto bottom = e.dropZone.getBottom();
    e.showTransientStatus ("Logs exported");
    // Checked without waiting: showing the line must already have laid out the cards when the call
    // returns.
    EXPECT_LT (e.dropZone.getBottom(), bottom);
    // Nothing here hides the line; the test waits for it to go by itself, and fails if it is still
    // there when the wait runs out.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return !e.transientStatus.isVisible(); }, 8000));
    EXPECT_EQ (e.dropZone.getBottom(), bottom);
}

TEST (EditorLayout, TheRollKeepsItsNoteNamesAndANoticeNeverTakesItsRoom)
{
    EditorFixture f;
    auto& s = f.processor->session;
    s.options.appName = "bandzeph";
    s.fullMidiPath = writeWideBand (f.home.tempDir().getChildFile ("band.mid")).getFullPathName();
    s.state = State::done;
    auto& e = f.open();
    ASSERT_TRUE (e.pianoRoll.isVisible());
    // The generated file spans MIDI notes 36 to 74. The assertion makes sure the roll really shows
    // that wide range, since a narrower one would make the label checks below easier to pass.
    ASSERT_EQ (e.pianoRoll.maxNote - e.pianoRoll.minNote, 38);

    struct Case
    {
        int width, height;
        bool banner;
    };

    const Case cases[] = {{560, 540, false}, {560, 540, true}, {460, 420, false}, {460, 420, true}};

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.width) + "x" + juce::String (c.height) + (c.banner ? "-banner" : "");
        // The notice of the previous case has to go before the layout, otherwise the roll measured
        // here would not be the one without a notice.
        e.transientStatus.setVisible (false);
        e.updateBanner.setVisible (c.banner);
        e.setSize (c.width, c.height);
        e.resized();

        const auto roll = e.pianoRoll.getBounds();
        EXPECT_GE (roll.getHeight(), e.pianoRoll.heightForPitchLabels()) << name;
        EXPECT_GE (roll.getHeight(), 80) << name;

        // Top to bottom without overlaps, and the player whole.
        EXPECT_LE (c.banner ? e.updateBanner.getBottom() : 44, e.resultTitleRow.getY()) << name;
        EXPECT_LE (e.resultTitleRow.getBottom(), roll.getY()) << name;
        EXPECT_EQ (roll.getBottom(), e.transportBar.getY()) << name;
        EXPECT_LE (e.transportBar.getBottom(), e.dragOutCard.getY()) << name;
        EXPECT_LE (e.dragOutCard.getBottom(), e.footer.getY()) << name;
        EXPECT_TRUE (e.transportBar.getLocalBounds().contains (e.transportBar.playPauseButton.getBounds())) << name;

        // Note names in the gutter, and notes of each of the three tracks.
        auto image = qvtest::render (e);
        keepRender (e, "band-wide-" + name);
        // Leaves out the top 14 pixels, the last row and the left edge of the roll. The 25 pixel
        // strip ends at x 26, short of the 30 where the note check begins, so names and notes are
        // counted apart.
        const juce::Rectangle<int> gutter (roll.getX() + 1, roll.getY() + 14, 25, roll.getHeight() - 15);
        EXPECT_GT (brightPixels (image, gutter), 15) << name;

        // Track and palette indices run together: 0 is the lead, 1 the bass and 2 the drums.
        for (size_t t = 0; t < 3; ++t)
            EXPECT_GT (
                qvtest::countNear (image, roll.withTrimmedLeft (30).withTrimmedTop (14), cvn::notePalette[t], 20), 10)
                << name << " track " << (int) t;

        // Play without an output: the notice takes a strip of its own, but none of the roll.
        e.togglePlayPause();
        ASSERT_TRUE (e.transientStatus.isVisible()) << name;
        const auto status = e.transientStatus.getBounds();
        // The whole rectangle is compared, so the roll may neither shrink nor move when the notice
        // appears.
        EXPECT_EQ (e.pianoRoll.getBounds(), roll) << name;
        EXPECT_EQ (e.transportBar.getY(), roll.getBottom()) << name;
        EXPECT_LE (e.transportBar.getBottom(), e.dragOutCard.getY()) << name;
        EXPECT_LE (e.dragOutCard.getBottom(), status.getY()) << name;
        EXPECT_EQ (status.getBottom(), e.footer.getY()) << name;

        image = qvtest::render (e);
        keepRender (e, "band-wide-" + name + "-notice");
        const auto band = status.withTop (status.getY() - 8).withBottom (e.footer.getY());
        EXPECT_TRUE (
            qvtest::textPresent (image.getClippedImage (band), status - band.getPosition(), cvn::textSecondary))
            << name;
        // Counted again on the new render, because unchanged bounds do not prove that the names
        // are still drawn.
        EXPECT_GT (brightPixels (image, gutter), 15) << name;

        // The sound label whole: on two lines where one is too short.
        EXPECT_FALSE (e.transportBar.soundLabelIsCut()) << name << ": " << e.transportBar.soundLabel;
    }

    // A preview has no card under its player: the strip comes out of the spacing around it.
    s.previewMidiPath = s.fullMidiPath;
    // The editor is already open here, so the change goes through enterState() rather than a plain
    // write to the session.
    f.enterState (State::previewReady);
    ASSERT_FALSE (e.dragOutCard.isVisible());

    for (const auto& c : cases)
    {
        const auto name =
            "preview-" + juce::String (c.width) + "x" + juce::String (c.height) + (c.banner ? "-banner" : "");
        e.transientStatus.setVisible (false);
        e.updateBanner.setVisible (c.banner);
        e.setSize (c.width, c.height);
        e.resized();
        const auto roll = e.pianoRoll.getBounds();

        e.togglePlayPause();
        ASSERT_TRUE (e.transientStatus.isVisible()) << name;
        // Only the height is compared this time. With the room taken from the spacing the roll may
        // shift, as long as it stays below the title row and the player stays above the notice.
        EXPECT_EQ (e.pianoRoll.getHeight(), roll.getHeight()) << name;
        EXPECT_LE (e.resultTitleRow.getBottom(), e.pianoRoll.getY()) << name;
        EXPECT_LE (e.transportBar.getBottom(), e.transientStatus.getY()) << name;
        keepRender (e, "band-wide-" + name + "-notice");
    }
}
