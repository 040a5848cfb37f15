/*
 * Drives the panel for choosing an instrument and a mode, and checks which rows it shows, where
 * they lie, what they say and when it reports a change. Tests write the panel's fields through
 * restore or click its controls, then compare visibility, bounds, options or rendered pixels. A
 * choice made in the list first corrects the mode and the visible rows, and only then leaves
 * through a single onChange. The last two tests use the mode segment on its own, without a panel
 * around it.
 */
#include "core/Instruments.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/ConfigPanel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
// Row numbers in the instrument list, as written to picker.selected. Only the rows used by the
// tests are named, which is why 3 is absent.
constexpr int band = 0, piano = 1, guitar = 2, drums = 4, violin = 5;

/** Restores a panel the way the editor does: row, mode box, mode, section, coverage, rules. */
void restore (ConfigPanelComponent& panel, int row, int mode, int section, const juce::StringArray& uncovered = {})
{
    panel.picker.selected = row;
    // Takes no argument, so the selected row has to be set before it. The mode is written
    // afterwards, so the rebuild cannot replace the restored value.
    panel.rebuildModeBox();
    panel.modeSegment.mode = mode;
    panel.section = section;
    // Mode and section are bare assignments, so this last call has to bring visibility and layout
    // up to date with them. The true says that coverage is known, even when the list is empty.
    panel.setUncoveredApps (uncovered, true);
}

/** Opens the instrument list and clicks a row of it. */
void chooseInList (ConfigPanelComponent& panel, int row)
{
    if (! panel.picker.isListOpen())
        qvtest::click (panel.picker);

    // A fatal assertion in a helper leaves only the helper, and the calling test goes on. Here it
    // keeps the next click from reaching into a list that is not open.
    ASSERT_TRUE (panel.picker.isListOpen());
    qvtest::click (*panel.picker.overlay->rows[row]);
}
} // namespace

TEST (ConfigPanel, VisibilityAndPreferredHeightFollowInstrumentModeAndSection)
{
    struct Case
    {
        int row, mode, section;
        juce::StringArray uncovered;
        bool picker, segment, guitarRow, arrangementRow, lockNote;
        int height;
    };

    // Section 0 shows picker and segment, 1 the picker alone, 2 the segment alone; band has no
    // segment in any of them. The guitar row needs guitar and a visible picker, the arrangement
    // row needs mode 2 and a visible segment, and the lock note needs an uncovered instrument and
    // a visible picker. A guitar or arrangement row adds 32 to the height (180 to 212, 292 to
    // 324), the lock note 46 (136 to 182, 154 to 200).
    const Case cases[] = {
        { piano, 0, 0, {}, true, true, false, false, false, 180 },
        { guitar, 0, 0, {}, true, true, true, false, false, 212 },
        { band, 0, 0, {}, true, false, false, false, false, 136 },
        { band, 0, 0, { "bandzeph" }, true, false, false, false, true, 182 },
        { piano, 0, 1, {}, true, false, false, false, false, 122 },
        { guitar, 0, 1, { "guitarzeph" }, true, false, true, false, true, 200 },
        { piano, 0, 2, {}, false, true, false, false, false, 292 },
        { piano, 1, 2, {}, false, true, false, false, false, 292 },
        { piano, 2, 2, {}, false, true, false, true, false, 324 },
        { guitar, 2, 2, { "guitarzeph" }, false, true, false, true, false, 324 },
        { guitar, 2, 1, {}, true, false, true, false, false, 154 },
        { band, 0, 2, { "bandzeph" }, false, false, false, false, false, 52 },
    };

    for (const auto& c : cases)
    {
        // A new panel for each case, so no state carries over from the one before.
        ConfigPanelComponent panel;
        panel.setSize (480, 400);
        restore (panel, c.row, c.mode, c.section, c.uncovered);
        const auto where = "row " + juce::String (c.row) + ", mode " + juce::String (c.mode) + ", section "
                         + juce::String (c.section);

        EXPECT_EQ (panel.picker.isVisible(), c.picker) << where;
        EXPECT_EQ (panel.instrumentTitle.isVisible(), c.picker) << where;
        EXPECT_EQ (panel.modeSegment.isVisible(), c.segment) << where;
        EXPECT_EQ (panel.modeTitle.isVisible(), c.segment) << where;
        EXPECT_EQ (panel.acousticButton.isVisible(), c.guitarRow) << where;
        EXPECT_EQ (panel.guitarTypeLabel.isVisible(), c.guitarRow) << where;
        EXPECT_EQ (panel.fullButton.isVisible(), c.arrangementRow) << where;
        EXPECT_EQ (panel.arrangementLabel.isVisible(), c.arrangementRow) << where;
        EXPECT_EQ (panel.lockNote.isVisible(), c.lockNote) << where;
        EXPECT_EQ (panel.getPreferredHeight(), c.height) << where;
    }
}

TEST (ConfigPanel, DescriptionsAndLockNotes)
{
    // Decodes the dashes and curly apostrophes in the expected texts, which lie outside ASCII.
    const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    // Band gets the whole-mix text even for mode 2, which means arrangement for the piano below.
    EXPECT_EQ (ConfigPanelComponent::descriptionFor ("bandzeph", 2),
               u8 (u8"The whole mix gets transcribed — one MIDI track per detected instrument"));
    EXPECT_EQ (ConfigPanelComponent::descriptionFor ("pianozeph", 0),
               u8 (u8"Audio is only this instrument — most accurate, note-for-note. E.g. a solo piano take."));
    EXPECT_EQ (ConfigPanelComponent::descriptionFor ("pianozeph", 1),
               u8 (u8"This instrument is inside a mix — we isolate then transcribe it. E.g. guitar from a full band."));
    EXPECT_EQ (ConfigPanelComponent::descriptionFor ("pianozeph", 2),
               u8 (u8"The instrument isn’t in the audio — we adapt the melody to it. E.g. a vocal turned into violin."));

    // The lists name what a plan does not cover, so the two instruments left out of this one are
    // the covered ones. The note shows them by label: singzeph appears as Vocals.
    juce::StringArray allButPianoAndVocals;
    juce::StringArray all;

    for (const auto& row : qv::kInstruments)
    {
        all.add (row.appName);

        if (juce::String (row.appName) != "pianozeph" && juce::String (row.appName) != "singzeph")
            allButPianoAndVocals.add (row.appName);
    }

    ConfigPanelComponent panel;
    panel.setSize (480, 300);
    restore (panel, violin, 0, 0, allButPianoAndVocals);
    EXPECT_EQ (panel.lockNote.getText(), u8 (u8"Your plan covers Piano, Vocals. Previews stay free on every instrument — "
                                             u8"a full violin transcription needs an upgrade."));

    // With every instrument uncovered there is nothing to list, so the sentence about what the
    // plan covers drops out.
    restore (panel, band, 0, 0, all);
    EXPECT_EQ (panel.lockNote.getText(), u8 (u8"Previews stay free on every instrument — a full band "
                                             u8"(multi-instrument) transcription needs an upgrade."));
    EXPECT_EQ (panel.modeDescription, ConfigPanelComponent::descriptionFor ("bandzeph", 0));

    // Coverage not reported: no lock, even for a list that names the instrument.
    panel.setUncoveredApps (all, false);
    EXPECT_FALSE (panel.lockNote.isVisible());
    // The names are dropped as well, so the picker does not hold on to a list that was never
    // confirmed.
    EXPECT_TRUE (panel.picker.uncoveredApps.isEmpty());
}

TEST (ConfigPanel, LockNoteNamesEveryInstrumentOnceWithoutADoubledWord)
{
    // Nothing covered, so the note is the one sentence about the picked instrument.
    const std::pair<const char*, const char*> cases[] = {
        {"bandzeph", "a full band (multi-instrument) transcription"},
        {"pianozeph", "a full piano transcription"},
        {"guitarzeph", "a full guitar transcription"},
        {"basszeph", "a full bass transcription"},
        {"drumzeph", "a full drums transcription"},
        {"violinzeph", "a full violin transcription"},
        {"saxzeph", "a full saxophone transcription"},
        {"singzeph", "a full vocals transcription"},
        {"flutezeph", "a full flute transcription"},
        {"trumpetzeph", "a full trumpet transcription"},
        {"organzeph", "a full organ transcription"},
    };
    // Compares the counts at compile time, so an instrument added without a phrase here stops the
    // build.
    static_assert (std::size (cases) == qv::kInstruments.size());

    juce::StringArray all;

    for (const auto& row : qv::kInstruments)
        all.add (row.appName);

    for (const auto& [app, phrase] : cases)
    {
        const auto note = ConfigPanelComponent::lockNoteFor (app, all);
        EXPECT_EQ (note, juce::String::fromUTF8 (u8"Previews stay free on every instrument — ") + phrase +
                             " needs an upgrade.")
            << app;

        // Lower case lets a pair such as "Band band" count as a repeat. Splitting at spaces leaves
        // punctuation on the words, so "(multi-instrument)" stays one word.
        juce::StringArray words;
        words.addTokens (note.toLowerCase(), " ", {});

        for (int i = 1; i < words.size(); ++i)
            EXPECT_NE (words[i], words[i - 1]) << app << ": " << note;
    }
}

TEST (ConfigPanel, ChoosingAnInstrumentFallsBackToAModeItOffers)
{
    qvtest::TempHome home;
    juce::Component host;
    host.setSize (560, 540);
    qvtest::showOnDesktop (host);

    // Declared after host, so the panel is destroyed while its parent and overlay host still
    // exist.
    ConfigPanelComponent panel;
    host.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 520, 240);
    panel.picker.overlayHost = &host;
    restore (panel, piano, 2, 0);
    ASSERT_TRUE (panel.fullButton.isVisible());

    int changes = 0;
    qv::ConversionOptions seen;
    panel.onChange = [&]
    {
        ++changes;
        // Read inside the callback, to show that instrument and mode are already settled when the
        // change is reported.
        seen = panel.getOptions();
    };

    // Drums offers no arrangement, so mode 2 falls back to solo. Instrument and mode both change,
    // yet the panel reports once.
    chooseInList (panel, drums);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (seen.appName, "drumzeph");
    EXPECT_EQ (seen.mode, qv::Mode::solo);
    EXPECT_FALSE (panel.modeSegment.arrangementCell.isVisible());
    EXPECT_TRUE (panel.modeSegment.extractionCell.isVisible());
    EXPECT_FALSE (panel.fullButton.isVisible());
    EXPECT_FALSE (panel.picker.isListOpen());

    // Written past the controls, so it reports nothing; it puts the segment in extraction, which
    // band does not offer.
    panel.modeSegment.mode = 1;
    chooseInList (panel, band);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (panel.modeSegment.mode, 0);
    EXPECT_FALSE (panel.modeSegment.extractionCell.isVisible());

    // The row already chosen closes the list and changes nothing.
    chooseInList (panel, band);
    EXPECT_EQ (changes, 2);
    EXPECT_FALSE (panel.picker.isListOpen());

    // A hidden panel never leaves its list open, and showing it again does not reopen it.
    qvtest::click (panel.picker);
    ASSERT_TRUE (panel.picker.isListOpen());
    panel.setVisible (false);
    EXPECT_FALSE (panel.picker.isListOpen());
    // Closing keeps the overlay object, so a null check on it does not tell whether the list is
    // open; isListOpen does.
    EXPECT_NE (panel.picker.overlay, nullptr);
    panel.setVisible (true);
    EXPECT_FALSE (panel.picker.isListOpen());
    host.removeFromDesktop();
}

TEST (ConfigPanel, ARadioToggleClickIsOneChange)
{
    ConfigPanelComponent panel;
    panel.setSize (480, 300);
    restore (panel, guitar, 2, 0);

    int changes = 0;
    juce::StringArray guitarTypes;
    panel.onChange = [&]
    {
        ++changes;
        guitarTypes.add (panel.getOptions().guitarType);
    };

    // Turning one radio button on turns its partner off, so two buttons change state, but only one
    // report may come out of it.
    qvtest::click (panel.electricButton);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (guitarTypes, juce::StringArray ("electric"));
    EXPECT_FALSE (panel.acousticButton.getToggleState());

    qvtest::click (panel.electricButton); // already on
    EXPECT_EQ (changes, 1);

    qvtest::click (panel.simplifiedButton);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (panel.getOptions().arrangedDifficulty, "simplified");

    // The editor's own restore does not report, and the next user click is still one change.
    panel.acousticButton.setToggleState (true, juce::dontSendNotification);
    // The toggle was moved without a notification and the rules are run by hand; neither step may
    // reach onChange.
    panel.applyRules();
    EXPECT_EQ (changes, 2);
    // Electric went off when acoustic was set, so this click is a real change again.
    qvtest::click (panel.electricButton);
    EXPECT_EQ (changes, 3);

    // Hidden rows still report their choice.
    restore (panel, piano, 0, 0);
    EXPECT_FALSE (panel.electricButton.isVisible());
    EXPECT_EQ (panel.getOptions().guitarType, "electric");
    EXPECT_EQ (panel.getOptions().appName, "pianozeph");
}

TEST (ConfigPanel, LayoutPlacesRowsAndCards)
{
    ConfigPanelComponent panel;
    panel.setSize (400, 300);
    restore (panel, band, 0, 0);
    // The picker ends at 22 + 52 = 74 and the band card starts 10 below, at 84. The card ends at
    // 128, and 8 more make the preferred height of 136 in the table above.
    EXPECT_EQ (panel.picker.getBounds(), juce::Rectangle<int> (0, 22, 400, 52));
    EXPECT_EQ (panel.bandCard, juce::Rectangle<int> (0, 84, 400, 44));
    EXPECT_EQ (panel.bandDotArea, juce::Rectangle<int> (18, 93, 6, 6));
    // Band has no mode step, so the second badge gets no area.
    EXPECT_TRUE (panel.stepBadge2.isEmpty());

    restore (panel, guitar, 2, 0, { "guitarzeph" });
    // The card starts 6 below the picker, at 80; its height of 40 and that gap are the 46 a lock
    // note adds. The icon takes x 12 to 32, and the text runs from there to 386, 14 short of the
    // edge.
    EXPECT_EQ (panel.lockCard, juce::Rectangle<int> (0, 80, 400, 40));
    EXPECT_EQ (panel.lockIconArea, juce::Rectangle<int> (12, 80, 20, 40));
    EXPECT_EQ (panel.lockNote.getBounds(), juce::Rectangle<int> (32, 80, 354, 40));

    restore (panel, guitar, 2, 0);
    // The segment ends at 172. Rows of 26 with a gap of 6 follow in steps of 32, at 178 and 210.
    // Across, a label of 86, a button of 92 and a gap of 6 put the second button at 184.
    EXPECT_EQ (panel.modeSegment.getBounds(), juce::Rectangle<int> (0, 106, 400, 66));
    EXPECT_EQ (panel.guitarTypeLabel.getBounds(), juce::Rectangle<int> (0, 178, 86, 26));
    EXPECT_EQ (panel.acousticButton.getBounds(), juce::Rectangle<int> (86, 178, 92, 26));
    EXPECT_EQ (panel.electricButton.getBounds(), juce::Rectangle<int> (184, 178, 92, 26));
    EXPECT_EQ (panel.simplifiedButton.getBounds(), juce::Rectangle<int> (86, 210, 92, 26));
    EXPECT_EQ (panel.fullButton.getBounds(), juce::Rectangle<int> (184, 210, 92, 26));

    restore (panel, piano, 0, 2);
    EXPECT_EQ (panel.modeSegment.getHeight(), 232);
    // Section 2 hides the picker, so here it is the first badge that goes.
    EXPECT_TRUE (panel.stepBadge1.isEmpty());

    // Too narrow for the headings: they get no width, the badges still draw.
    panel.setSize (20, 300);
    restore (panel, piano, 0, 0);
    EXPECT_EQ (panel.instrumentTitle.getWidth(), 0);
    EXPECT_EQ (panel.stepBadge1.getWidth(), 18);

    // A bar of two cells: inner width 290 shared as 141 and 142.
    ConfigPanelComponent::ModeSegmentComponent segment;
    segment.arrangementCell.setVisible (false);
    segment.setSize (300, 66);
    // 290 less a gap of 7 leaves 283, which is odd, so the first cell gets 141 and the last 142.
    // The second cell starts at 5 + 141 + 7 = 153 and ends at 295, 5 short of the edge.
    EXPECT_EQ (segment.soloCell.getBounds(), juce::Rectangle<int> (5, 5, 141, 56));
    EXPECT_EQ (segment.extractionCell.getBounds(), juce::Rectangle<int> (153, 5, 142, 56));
}

TEST (ConfigPanel, BandCardAndLockCardLook)
{
    ConfigPanelComponent panel;
    panel.setSize (400, 200);
    restore (panel, band, 0, 0);
    auto image = qvtest::render (panel);
    // The centre of bandDotArea: 18 + 3 and 93 + 3.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 21, 96), cvn::mint));
    // Smoothed text has few pixels of the pure colour, so a tolerance and a minimum count replace
    // an exact match. The area starts at x 28, to the right of the dot, which ends at 24.
    EXPECT_GT (qvtest::countNear (image, { 28, 90, 372, 32 }, cvn::textSecondary, 30), 30);

    restore (panel, guitar, 0, 0, { "guitarzeph" });
    image = qvtest::render (panel);
    EXPECT_GT (qvtest::countNear (image, panel.lockIconArea, cvn::warnAmber, 40), 10);
    EXPECT_GT (qvtest::countNear (image, panel.lockNote.getBounds(), cvn::lockNoteText, 30), 30);
}

TEST (ModeSegment, PhrasesAndCellClicks)
{
    using Segment = ConfigPanelComponent::ModeSegmentComponent;
    EXPECT_EQ (Segment::phraseFor (qv::Mode::arrangement, "Violin"), "My audio has no violin");
    EXPECT_EQ (Segment::phraseFor (qv::Mode::extraction, "Saxophone"), "My audio is a mix with saxophone");
    // An empty label falls back to the word "instrument"; a given label is put in lower case
    // inside the sentence.
    EXPECT_EQ (Segment::phraseFor (qv::Mode::solo, ""), "My audio is instrument alone");
    EXPECT_EQ (Segment::cardDescriptionFor (qv::Mode::solo, ""), "A solo instrument recording, nothing else playing.");
    EXPECT_EQ (Segment::cardDescriptionFor (qv::Mode::arrangement, "Violin"),
               "We take the song's main melody and adapt it for violin.");

    Segment segment;
    segment.setSize (400, 66);
    int changes = 0;
    segment.onChange = [&] { ++changes; };

    // Solo is already the mode of a new segment, so clicking it must stay silent.
    qvtest::click (segment.soloCell);
    EXPECT_EQ (changes, 0);
    qvtest::click (segment.arrangementCell);
    EXPECT_EQ (changes, 1);
    // Cells map to mode numbers: 0 is solo, 1 extraction and 2 arrangement.
    EXPECT_EQ (segment.mode, 2);
}

TEST (ModeSegment, ActiveCellLooks)
{
    ConfigPanelComponent::ModeSegmentComponent segment;
    segment.instrumentLabel = "Piano";
    segment.appName = "pianozeph";
    segment.mode = 1;
    segment.setSize (420, 66);

    auto image = qvtest::render (segment);
    const auto activeFill = qvtest::over (cvn::headerBottom, cvn::segmentActiveFill);
    const auto extraction = segment.extractionCell.getBounds();
    // Sampled 4 pixels inside the left edge at mid height, to meet the fill rather than text. The
    // expected colour is the fill blended over the segment's background.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, extraction.getX() + 4, extraction.getCentreY()), activeFill, 4));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, segment.soloCell.getX() + 4, extraction.getCentreY()),
                                 cvn::headerBottom, 2));

    // Cards: the active one carries the filled radio mark, the others an empty ring.
    segment.cardLayout = true;
    // The new size has to come after cardLayout, a bare assignment: the change of height from 66
    // to 232 is what triggers a layout that uses it.
    segment.setSize (420, 232);
    image = qvtest::render (segment);
    // The mark's centre lies 14 + 11 = 25 pixels left of the cell's right edge, halfway down.
    const auto radioCentreOf = [] (juce::Component& cell)
    { return cell.getBounds().getTopRight() + juce::Point<int> (-14 - 11, cell.getHeight() / 2); };
    const auto active = radioCentreOf (segment.extractionCell);
    const auto inactive = radioCentreOf (segment.soloCell);
    EXPECT_GT (qvtest::countNear (image, juce::Rectangle<int> (20, 20).withCentre (active), cvn::ctaText, 60), 20);
    // The box is half as wide as the one above, so it samples the middle of the ring; a ctaText
    // pixel there would mean a filled mark.
    EXPECT_EQ (qvtest::countNear (image, juce::Rectangle<int> (10, 10).withCentre (inactive), cvn::ctaText, 60), 0);
}
