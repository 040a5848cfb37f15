/*
 * Draws a fixed set of symbols as vector shapes, alone or inside a line of text whose font lacks
 * them. One table links each symbol to its character and says whether the faces have it. For a
 * line of text, runsOf splits the string into font runs and symbol runs, widthOf measures them,
 * and drawSymbolText cuts, places and draws them. Measuring and drawing must go through the same
 * runs and the same advance, or the callers' widths would no longer match what is painted.
 */
#include "Symbols.h"

#include "Fonts.h"

namespace qv
{
namespace
{
    struct SymbolInfo
    {
        Symbol symbol;
        juce::juce_wchar character;
        bool inFaces; // both embedded faces draw it
    };

    // A symbol needs a row here and a case in shapeOf. Without the row infoFor finds nothing and
    // its character stays ordinary text; without the case its shape is empty and draws nothing.
    constexpr SymbolInfo symbols[] = {
        { Symbol::lock, 0x1F512, false },   { Symbol::card, 0x1F4B3, false },     { Symbol::speaker, 0x1F50A, false },
        { Symbol::warning, 0x26A0, false }, { Symbol::check, 0x2713, false },     { Symbol::infinity, 0x221E, true },
        { Symbol::grip, 0x283F, false },    { Symbol::halfCircle, 0x25D0, false }, { Symbol::bullet, 0x2022, true },
    };

    // Shapes are drawn in a unit square; lines are strokes, solids are fills.
    struct Shape
    {
        juce::Path strokes, fills;
        // A fraction of the symbol's side, as the coordinates are: 0.1 on a 20 px symbol is a 2 px
        // line.
        float strokeWidth = 0.1f;
    };

    // Angles run clockwise from the top, so 90 degrees points right. The arc starts a sub-path of
    // its own, so a line drawn before it is joined only if it ends exactly where the arc begins.
    void addArc (juce::Path& path, float cx, float cy, float radius, float fromDegrees, float toDegrees)
    {
        path.addCentredArc (cx, cy, radius, radius, 0.0f, juce::degreesToRadians (fromDegrees),
                            juce::degreesToRadians (toDegrees), true);
    }

    Shape shapeOf (Symbol symbol)
    {
        Shape s;

        switch (symbol)
        {
            case Symbol::lock:
                s.fills.addRoundedRectangle (0.18f, 0.44f, 0.64f, 0.48f, 0.08f);
                s.strokes.startNewSubPath (0.32f, 0.46f);
                s.strokes.lineTo (0.32f, 0.32f);
                // Goes over the top from (0.32, 0.32) to (0.68, 0.32). The left leg ends at the
                // first point and the right leg starts from the second, so the three parts read as
                // one shackle.
                addArc (s.strokes, 0.5f, 0.32f, 0.18f, -90.0f, 90.0f);
                s.strokes.lineTo (0.68f, 0.46f);
                s.strokeWidth = 0.1f;
                break;

            case Symbol::card:
                s.strokes.addRoundedRectangle (0.08f, 0.2f, 0.84f, 0.6f, 0.08f);
                s.fills.addRectangle (0.08f, 0.34f, 0.84f, 0.12f);
                s.fills.addRoundedRectangle (0.18f, 0.6f, 0.22f, 0.07f, 0.03f);
                s.strokeWidth = 0.07f;
                break;

            case Symbol::speaker:
                s.fills.startNewSubPath (0.08f, 0.38f);
                s.fills.lineTo (0.26f, 0.38f);
                s.fills.lineTo (0.5f, 0.16f);
                s.fills.lineTo (0.5f, 0.84f);
                s.fills.lineTo (0.26f, 0.62f);
                s.fills.lineTo (0.08f, 0.62f);
                s.fills.closeSubPath();
                // 45 to 135 degrees is centred on 90, so both waves bulge to the right of the
                // cone's mouth at x = 0.5; the outer one reaches x = 0.84.
                addArc (s.strokes, 0.5f, 0.5f, 0.18f, 45.0f, 135.0f);
                addArc (s.strokes, 0.5f, 0.5f, 0.34f, 45.0f, 135.0f);
                s.strokeWidth = 0.08f;
                break;

            case Symbol::warning:
                s.strokes.addTriangle (0.5f, 0.1f, 0.93f, 0.88f, 0.07f, 0.88f);
                s.strokes.startNewSubPath (0.5f, 0.38f);
                s.strokes.lineTo (0.5f, 0.6f);
                s.fills.addEllipse (0.445f, 0.69f, 0.11f, 0.11f);
                s.strokeWidth = 0.09f;
                break;

            case Symbol::check:
                s.strokes.startNewSubPath (0.14f, 0.52f);
                s.strokes.lineTo (0.4f, 0.77f);
                s.strokes.lineTo (0.87f, 0.25f);
                s.strokeWidth = 0.13f;
                break;

            case Symbol::infinity:
            {
                // A lemniscate, traced as a polyline fine enough to look smooth at any size here.
                constexpr int steps = 64;
                for (int i = 0; i <= steps; ++i)
                {
                    // At t = 0 the point is (0.92, 0.5), at a quarter turn d is 2 and the curve
                    // crosses the centre, and at half a turn it is at (0.08, 0.5). The last step
                    // returns to the start, hence <= in the loop.
                    const auto t = juce::MathConstants<float>::twoPi * (float) i / (float) steps;
                    const auto d = 1.0f + std::sin (t) * std::sin (t);
                    const juce::Point<float> p (0.5f + 0.42f * std::cos (t) / d, 0.5f + 0.42f * std::sin (t) * std::cos (t) / d);
                    i == 0 ? s.strokes.startNewSubPath (p) : s.strokes.lineTo (p);
                }
                s.strokes.closeSubPath();
                s.strokeWidth = 0.09f;
                break;
            }

            case Symbol::grip:
                for (const auto x : { 0.34f, 0.66f })
                    for (const auto y : { 0.2f, 0.5f, 0.8f })
                        s.fills.addEllipse (x - 0.09f, y - 0.09f, 0.18f, 0.18f);
                break;

            case Symbol::halfCircle:
                s.strokes.addEllipse (0.1f, 0.1f, 0.8f, 0.8f);
                // From pi, the bottom, clockwise to two pi, the top, which fills the left half.
                // The zero inner size makes it a solid pie rather than a ring.
                s.fills.addPieSegment (0.1f, 0.1f, 0.8f, 0.8f, juce::MathConstants<float>::pi,
                                       juce::MathConstants<float>::twoPi, 0.0f);
                s.strokeWidth = 0.08f;
                break;

            case Symbol::bullet:
                s.fills.addEllipse (0.32f, 0.32f, 0.36f, 0.36f);
                break;
        }

        return s;
    }

    // The pointer leads into the constant table, so it stays valid and nobody owns it. Null means
    // the symbol has no row.
    const SymbolInfo* infoFor (Symbol symbol)
    {
        for (const auto& info : symbols)
            if (info.symbol == symbol)
                return &info;

        return nullptr;
    }

    // The space a vector symbol takes inside a line of text, relative to the font height.
    constexpr float symbolAdvance = 0.95f;
    // Smaller than the advance, which leaves a gap on both sides: at font height 20 the icon is
    // 14.4 px wide in a 19 px slot, 2.3 px from each edge.
    constexpr float symbolSize = 0.72f;

    // Holds either a symbol with empty text, or text with no symbol. The code below tests only the
    // symbol to tell them apart.
    struct Run
    {
        juce::String text;
        std::optional<Symbol> symbol;
    };

    // Neighbouring ordinary characters share a run, while each symbol gets its own: a lock
    // followed by " Pro" gives two runs, the lock and " Pro". Empty text gives no runs.
    std::vector<Run> runsOf (const juce::String& text)
    {
        std::vector<Run> runs;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (const auto symbol = vectorSymbolFor (c))
                runs.push_back ({ {}, symbol });
            else if (runs.empty() || runs.back().symbol.has_value())
                runs.push_back ({ juce::String::charToString (c), {} });
            else
                runs.back().text += juce::String::charToString (c);
        }

        return runs;
    }

    float widthOf (const juce::Font& font, const std::vector<Run>& runs)
    {
        auto width = 0.0f;

        for (const auto& run : runs)
            width += run.symbol.has_value() ? font.getHeight() * symbolAdvance : cvn::textWidth (font, run.text);

        return width;
    }
} // namespace

void drawSymbol (juce::Graphics& g, juce::Rectangle<float> area, Symbol symbol, juce::Colour colour)
{
    const auto side = juce::jmin (area.getWidth(), area.getHeight());

    // An empty area has no square to scale into, so nothing is drawn and the colour of the context
    // is left alone.
    if (side <= 0.0f)
        return;

    const auto square = area.withSizeKeepingCentre (side, side);
    // Scales first and moves second, so the offset is in pixels and isn't multiplied by the side.
    const auto transform = juce::AffineTransform::scale (side).translated (square.getX(), square.getY());
    const auto shape = shapeOf (symbol);

    g.setColour (colour);

    if (! shape.fills.isEmpty())
        g.fillPath (shape.fills, transform);

    // The transform moves the points before the line is widened, so it doesn't thicken the stroke;
    // the width has to be multiplied by the side here.
    if (! shape.strokes.isEmpty())
        g.strokePath (shape.strokes,
                      juce::PathStrokeType (shape.strokeWidth * side, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded),
                      transform);
}

juce::String symbolCharacter (Symbol symbol)
{
    const auto* info = infoFor (symbol);
    return info != nullptr ? juce::String::charToString (info->character) : juce::String();
}

// Rows marked inFaces are passed over, so the infinity sign and the bullet come back as nothing
// and runsOf leaves them in the text.
std::optional<Symbol> vectorSymbolFor (juce::juce_wchar character)
{
    for (const auto& info : symbols)
        if (info.character == character && ! info.inFaces)
            return info.symbol;

    return {};
}

float symbolTextWidth (const juce::Font& font, const juce::String& text)
{
    return widthOf (font, runsOf (text));
}

void drawSymbolText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<float> area, juce::Justification justification)
{
    auto runs = runsOf (text);
    const auto ellipsis = juce::String::fromUTF8 (u8"\u2026");

    // Cut from the end until the line with its ellipsis fits.
    if (widthOf (font, runs) > area.getWidth())
    {
        // The ellipsis is a run of its own at the end, so the loop can shorten the run before it
        // without touching it.
        runs.push_back ({ ellipsis, {} });

        // Stops when only the ellipsis is left, even if that is still too wide. The size test also
        // keeps the index of the run before it valid.
        while (runs.size() > 1 && widthOf (font, runs) > area.getWidth())
        {
            auto& last = runs[runs.size() - 2];

            // A symbol or a last single character goes as a whole run, so no empty run stays
            // behind. "ab" plus a lock loses the lock first, then "b", then the run with "a".
            if (last.symbol.has_value() || last.text.length() <= 1)
                runs.erase (runs.end() - 2);
            else
                last.text = last.text.dropLastCharacters (1);
        }
    }

    // Measured again after the cut, so the justification places the line as it will be drawn.
    const auto placed = justification.appliedToRectangle (juce::Rectangle<float> (widthOf (font, runs), font.getHeight()), area);
    const auto baseline = placed.getY() + font.getAscent();
    auto x = placed.getX();

    g.setFont (font);
    g.setColour (colour);

    for (const auto& run : runs)
    {
        if (run.symbol.has_value())
        {
            const auto advance = font.getHeight() * symbolAdvance;
            const auto side = font.getHeight() * symbolSize;
            // Centred on the middle of the capitals, which sit about 0.36 of the ascent above the baseline.
            const juce::Rectangle<float> box (x + (advance - side) / 2.0f, baseline - font.getAscent() * 0.36f - side / 2.0f,
                                              side, side);
            drawSymbol (g, box, *run.symbol, colour);
            g.setColour (colour);
            x += advance;
        }
        else
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, run.text, x, baseline);
            glyphs.draw (g);
            // The same measure as in widthOf, so the runs end where the placed rectangle does.
            x += cvn::textWidth (font, run.text);
        }
    }
}
} // namespace qv
