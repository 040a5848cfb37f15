#include "editor/PaintedText.h"

namespace qv
{
namespace
{
/** A software context that keeps the clip and the transform of a paint but draws nothing; it
    writes down where glyphs would go instead. JUCE's Linux typefaces number their glyphs by the
    character they draw, so the glyphs read back as text. */
class TextRecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    TextRecordingContext (const juce::Image& scratch, juce::Rectangle<int> area)
        : juce::LowLevelGraphicsSoftwareRenderer (scratch, {}, juce::RectangleList<int> (area))
    {
    }

    std::vector<PaintedText> finish()
    {
        endParagraph();
        return std::move (texts);
    }

    // Anything else drawn between two glyphs ends the text they belong to.
    void fillRect (const juce::Rectangle<int>&, bool) override { endParagraph(); }
    void fillRect (const juce::Rectangle<float>&) override { endParagraph(); }
    void fillRectList (const juce::RectangleList<float>&) override { endParagraph(); }
    void fillPath (const juce::Path&, const juce::AffineTransform&) override { endParagraph(); }
    void drawImage (const juce::Image&, const juce::AffineTransform&) override { endParagraph(); }
    void drawLine (const juce::Line<float>&) override { endParagraph(); }

    void setFill (const juce::FillType& fill) override
    {
        endParagraph();
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    // A layer would be composed onto the scratch image; a saved state is all it needs here.
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& glyphTransform) override
    {
        if (glyphNumber <= 0)
            return;

        const auto& font = getFont();
        const auto character = (juce::juce_wchar) glyphNumber;
        const auto advance = font.getStringWidthFloat (juce::String::charToString (character));
        const juce::Rectangle<float> glyphBox (0.0f, -font.getAscent(), advance, font.getHeight());
        const auto userBox = glyphBox.transformedBy (glyphTransform);

        // What the clip hides is not seen.
        if (!clipRegionIntersects (userBox.getSmallestIntegerContainer()))
            return;

        const auto toArea = stack->transform.getTransformWith (glyphTransform);
        const auto box = glyphBox.transformedBy (toArea);
        const auto origin = juce::Point<float>().transformedBy (toArea);
        const auto blank =
            juce::Rectangle<float> (font.getStringWidthFloat (" "), 1.0f).transformedBy (toArea).getWidth();
        add (character, origin, box, blank);
    }

private:
    struct Paragraph
    {
        juce::String text;
        juce::Rectangle<float> box;
        juce::Rectangle<float> lineBox;
        float baseline = 0.0f;
    };

    void add (juce::juce_wchar character, juce::Point<float> origin, juce::Rectangle<float> box, float blankWidth)
    {
        const auto height = juce::jmax (1.0f, box.getHeight());

        if (open)
        {
            auto& p = paragraph;
            const auto gap = origin.x - p.lineBox.getRight();

            // The next glyph of the line; blanks are not drawn, so a gap of half a blank (as
            // squeezed as the text) is a word break.
            if (std::abs (origin.y - p.baseline) < 0.25f * height && gap > -0.5f * height && gap < 1.2f * height)
            {
                if (gap > 0.5f * blankWidth)
                    p.text << ' ';

                p.text << juce::String::charToString (character);
                p.lineBox = p.lineBox.getUnion (box);
                p.box = p.box.getUnion (box);
                return;
            }

            // The next line of a text wrapped by the same call, under the one before.
            const auto drop = origin.y - p.baseline;

            if (drop > 0.6f * height && drop < 2.0f * height && origin.x < p.box.getRight() &&
                box.getRight() > p.box.getX())
            {
                p.text << ' ' << juce::String::charToString (character);
                p.baseline = origin.y;
                p.lineBox = box;
                p.box = p.box.getUnion (box);
                return;
            }

            endParagraph();
        }

        open = true;
        paragraph = {juce::String::charToString (character), box, box, origin.y};
    }

    void endParagraph()
    {
        if (!open)
            return;

        open = false;
        texts.push_back ({paragraph.text, paragraph.box.getSmallestIntegerContainer()});
    }

    bool open = false;
    Paragraph paragraph;
    std::vector<PaintedText> texts;
};
} // namespace

std::vector<PaintedText> paintedTextsOf (juce::Component& component, const juce::Image& scratch)
{
    const auto area = component.getLocalBounds().getIntersection (scratch.getBounds());

    if (area.isEmpty())
        return {};

    TextRecordingContext context (scratch, area);

    {
        juce::Graphics g (context);
        component.paint (g);
        component.paintOverChildren (g);
    }

    return context.finish();
}
} // namespace qv
