#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

class CvnLookAndFeel;

/** Helpers for interface tests: rendering into images, reading pixels, driving components.
    The test_ui binary runs every test in its own process under its own Xvfb display, with
    JUCE's modal loops on, so that timers gated on isShowing() and keyboard focus work. */
namespace qvtest
{
//==============================================================================
// Rendering

/** The look-and-feel the renders use, also made JUCE's default (so popups and children get it). */
CvnLookAndFeel& lookAndFeel();

/** Called by the test main once every test has run. */
void releaseLookAndFeel();

/** The component painted (with its children) into an ARGB image of its size, pre-filled with
    cvn::windowBg. The component gets lookAndFeel() unless it already has one of its own. */
juce::Image render (juce::Component& component);

/** The component given the size first, then rendered. */
juce::Image render (juce::Component& component, int width, int height);

/** An ARGB image of the size, pre-filled with cvn::windowBg, painted by the function. */
juce::Image renderWith (int width, int height, const std::function<void (juce::Graphics&)>& paint);

/** Writes a PNG (for looking at a render while writing a test); true when written. */
bool savePng (const juce::Image& image, const juce::File& file);

//==============================================================================
// Pixels

juce::Colour pixel (const juce::Image& image, int x, int y);

/** Every channel (alpha included) within tolerance. */
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 2);

/** What a colour with alpha looks like painted over an opaque background. */
juce::Colour over (juce::Colour background, juce::Colour paint);

/** How many pixels inside the area are within tolerance of the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24);

/** The smallest rectangle holding every pixel that differs from the background by more than the
    tolerance; empty when there is none. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background = {}, int tolerance = 8);

/** Text in that colour is drawn inside box and nowhere else: at least minPixels pixels near the
    colour inside box, none outside it. Failure messages say where the pixels were. */
::testing::AssertionResult textPresent (const juce::Image& image, juce::Rectangle<int> box, juce::Colour textColour,
                                        int minPixels = 8, int tolerance = 40);

/** The characters of the text that the font draws as its missing-glyph shape; empty when every
    character has a real glyph (white space counts as present). */
juce::String missingGlyphs (const juce::Font& font, const juce::String& text);

//==============================================================================
// Driving components

/** Makes the component a visible top-level window on the test display (so isShowing() holds and
    it can take the keyboard focus); undone by removeFromDesktop(). */
void showOnDesktop (juce::Component& component);

/** Button::triggerClick, then the message loop until the click is delivered. */
void click (juce::Button& button);

enum class Mouse
{
    enter,
    move,
    down,
    drag,
    up,
    exit
};

/** Sends one synthetic mouse event to the component at a point in its own coordinates (the
    left button for down, drag and up - a mouse-up carries the released button, as in JUCE -
    unless other modifiers are given). For components that
    read the event; a juce::Button asks the real pointer whether it is over it, so click buttons
    with click() and show their states with hover() and press(). */
void mouse (juce::Component& component, Mouse kind, juce::Point<float> position,
            juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);

/** A left click as the user makes one: down, then up, at the point. */
void mouseClick (juce::Component& component, juce::Point<float> position);

/** A button shown as under the mouse, or as pressed (its look, without clicking). */
void hover (juce::Button& button);
void press (juce::Button& button);
void release (juce::Button& button);

/** Delivers a key press to the component (then to its parents, as JUCE does, when it returns
    false); true when someone used it. */
bool pressKey (juce::Component& component, const juce::KeyPress& key);

//==============================================================================
// Watching repaints

/** What a visible component asked to repaint, in its own coordinates (a whole repaint adds its
    bounds). It stands in as the component's cached image, keeping none and painting as usual;
    the component owns it, so get it with recordRepaints() and use it while the component lives. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c) {}

    juce::RectangleList<int> areas;
    void clear() { areas.clear(); }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

private:
    juce::Component& component;
};

RepaintRecorder& recordRepaints (juce::Component& component);
} // namespace qvtest
