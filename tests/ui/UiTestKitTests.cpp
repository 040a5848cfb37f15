/*
 * Tests the helpers that the other UI tests rely on: simulated input, showing a component on the
 * desktop and the check for drawn text. Small components defined inside the test record what
 * reaches them, so order, position and button can be compared exactly. A failure here puts the
 * results of tests using the same helpers in doubt.
 */
#include "tests/support/UiTestKit.h"

#include <gtest/gtest.h>

// The kit's drivers reach components the way JUCE delivers real input.
TEST (UiTestKit, ClicksMouseEventsAndKeysArrive)
{
    juce::TextButton button ("Go");
    button.setSize (80, 30);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    qvtest::click (button);
    EXPECT_EQ (clicks, 1);

    // Writes each event down as a short text. The left button is noted for the release as well,
    // since JUCE still gives the released button in mouseUp's modifiers.
    struct Recorder : juce::Component
    {
        void mouseDown (const juce::MouseEvent& e) override { events.add ("down " + e.position.toString() + (e.mods.isLeftButtonDown() ? " left" : "")); }
        void mouseUp (const juce::MouseEvent& e) override { events.add ("up " + e.position.toString() + (e.mods.isLeftButtonDown() ? " left" : "")); }
        void mouseEnter (const juce::MouseEvent&) override { events.add ("enter"); }
        juce::StringArray events;
    } recorder;

    qvtest::mouse (recorder, qvtest::Mouse::enter, { 1.0f, 2.0f });
    // One mouseClick is a press and a release at the same point.
    qvtest::mouseClick (recorder, { 40.0f, 15.0f });
    EXPECT_EQ (recorder.events.joinIntoString ("|"), "enter|down 40, 15 left|up 40, 15 left");

    struct Parent : juce::Component
    {
        // Takes Escape and refuses other keys, so both answers can be told apart through pressKey.
        bool keyPressed (const juce::KeyPress& key) override { return key == juce::KeyPress::escapeKey; }
    } parent;
    juce::Component child;
    parent.addAndMakeVisible (child);

    // The child handles no keys, so the key has to travel up to the parent, as JUCE passes on
    // unhandled keys.
    EXPECT_TRUE (qvtest::pressKey (child, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (qvtest::pressKey (child, juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (UiTestKit, ShownComponentsHaveAPeer)
{
    juce::Component component;
    component.setSize (50, 50);
    qvtest::showOnDesktop (component);
    EXPECT_TRUE (component.isShowing());
    // The peer is the native window behind a component. JUCE gives it one when it is put on the
    // desktop.
    EXPECT_NE (component.getPeer(), nullptr);
    component.removeFromDesktop();
}

TEST (UiTestKit, TextPresentWantsInkInsideAndNoneOutside)
{
    const auto image = qvtest::renderWith (100, 40, [] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (16.0f);
        g.drawText ("Hello", 10, 10, 60, 20, juce::Justification::centredLeft);
    });

    EXPECT_TRUE (qvtest::textPresent (image, { 8, 8, 64, 24 }, juce::Colours::white));
    // The text starts at x 10 and this box at x 30, so the first letters lie outside it.
    EXPECT_FALSE (qvtest::textPresent (image, { 30, 8, 60, 24 }, juce::Colours::white)); // part of it outside
    EXPECT_FALSE (qvtest::textPresent (image, { 80, 0, 20, 40 }, juce::Colours::white)); // nothing inside
}
