/*
 * Shows a framed row of three equal tabs, one of which is marked as the current input mode. The
 * row's integer mode is the single record of the choice: the tabs hold no selected state and
 * compare their own mode with it on each paint. A click passes that field and the row's callback
 * to a shared helper. Writing the field directly repaints nothing by itself.
 */
#include "ui/InputModeRow.h"

#include "ui/CardLook.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

InputModeRowComponent::Tab::Tab (InputModeRowComponent& ownerRow, qv::InputMode tabMode, const juce::String& title)
    : juce::Button (title), owner (ownerRow), mode (tabMode)
{
    // The callback is looked up at click time, so it may be assigned after the tabs are built.
    onClick = [this] { qv::chooseValue (owner.mode, (int) mode, owner, owner.onModeChanged); };
}

void InputModeRowComponent::Tab::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // The half-pixel inset puts a one-pixel outline on whole pixels, and the clamps keep the size
    // from going negative.
    const auto frame = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f));
    const auto active = (int) mode == owner.mode;

    if (active)
        qv::fillAndOutline (g, frame, 9.0f, cvn::segmentActiveFill, cvn::segmentActiveBorder);
    else if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (cvn::fillGlass03);
        g.fillRoundedRectangle (frame, 9.0f);
    }

    const auto ink = active ? cvn::ctaText : cvn::textMono;
    const auto font = cvn::uiFont (14.0f, cvn::FontWeight::semiBold);
    const auto title = getButtonText();
    const auto titleWidth = cvn::textWidth (font, title);
    const auto youtube = mode == qv::InputMode::youtube;
    const auto iconSize = youtube ? 17.0f : 16.0f;
    // Centres icon, 8 px gap and title as one group. With W = 200, a 16 px icon and a 110 px
    // title, x0 = 100 - 67 = 33 and the title starts at 57.
    const auto x0 = W / 2.0f - (iconSize + 8.0f + titleWidth) / 2.0f;

    // The stroke scales with the icon: 1.7 * 17 / 24 and 1.8 * 16 / 24 both come to about 1.2 px,
    // so the tabs' lines look equally heavy.
    qv::drawIcon (g, { x0, H / 2.0f - iconSize / 2.0f, iconSize, iconSize }, iconBodyFor (mode), ink,
                  youtube ? 1.7f : 1.8f);

    g.setColour (ink);
    g.setFont (font);
    // Within the tab, so that a narrow tab cuts its title with an ellipsis.
    const auto titleArea = juce::Rectangle<float> (x0 + iconSize + 8.0f, 0.0f, titleWidth + 2.0f, H);
    g.drawText (title, titleArea.withRight (juce::jmin (titleArea.getRight(), W)), juce::Justification::centredLeft, true);
}

InputModeRowComponent::InputModeRowComponent()
{
    addAndMakeVisible (dropTab);
    addAndMakeVisible (captureTab);
    addAndMakeVisible (youtubeTab);
}

InputModeRowComponent::~InputModeRowComponent() = default;

juce::String InputModeRowComponent::iconBodyFor (qv::InputMode mode)
{
    switch (mode)
    {
        case qv::InputMode::capture:
            return R"svg(<circle cx="12" cy="12" r="8.5"/><circle cx="12" cy="12" r="3.2" fill="currentColor" stroke="none"/>)svg";
        case qv::InputMode::youtube:
            return R"svg(<rect x="2.2" y="5.6" width="19.6" height="12.8" rx="3.4"/>)svg"
                   R"svg(<path d="M10.4 9.6L15.2 12L10.4 14.4Z" fill="currentColor" stroke="none"/>)svg";
        // Shares the default branch, so a value outside the enumerators also gets this icon.
        case qv::InputMode::drop:
        default:
            return R"svg(<path d="M12 15V3M7.5 7.5L12 3L16.5 7.5"/>)svg"
                   R"svg(<path d="M4 15V18.5A2.5 2.5 0 0 0 6.5 21H17.5A2.5 2.5 0 0 0 20 18.5V15"/>)svg";
    }
}

void InputModeRowComponent::paint (juce::Graphics& g)
{
    // Ends about 8 px above the component's bottom edge; the tabs, 18 px shorter than the
    // component, keep a 5 px margin inside it.
    const auto frame = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                               juce::jmax (0.0f, (float) getHeight() - 9.0f));
    qv::fillAndOutline (g, frame, 13.0f, cvn::headerBottom, cvn::borderSubtle);
}

void InputModeRowComponent::resized()
{
    const auto inner = getWidth() <= 10 ? 0 : getWidth() - 10;
    const auto tabHeight = getHeight() < 19 ? 0 : getHeight() - 18;
    const auto tabWidth = (inner - 12) / 3;
    auto rest = inner;
    auto x = 5;

    // Advances the shared x and rest, so the calls below must run from left to right.
    const auto place = [&] (Tab& tab, int width)
    {
        tab.setBounds (x, 5, width, tabHeight);
        x += width;
        rest -= width;
    };
    const auto skipGap = [&]
    {
        const auto gap = juce::jmin (rest, 6);
        x += gap;
        rest -= gap;
    };

    place (dropTab, juce::jmax (0, juce::jmin (inner, tabWidth)));
    skipGap();
    place (captureTab, juce::jmax (0, juce::jmin (rest, tabWidth)));
    skipGap();
    // Takes what is left, including the division's remainder. At width 402, inner is 392, the
    // first two tabs get 126 and this one 128, ending at 397. In a very narrow row the widths fall
    // to 0.
    place (youtubeTab, rest);
}
