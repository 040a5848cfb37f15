/*
 * Holds the interface's colours as constants, together with the table of badge gradients and the
 * lookup that turns an app id into a row of it. Values are written 0xAARRGGBB, alpha first, so the
 * ones that do not start with FF let what lies beneath show through. Drawing code takes the plain
 * constants directly; for a badge it calls instrumentGradientFor and then toGradient on the row,
 * giving the two end points. The constants are inline, so the files that include this header share
 * one object for each name.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The interface's colours. Names that share a value (popupBg and progressRail, textSoft and
    rollLockText, stepBadgeText and previewBadgeText, fillGlass03 and rollGridH) stay separate
    constants: they mean different things and may drift apart. */
namespace cvn
{
inline const juce::Colour windowBg            { 0xFF0F111B };
inline const juce::Colour headerTop           { 0xFF161829 };
inline const juce::Colour headerBottom        { 0xFF12131F };
inline const juce::Colour surface             { 0xFF171927 };
inline const juce::Colour surfaceHover        { 0xFF1B1E30 };
inline const juce::Colour popupBg             { 0xFF191B2B };
inline const juce::Colour rollBg              { 0xFF0E0F18 };
inline const juce::Colour radialCentre        { 0xFF1C1F33 };
inline const juce::Colour radialMid           { 0xFF0C0D16 };
inline const juce::Colour radialEdge          { 0xFF08090F };
// infoCardFill, entryCardFill and brandShadowColour repeat this RGB at lower alpha as literals, so
// a change here does not reach them.
inline const juce::Colour brandDark           { 0xFF474C75 };
inline const juce::Colour brandLight          { 0xFF5A60A3 };
// The same RGB returns with alpha in borderHover, dashedBorder, infoCardBorder and
// previewBadgeFill; change them together to keep one hue.
inline const juce::Colour indigo              { 0xFF8187C4 };
// White at 15/255, about 6 %. The next two steps are 9 % and 12 %, so a border is lighter than
// whatever dark surface it is drawn on.
inline const juce::Colour borderSubtle        { 0x0FFFFFFF };
inline const juce::Colour borderNormal        { 0x17FFFFFF };
inline const juce::Colour borderStrong        { 0x1FFFFFFF };
inline const juce::Colour borderHover         { 0x808187C4 };
inline const juce::Colour dashedBorder        { 0x668187C4 };
inline const juce::Colour fillGlass03         { 0x08FFFFFF };
inline const juce::Colour fillGlass07         { 0x12FFFFFF };
inline const juce::Colour borderHandle        { 0x24FFFFFF };
inline const juce::Colour textMain            { 0xFFEEF0F6 };
inline const juce::Colour textSecondary       { 0xFFC3C7E0 };
inline const juce::Colour textFaint           { 0xFF7F83A3 };
inline const juce::Colour textMono            { 0xFFA7ABC4 };
// stepBadgeFill and guideBorder are this RGB at 28 % and 22 %.
inline const juce::Colour iconMuted           { 0xFF8388AD };
inline const juce::Colour ctaText             { 0xFFFFFFFF };
// segmentActiveFill and segmentActiveBorder are this colour at 18 % and 33 %. It is also entry 2
// of notePalette, the start of the piano gradient and the middle of the band one.
inline const juce::Colour accent              { 0xFF7B6CFF };
inline const juce::Colour mint                { 0xFF7DD6B0 };
inline const juce::Colour mintText            { 0xFF9FB9AC };
inline const juce::Colour errorText           { 0xFFE5836B };
inline const juce::Colour segmentActiveFill   { 0x2E7B6CFF };
inline const juce::Colour segmentActiveBorder { 0x557B6CFF };
inline const juce::Colour stepBadgeFill       { 0x478388AD };
inline const juce::Colour stepBadgeText       { 0xFFC9C3FF };
inline const juce::Colour guideBorder         { 0x388388AD };
inline const juce::Colour infoCardFill        { 0x26474C75 };
inline const juce::Colour infoCardBorder      { 0x408187C4 };
// lockNoteFill, lockNoteBorder, planBadgeFill and planBadgeBorder are tints of this amber, again
// written out as literals.
inline const juce::Colour warnAmber           { 0xFFFFB04A };
inline const juce::Colour lockNoteFill        { 0x14FFB04A };
inline const juce::Colour lockNoteBorder      { 0x38FFB04A };
inline const juce::Colour lockNoteText        { 0xFFE8C79A };
inline const juce::Colour planBadgeFill       { 0x29FFB04A };
inline const juce::Colour planBadgeBorder     { 0x47FFB04A };
inline const juce::Colour entryCardFill       { 0x0F474C75 };
inline const juce::Colour recRed              { 0xFFFF6B6B };
inline const juce::Colour waveBar             { 0xFF9298D6 };
inline const juce::Colour footerHint          { 0xFF5C6082 };
inline const juce::Colour rollCardBorder      { 0x14FFFFFF };
inline const juce::Colour rollGridH           { 0x08FFFFFF };
inline const juce::Colour rollGridV           { 0x06FFFFFF };
// The piano roll's veil replaces this alpha with three values of its own, so there only the RGB
// part counts.
inline const juce::Colour rollLockDark        { 0xD1090A10 };
inline const juce::Colour rollLockLight       { 0xD1141622 };
inline const juce::Colour rollLockText        { 0xFFDFE1F0 };
// windowBg at 55 %: what lies under it fades towards the window colour instead of turning black.
inline const juce::Colour selectorsVeil       { 0x8C0F111B };
inline const juce::Colour progressRail        { 0xFF191B2B };
inline const juce::Colour textSoft            { 0xFFDFE1F0 };
inline const juce::Colour textSub             { 0xFF9AA0C4 };
inline const juce::Colour mintInk             { 0xFF0D1A14 };
inline const juce::Colour previewBadgeFill    { 0x4D8187C4 };
inline const juce::Colour previewBadgeText    { 0xFFC9C3FF };
inline const juce::Colour formatPillMint      { 0xFF8FE3B8 };
inline const juce::Colour spinnerArc          { 0xFFA7ABFA };
inline const juce::Colour scrollThumb         { 0xFF3A3F63 };
inline const juce::Colour overlayScrim        { 0xB8000000 };
inline const juce::Colour brandShadowColour   { 0x8C474C75 };

/** Note colours of multi-track results: track t takes entry t % notePalette.size(). */
inline const std::array<juce::Colour, 7> notePalette {
    juce::Colour (0xFF3FD0C9), juce::Colour (0xFF4AA8FF), juce::Colour (0xFF7B6CFF), juce::Colour (0xFFC86BFF),
    juce::Colour (0xFFFF6BD0), juce::Colour (0xFFFF9A4A), juce::Colour (0xFFFFD24A)
};

/** One instrument badge gradient. A mid of transparent black means there is no middle colour. */
struct InstrumentGradient
{
    // Points at a string literal in the table and is compared by its characters, not by address.
    const char* appId;
    // Rows are filled by position, so the middle colour comes last in a row although it lies
    // between the other two when drawn.
    juce::Colour from, to, mid;

    // A default juce::Colour() is ARGB 0, which is how the two-colour rows say they have no
    // middle. Colour bits with zero alpha would still count as a middle.
    bool hasMid() const noexcept { return mid.getARGB() != 0; }

    /** from at start, to at end, and mid half-way when the row has one. */
    juce::ColourGradient toGradient (juce::Point<float> start, juce::Point<float> end) const;
};

/** Piano first, the full band last (unlike the instrument catalogue's order). */
inline const std::array<InstrumentGradient, 11> instrumentGradients { {
    { "pianozeph",   juce::Colour (0xFF7B6CFF), juce::Colour (0xFF5A49E0), juce::Colour() },
    { "guitarzeph",  juce::Colour (0xFFFF9A4A), juce::Colour (0xFFF36F2E), juce::Colour() },
    { "basszeph",    juce::Colour (0xFF4A7BFF), juce::Colour (0xFF2B52E0), juce::Colour() },
    { "drumzeph",    juce::Colour (0xFF4AA8FF), juce::Colour (0xFF2B7CE0), juce::Colour() },
    { "violinzeph",  juce::Colour (0xFFC86BFF), juce::Colour (0xFF9B3EE0), juce::Colour() },
    { "saxzeph",     juce::Colour (0xFFFFB04A), juce::Colour (0xFFF0902E), juce::Colour() },
    { "singzeph",    juce::Colour (0xFFFF6BD0), juce::Colour (0xFFE0459F), juce::Colour() },
    { "flutezeph",   juce::Colour (0xFF3FD0C9), juce::Colour (0xFF22A89F), juce::Colour() },
    { "trumpetzeph", juce::Colour (0xFFFFD24A), juce::Colour (0xFFF0B02E), juce::Colour() },
    { "organzeph",   juce::Colour (0xFF6BE0A0), juce::Colour (0xFF33B877), juce::Colour() },
    { "bandzeph",    juce::Colour (0xFF4AA8FF), juce::Colour (0xFFC86BFF), juce::Colour (0xFF7B6CFF) },
} };

/** The row whose app id equals appId exactly (case-sensitive); row 0 (piano) when none does. */
const InstrumentGradient& instrumentGradientFor (const juce::String& appId);
} // namespace cvn
