/*
 * Renders components into images off screen, examines the pixels, and drives components with
 * synthetic input. Renders share one look-and-feel, made on first use and held until
 * releaseLookAndFeel(). Both render() overloads end in renderWith(), whose opaque background is
 * what inkBounds() assumes by default. Input takes two routes: click() posts a message and pumps
 * the loop until it has been handled, whereas mouse() and pressKey() call the component's handlers
 * directly.
 */
#include "tests/support/UiTestKit.h"

#include "tests/support/TestSupport.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/Palette.h"

namespace qvtest
{
namespace
{
    std::unique_ptr<CvnLookAndFeel> sharedLookAndFeel;
}

CvnLookAndFeel& lookAndFeel()
{
    if (sharedLookAndFeel == nullptr)
    {
        sharedLookAndFeel = std::make_unique<CvnLookAndFeel>();
        // Set only on creation, so a default that a test installs later is not overwritten by
        // further calls.
        juce::LookAndFeel::setDefaultLookAndFeel (sharedLookAndFeel.get());
    }

    return *sharedLookAndFeel;
}

void releaseLookAndFeel()
{
    // JUCE has to let go of the object before it is deleted.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    sharedLookAndFeel.reset();
}

juce::Image renderWith (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // A component of size 0 by 0 still gets a valid image of one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    g.fillAll (cvn::windowBg);
    paint (g);
    return image;
}

juce::Image render (juce::Component& component)
{
    auto& laf = lookAndFeel();

    // Only a component without a parent is changed, and it keeps the shared look-and-feel
    // afterwards. A child goes on using what it inherits or was given, so render its top-level
    // parent to have the shared one throughout.
    if (&component.getLookAndFeel() != &laf && component.getParentComponent() == nullptr)
        component.setLookAndFeel (&laf);

    // Painting goes straight into the image, so the component needs no window and need not be
    // showing.
    return renderWith (component.getWidth(), component.getHeight(),
                       [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

juce::Image render (juce::Component& component, int width, int height)
{
    // Changing the size calls resized(), so children are laid out before the painting.
    component.setSize (width, height);
    return render (component);
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // Without this, the stream would append the PNG to the old contents.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Each channel is judged alone and the differences are not added up: with tolerance 2, 100
    // matches 102 but not 103.
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    return close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
           && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha());
}

juce::Colour over (juce::Colour background, juce::Colour paint)
{
    // The order matters: the background comes first and the translucent colour goes on top.
    return background.overlaidWith (paint);
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // An area reaching past the image is clipped, so only pixels that exist are counted.
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isNear (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background, int tolerance)
{
    // The default argument is a transparent colour, which stands for the background that
    // renderWith() fills in.
    if (background.isTransparent())
        background = cvn::windowBg;

    juce::Rectangle<int> ink;

    // The first differing pixel replaces the empty rectangle, since a union with one at the origin
    // could stretch the result to 0, 0. Pixels at 5, 3 and 9, 7 give x 5, y 3, width 5, height 5.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! isNear (image.getPixelAt (x, y), background, tolerance))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

::testing::AssertionResult textPresent (const juce::Image& image, juce::Rectangle<int> box, juce::Colour textColour,
                                        int minPixels, int tolerance)
{
    const auto inside = countNear (image, box, textColour, tolerance);
    // This count takes in the box as well, so anything above the inside count lies outside it.
    const auto everywhere = countNear (image, image.getBounds(), textColour, tolerance);

    if (inside < minPixels)
        return ::testing::AssertionFailure() << inside << " pixels near " << textColour.toDisplayString (true)
                                             << " inside " << box.toString() << ", wanted " << minPixels;

    if (everywhere > inside)
    {
        // The second scan serves the failure message alone: it finds the area that holds the stray
        // pixels.
        juce::Rectangle<int> outside;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! box.contains (x, y) && isNear (image.getPixelAt (x, y), textColour, tolerance))
                    outside = outside.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : outside.getUnion ({ x, y, 1, 1 });

        return ::testing::AssertionFailure() << (everywhere - inside) << " pixels near "
                                             << textColour.toDisplayString (true) << " outside " << box.toString()
                                             << ", within " << outside.toString();
    }

    return ::testing::AssertionSuccess();
}

// Compares the outline of each character with that of the missing-glyph shape. A character that
// occurs twice in the text is reported twice.
juce::String missingGlyphs (const juce::Font& font, const juce::String& text)
{
    // A missing character gets the face's glyph 0; a private-use code point no face maps shows it.
    const auto outlineOf = [&font] (const juce::String& s) {
        // Every outline is laid out from the same origin, so equal glyphs give equal path strings.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    };

    const auto notdef = outlineOf (juce::String::charToString ((juce::juce_wchar) 0xF8FF));
    juce::String missing;

    // The pointer steps by whole code points, so characters of several bytes stay in one piece.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // White space has no outline and would otherwise be reported as missing.
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;

        const auto outline = outlineOf (juce::String::charToString (c));

        // A character that draws nothing at all counts as missing too.
        if (outline.isEmpty() || outline.toString() == notdef.toString())
            missing += juce::String::charToString (c);
    }

    return missing;
}

void showOnDesktop (juce::Component& component)
{
    lookAndFeel();
    component.setVisible (true);
    component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    // The result is dropped: after 5 seconds this returns even if the component is not showing.
    pumpUntil ([&] { return component.isShowing(); }, 5000);
}

void click (juce::Button& button)
{
    button.triggerClick();

    // The click is a posted message; once a message posted after it arrives, it has been handled.
    auto delivered = std::make_shared<bool> (false);
    // The flag is shared because the callback may still run after a timed-out wait has returned,
    // when a local variable would be gone.
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    pumpUntil ([delivered] { return *delivered; }, 5000);
}

// Calls the one handler directly, with no hit test: the component receives the event even where a
// child covers the point, and its mouse listeners hear nothing.
void mouse (juce::Component& component, Mouse kind, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // As JUCE does, a mouse-up still carries the button just released.
    const auto buttonKinds = kind == Mouse::down || kind == Mouse::drag || kind == Mouse::up;
    // The default left button is removed for enter, move and exit, while keys such as shift stay.
    const auto mods = buttonKinds ? modifiers : modifiers.withoutMouseButtons();

    // The press position and time equal those of the event, so a drag sent this way reports no
    // distance from its start.
    const juce::MouseEvent event (source, position, mods, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                  &component, &component, now, position, now, 1, kind == Mouse::drag);

    switch (kind)
    {
        case Mouse::enter: component.mouseEnter (event); break;
        case Mouse::move:  component.mouseMove (event); break;
        case Mouse::down:  component.mouseDown (event); break;
        case Mouse::drag:  component.mouseDrag (event); break;
        case Mouse::up:    component.mouseUp (event); break;
        case Mouse::exit:  component.mouseExit (event); break;
    }
}

void mouseClick (juce::Component& component, juce::Point<float> position)
{
    mouse (component, Mouse::down, position);
    mouse (component, Mouse::up, position);
}

void hover (juce::Button& button)
{
    // Setting the state directly involves neither the pointer nor a click.
    button.setState (juce::Button::buttonOver);
}

void press (juce::Button& button)
{
    button.setState (juce::Button::buttonDown);
}

void release (juce::Button& button)
{
    button.setState (juce::Button::buttonNormal);
}

RepaintRecorder& recordRepaints (juce::Component& component)
{
    // The component takes ownership. Recording the same component again deletes the earlier
    // recorder, so references to that one must no longer be used.
    auto* recorder = new RepaintRecorder (component);
    component.setCachedComponentImage (recorder);
    recorder->clear(); // taking a new cached image repaints the component
    return *recorder;
}

bool pressKey (juce::Component& component, const juce::KeyPress& key)
{
    // The walk ends at the first component that uses the key. Key listeners are not asked.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;

    return false;
}
} // namespace qvtest
