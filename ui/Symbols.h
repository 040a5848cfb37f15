#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Symbols in user-visible text.

    JUCE 7 on Linux has no font fallback and no colour emoji: a character the face lacks draws
    as its empty or boxed missing-glyph shape. The embedded faces were checked character by
    character:

    - in both faces: "·" "—" "…" "’" "×" "•" "∞" (write them into text, built from UTF-8; the
      faces' "∞" is a small operator sign, so a mark that stands alone draws Symbol::infinity);
    - in neither face (Space Grotesk also lacks "✓"): "🔒" "💳" "🔊" "⚠" "✓" "⠿" "◐".

    The rule: a character of the second list never reaches Graphics::drawText. Draw it with
    drawSymbol (our own vector icons), or, inside a line of text, draw the whole line with
    drawSymbolText, which draws those characters as the same icons and the rest in the font.
    The texts themselves keep the characters (so they read as written, and tests compare them). */
namespace qv
{
enum class Symbol
{
    lock,       // 🔒
    card,       // 💳
    speaker,    // 🔊
    warning,    // ⚠
    check,      // ✓
    infinity,   // ∞
    grip,       // ⠿
    halfCircle, // ◐
    bullet      // •
};

/** Draws the symbol filling the area's centred square, in the colour (alpha included). */
void drawSymbol (juce::Graphics& g, juce::Rectangle<float> area, Symbol symbol, juce::Colour colour);

/** The character a symbol stands for, as a one-character string. */
juce::String symbolCharacter (Symbol symbol);

/** The symbol that drawSymbolText draws in place of a character the faces lack; nothing for
    characters the faces have (including "∞" and "•"). */
std::optional<Symbol> vectorSymbolFor (juce::juce_wchar character);

/** Width of one line of text as drawSymbolText draws it. */
float symbolTextWidth (const juce::Font& font, const juce::String& text);

/** One line of text in the font and colour, placed in the area by the justification; the
    characters the faces lack are drawn as vector symbols. Too long a line is cut with "…". */
void drawSymbolText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<float> area, juce::Justification justification);
} // namespace qv
