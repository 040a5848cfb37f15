/*
 * Breaks text into lines by adding words one at a time while they fit, then puts the remaining
 * words on the last line and shortens that to make room for an ellipsis. Runs of spaces count as
 * one, and empty text gives no lines.
 */
#include "ui/TextFit.h"

#include "ui/Fonts.h"

namespace qv
{
FittedLines fitLines (const juce::Font& font, const juce::String& text, float width, int maxLines)
{
    FittedLines fitted;
    juce::StringArray words;
    words.addTokens (text, " ", {});
    words.removeEmptyStrings();

    const auto fits = [&] (const juce::String& line) { return cvn::textWidth (font, line) <= width; };
    juce::String line;
    auto next = 0;

    for (; next < words.size(); ++next)
    {
        const auto longer = line.isEmpty() ? words[next] : line + " " + words[next];

        if (line.isEmpty() || fits (longer))
        {
            line = longer;
            continue;
        }

        // Keeps one line for the rest: with maxLines at 2, it stops once one line is stored, and
        // next still points at the first word not yet placed.
        if (fitted.lines.size() >= maxLines - 1)
            break;

        fitted.lines.add (line);
        line = words[next];
    }

    // The last line takes what is left, cut to fit.
    for (; next < words.size(); ++next)
        line << " " << words[next];

    if (!fits (line))
    {
        const auto ellipsis = juce::String::fromUTF8 (u8"\u2026");
        fitted.cut = true;

        // Trims before measuring, so no space stands before the ellipsis. An emptied line ends the
        // loop, however narrow the width.
        while (line.isNotEmpty() && !fits (line.trimEnd() + ellipsis))
            line = line.dropLastCharacters (1);

        line = line.trimEnd() + ellipsis;
    }

    if (line.isNotEmpty() && maxLines > 0)
        fitted.lines.add (line);

    return fitted;
}
} // namespace qv
