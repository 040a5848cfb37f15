/*
 * Draws a rounded pill holding a status dot, a leading number, the words after it and an optional
 * scope badge, along with a plain text link button. Sizing, tooltip and painting each build a
 * fresh PillContent from the pill's text and planScope, so nothing is cached between calls. The
 * widths it measures settle how wide the pill asks to be, whether the tooltip has anything to say
 * and how much of the badge is painted. Painting goes by the component's actual size, not by an
 * earlier sizing answer, so the gaps and margins must stay in step between the two.
 */
#include "ui/CreditsPill.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
// These fonts serve both measuring and painting; a size changed in only one of the two would cut
// or misplace the text.
juce::Font numberFont() { return cvn::monoFont (14.0f, cvn::FontWeight::semiBold); }
juce::Font restFont() { return cvn::uiFont (13.0f, cvn::FontWeight::regular); }
juce::Font scopeFont() { return cvn::uiFont (11.0f, cvn::FontWeight::semiBold); }

/** The pill's content, measured once for both the width and the painting. */
struct PillContent
{
    explicit PillContent (const CreditsPill& pill)
    {
        // Splits at the first blank only: "120 credits left" gives "120" and "credits left".
        // Without a blank the whole text counts as the number.
        const auto blank = pill.text.indexOfChar (' ');
        number = blank < 0 ? pill.text : pill.text.substring (0, blank);
        rest = blank < 0 ? juce::String() : pill.text.substring (blank + 1);
        scope = pill.planScope;
        numberWidth = cvn::textWidth (numberFont(), number);
        restWidth = rest.isEmpty() ? 0.0f : cvn::textWidth (restFont(), rest);
        scopeWidth = scope.isEmpty() ? 0.0f : cvn::textWidth (scopeFont(), scope);
    }

    float width() const
    {
        auto w = widthWithoutScope();

        // 8 for the gap before the badge and 16 for the padding inside it.
        if (scope.isNotEmpty())
            w += scopeWidth + 8.0f + 16.0f;

        return w;
    }

    float widthWithoutScope() const
    {
        // The 16 covers the 8 wide dot and the gap up to the number.
        auto w = numberWidth + 16.0f;

        if (rest.isNotEmpty())
            w += restWidth + 6.0f;

        return w;
    }

    juce::String number, rest, scope;
    float numberWidth = 0, restWidth = 0, scopeWidth = 0;
};
} // namespace

// A scope badge narrower than this would show hardly a letter; it is left out instead.
constexpr float smallestScopeBadge = 40.0f;

// The pill's own margins around its content.
constexpr float pillMargins = 24.0f;

float CreditsPill::contentWidth() const { return PillContent (*this).width(); }

float CreditsPill::minimumContentWidth() const { return PillContent (*this).widthWithoutScope(); }

// Gives the full width when it fits, otherwise gives up scope badge width first. The number and
// the words are never shortened here, so the result can exceed the available width.
int CreditsPill::widthWithin (int available) const
{
    const PillContent content (*this);
    // Rounded up so that the whole pixel width is never below the measured content; 88 is the
    // floor for the content before margins.
    const auto natural = juce::jmax ((int) std::ceil (content.width()), 88) + (int) pillMargins;

    if (natural <= available)
        return natural;

    const auto withoutScope = (int) std::ceil (content.widthWithoutScope());
    const auto smallest = juce::jmax (withoutScope, 88) + (int) pillMargins;
    // With 100 for the content without scope and 60 for the scope text, the natural width is 208
    // and this limit is 172. An available 180 is then taken whole, while 150 drops the badge and
    // gives 124.
    const auto withCutScope = withoutScope + 8 + (int) smallestScopeBadge + (int) pillMargins;
    return content.scope.isNotEmpty() && available >= withCutScope ? juce::jmax (available, smallest) : smallest;
}

juce::String CreditsPill::getTooltip()
{
    const PillContent content (*this);

    // The tooltip stays empty when there is no scope or the pill has room for its whole content.
    if (content.scope.isEmpty() || (float) getWidth() >= content.width() + pillMargins)
        return {};

    return text + juce::String::fromUTF8 (u8" \u00b7 ") + planScope;
}

void CreditsPill::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Inset by half a pixel so the one pixel outline falls inside the bounds; the clamps keep a
    // zero-sized component from giving negative sizes.
    const juce::Rectangle<float> frame (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const auto radius = juce::jmax (0.0f, (h - 1.0f) / 2.0f);
    const auto cy = h / 2.0f;

    g.setGradientFill (juce::ColourGradient::vertical (cvn::brandDark.withAlpha ((juce::uint8) 0x66), 0.5f,
                                                       cvn::brandDark.withAlpha ((juce::uint8) 0x38), h - 0.5f));
    g.fillRoundedRectangle (frame, radius);
    g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0x59));
    g.drawRoundedRectangle (frame, radius, 1.0f);

    // Centred when it fits; otherwise the scope badge is cut to what is left, or left out.
    const PillContent content (*this);
    const auto room = w - pillMargins;
    const auto badgeShown =
        content.scope.isNotEmpty() && room >= content.widthWithoutScope() + 8.0f + smallestScopeBadge;
    const auto shownWidth = badgeShown ? juce::jmin (content.width(), room) : content.widthWithoutScope();
    // Never starts left of the margin, so content that is too wide runs over on the right and the
    // dot and number stay visible.
    const auto x0 = juce::jmax (w / 2.0f - shownWidth / 2.0f, pillMargins / 2.0f);

    // Compares text, not a value: only exactly "0" turns the dot amber, and an empty number still
    // shows mint.
    const auto status = content.number == "0" ? cvn::warnAmber : cvn::mint;
    g.setColour (status.withAlpha ((juce::uint8) 0x4C));
    g.fillEllipse (x0 - 3.0f, cy - 7.0f, 14.0f, 14.0f);
    g.setColour (status);
    g.fillEllipse (x0, cy - 4.0f, 8.0f, 8.0f);

    const auto numberX = x0 + 16.0f;
    g.setColour (cvn::textMain);
    g.setFont (numberFont());
    // The box is 2 wider than measured, which leaves slack before drawText would shorten the text
    // with an ellipsis.
    g.drawText (content.number, juce::Rectangle<float> (numberX, 0.5f, content.numberWidth + 2.0f, h - 1.0f),
                juce::Justification::centredLeft, true);

    const auto restX = numberX + content.numberWidth + 6.0f;
    g.setColour (cvn::textSecondary);
    g.setFont (restFont());
    g.drawText (content.rest, juce::Rectangle<float> (restX, 0.5f, content.restWidth + 2.0f, h - 1.0f),
                juce::Justification::centredLeft, true);

    if (badgeShown)
    {
        const auto badgeX = restX + content.restWidth + 8.0f;
        // Ends the badge at the right margin. In a pill 180 wide with the widths 100 and 60 from
        // above, the badge starts at 120 and gets 48 instead of 76, and its text is shortened to
        // fit.
        const auto badgeWidth = juce::jmin (content.scopeWidth + 16.0f, w - pillMargins / 2.0f - badgeX);
        const juce::Rectangle<float> badge (badgeX, cy - 9.0f, badgeWidth, 18.0f);
        g.setColour (cvn::planBadgeFill);
        g.fillRoundedRectangle (badge, 9.0f);
        g.setColour (cvn::planBadgeBorder);
        g.drawRoundedRectangle (badge, 9.0f, 1.0f);
        g.setColour (cvn::lockNoteText);
        g.setFont (scopeFont());
        g.drawText (content.scope, badge, juce::Justification::centred, true);
    }
}

//==============================================================================
UpgradeLinkComponent::UpgradeLinkComponent()
    : juce::Button ("Upgrade")
{
    setButtonText ("Upgrade");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Title and description are what assistive technology reads; neither is painted.
    setTitle ("Upgrade");
    setDescription ("Open the upgrade page");
}

// Hover and press share one brighter colour, and with no background drawn the button looks like a
// link.
void UpgradeLinkComponent::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (highlighted || down ? cvn::accent.brighter (0.35f) : cvn::accent);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::medium));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}
