/*
 * Tests the wizard's row of steps and the veil over its selectors. stepperItems() turns a step and
 * the band flag into items, and StepperComponent paints these as badges, labels and connectors.
 * The paint tests do not ask the component where things are: badgePositions() works out the same
 * row from measured label widths, and single pixels are then compared at those places. A change to
 * the row's spacing therefore has to be made in that helper as well. The last test covers mouse
 * hits: the stepper lets them through, the veil holds them.
 */
#include "tests/support/UiTestKit.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/WizardStepper.h"

#include <gtest/gtest.h>

namespace
{
using qv::WizardStep;

// Both values are in the stepper's own pixels and are fractional, as label widths are; the tests
// round them where they pick a pixel.
struct Badge
{
    float x;     // left edge of the badge
    float label; // left edge of the label
};

/** Where each item's badge and label start, from the measured label widths. */
std::vector<Badge> badgePositions (const std::vector<qv::StepperItem>& items)
{
    const auto font = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
    std::vector<Badge> positions;
    auto x = 0.0f;

    for (const auto& item : items)
    {
        // A label starts 25 pixels after the left edge of its badge.
        positions.push_back ({ x, x + 25.0f });
        // Between two items lie 38 pixels: 8 of space, the 22 pixel connector and 8 more. The last
        // item has no connector, so nothing is added after it.
        x += 25.0f + cvn::textWidth (font, item.label) + (item.hasNext ? 38.0f : 0.0f);
    }

    return positions;
}
} // namespace

TEST (WizardStepper, ItemsFollowTheStepAndTheBand)
{
    struct Case
    {
        WizardStep step;
        bool band;
        std::vector<const char*> labels;
        // Index of the item expected to be current. Items before it count as done, those after it
        // as still to come.
        int current;
    };

    const std::vector<Case> cases {
        { WizardStep::audio, false, { "Audio", "Instrument", "Mode" }, 0 },
        { WizardStep::instrument, false, { "Audio", "Instrument", "Mode" }, 1 },
        { WizardStep::mode, false, { "Audio", "Instrument", "Mode" }, 2 },
        { WizardStep::audio, true, { "Audio", "Instrument" }, 0 },
        { WizardStep::instrument, true, { "Audio", "Instrument" }, 1 },
        { WizardStep::mode, true, { "Audio", "Instrument" }, 1 }, // the band has no mode step
    };

    for (const auto& c : cases)
    {
        const auto items = qv::stepperItems (c.step, c.band);
        // Stops here on a different count, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ (items.size(), c.labels.size());

        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto where = juce::String ((int) c.step) + (c.band ? " band, item " : ", item ") + juce::String ((int) i);
            EXPECT_EQ (items[i].label, c.labels[i]) << where;
            EXPECT_EQ (items[i].done, (int) i < c.current) << where;
            EXPECT_EQ (items[i].current, (int) i == c.current) << where;
            // Only the last item has no next one, and so no connector after it.
            EXPECT_EQ (items[i].hasNext, i + 1 < items.size()) << where;
        }
    }
}

TEST (WizardStepper, BadgesShowDoneCurrentAndLaterSteps)
{
    StepperComponent stepper;
    // The last step shows two done items and the current one in a single picture; the later items
    // need a second picture below.
    stepper.step = WizardStep::mode;
    stepper.setSize (400, 31); // centre row 15.5: the 1 px connector covers row 15 exactly

    const auto items = qv::stepperItems (WizardStep::mode, false);
    const auto at = badgePositions (items);
    const auto cy = 15;
    const auto image = qvtest::render (stepper);

    // Done: a mint disc at alpha 0x38 behind a mint tick.
    const auto doneDisc = qvtest::over (cvn::windowBg, cvn::mint.withAlpha ((juce::uint8) 0x38));
    for (int i : { 0, 1 })
    {
        // Three pixels in from the badge's edge is inside the disc but still left of the tick, so
        // the plain disc colour shows.
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, (int) at[(size_t) i].x + 3, cy), doneDisc, 3)) << i;
        EXPECT_GT (qvtest::countNear (image, { (int) at[(size_t) i].x + 3, cy - 6, 12, 12 }, cvn::mint, 40), 3)
            << "the tick of item " << i;
    }

    // Current: the brand disc with the white number 3.
    EXPECT_EQ (qvtest::pixel (image, (int) at[2].x + 4, cy), cvn::brandDark);
    EXPECT_GT (qvtest::countNear (image, { (int) at[2].x + 4, cy - 6, 10, 12 }, cvn::ctaText, 30), 3);

    // Connectors: 22 x 1 in borderSubtle, 8 px after each label.
    for (int i : { 0, 1 })
    {
        // Going back 30 pixels from the next badge, 8 of space and 22 of line, gives the
        // connector's start. Rounding up avoids a half-covered first column, and adding 11 reaches
        // its middle.
        const auto connectorX = (int) std::ceil (at[(size_t) i + 1].x - 30.0f);
        EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, connectorX + 11, cy), qvtest::over (cvn::windowBg, cvn::borderSubtle), 1))
            << i;
        // Two rows higher there must be background again, which keeps the connector a thin line.
        EXPECT_EQ (qvtest::pixel (image, connectorX + 11, cy - 2), cvn::windowBg) << i;
    }

    // Labels in full: the current one in textMain, the done ones in textSecondary.
    const auto modeLabel = juce::Rectangle<int> ((int) at[2].x, 4, 100, 24); // with its badge's white digit
    EXPECT_TRUE (qvtest::textPresent (image, modeLabel, cvn::textMain, 10, 16));

    // A later item: outlined disc, its number in textFaint, label in textFaint.
    stepper.step = WizardStep::audio;
    const auto first = qvtest::render (stepper);
    const auto later = badgePositions (qv::stepperItems (WizardStep::audio, false));
    EXPECT_EQ (qvtest::pixel (first, (int) later[0].x + 4, cy), cvn::brandDark);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (first, (int) later[1].x + 4, cy), cvn::windowBg, 1)) << "not filled";
    EXPECT_GT (qvtest::countNear (first, { (int) later[1].x, cy - 9, 18, 18 }, qvtest::over (cvn::windowBg, cvn::borderNormal), 6), 4)
        << "the ring";
    // This area covers both the number and the start of the label of the third item, as both are
    // drawn in textFaint.
    EXPECT_GT (qvtest::countNear (first, { (int) later[2].x, cy - 9, 100, 18 }, cvn::textFaint, 12), 10);
}

TEST (WizardStepper, TheBandRowHasTwoStepsAndAWideRowIsClippedNotShrunk)
{
    StepperComponent stepper;
    stepper.bandMode = true;
    stepper.step = WizardStep::instrument;
    stepper.setSize (400, 31);

    const auto image = qvtest::render (stepper);
    const auto at = badgePositions (qv::stepperItems (WizardStep::instrument, true));
    const auto labelFont = cvn::uiFont (12.0f, cvn::FontWeight::semiBold);
    // The right end of the whole row: the last label's start plus its measured width.
    const auto rowEnd = at[1].label + cvn::textWidth (labelFont, "Instrument");

    EXPECT_EQ (qvtest::pixel (image, (int) at[1].x + 4, 15), cvn::brandDark);
    EXPECT_TRUE (qvtest::inkBounds (image).getRight() <= (int) std::ceil (rowEnd) + 1) << "nothing after the last label";

    // "Instrument" keeps its whole width, so no label is shortened...
    const juce::Rectangle<int> labelBox ((int) at[1].label - 1, 0, 120, 31);
    EXPECT_NEAR (qvtest::inkBounds (image.getClippedImage (labelBox)).getWidth(), cvn::textWidth (labelFont, "Instrument"), 3.0f);

    // ...and a stepper narrower than its row shows the same row cut at its edge.
    const auto narrowWidth = (int) at[1].label + 30;
    const auto narrow = qvtest::render (stepper, narrowWidth, 31);
    auto differing = 0;

    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < narrowWidth; ++x)
            differing += narrow.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;

    // Every pixel must match the wide picture. Shrunken text, an ellipsis or a shifted row would
    // all show up as differences.
    EXPECT_EQ (differing, 0);
}

TEST (WizardStepper, ClicksPassThroughTheStepperAndStopAtTheVeil)
{
    juce::Component parent;
    juce::Component beneath;
    StepperComponent stepper;
    SelectorsVeilComponent veil;

    parent.setSize (300, 200);
    // JUCE finds nothing at a point in a component that is not visible, so without this line both
    // lookups below would return null.
    parent.setVisible (true);
    beneath.setBounds (0, 0, 300, 200);
    stepper.setBounds (0, 0, 300, 40);
    veil.setBounds (0, 100, 300, 100);
    // Children added later lie on top, so the stepper and the veil both cover the first child.
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (stepper);
    parent.addAndMakeVisible (veil);

    // (20, 20) is inside the stepper, which is in front, yet the component behind it is found.
    EXPECT_EQ (parent.getComponentAt (20, 20), &beneath);
    EXPECT_EQ (parent.getComponentAt (150, 150), &veil);

    const auto image = qvtest::render (veil);
    // Rendered alone, the veil is 300 x 100, so (150, 50) is its centre, away from the corners.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 150, 50), qvtest::over (cvn::windowBg, cvn::selectorsVeil), 1));
    EXPECT_EQ (qvtest::pixel (image, 0, 0), cvn::windowBg) << "rounded corners";
}
