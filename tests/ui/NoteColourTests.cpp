/*
 * Checks how note colours are computed: first the conversion of a colour stop to hue, saturation
 * and brightness, then the colour that qv::noteColour picks from a position and a velocity. Picked
 * colours are compared as exact ARGB values, except for the quiet notes, which are checked by
 * component.
 */
#include "ui/NoteColours.h"

#include <gtest/gtest.h>

TEST (NoteColours, StopsConvertToHueSaturationAndBrightness)
{
    struct Case
    {
        juce::uint32 argb;
        float hue, saturation, brightness;
    };

    // The first row by hand: channels 74, 168 and 255 span 181, so saturation is 181 / 255 =
    // 0.7098 and, with blue largest, hue is (4 + (74 - 168) / 181) / 6 = 0.5801.
    const Case cases[] = {
        { 0xFF4AA8FF, 0.5801f, 0.7098f, 1.0f },
        { 0xFF7B6CFF, 0.6837f, 0.5765f, 1.0f },
        { 0x009B8CFF, 0.6884f, 0.4510f, 1.0f }, // alpha ignored
        { 0xFF000000, 0.0f, 0.0f, 0.0f },
        { 0xFF808080, 0.0f, 0.0f, 128.0f / 255.0f },
        { 0xFFFF0080, 0.9163f, 1.0f, 1.0f }, // red largest, hue wraps below zero
    };

    for (const auto& c : cases)
    {
        const auto stop = qv::detail::noteStop (c.argb);
        EXPECT_NEAR (stop.hue, c.hue, 1.0e-4f) << std::hex << c.argb;
        EXPECT_NEAR (stop.saturation, c.saturation, 1.0e-4f) << std::hex << c.argb;
        EXPECT_NEAR (stop.brightness, c.brightness, 1.0e-4f) << std::hex << c.argb;
    }
}

TEST (NoteColours, PositionAndVelocityPickTheColour)
{
    struct Case
    {
        float position, velocity;
        juce::uint32 argb;
    };

    // NaN in both inputs gives the colour of position 0 at velocity 0: blue falls from 255 to 255
    // * 0.78 = 199, or C7, at alpha A8.
    const Case cases[] = {
        { 0.0f, 1.0f, 0xFF4AA8FF },  // lowest note: the low stop exactly
        { 0.5f, 1.0f, 0xFF7B6CFF },  // the middle: the accent
        { 1.0f, 1.0f, 0xFF9B8CFF },  // highest note
        { -1.0f, 1.0f, 0xFF4AA8FF }, // outside the range: the nearest end
        { 2.0f, 1.0f, 0xFF9B8CFF },
        { 0.0f, 2.0f, 0xFF4AA8FF },
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0xA83A83C7 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (qv::noteColour (c.position, c.velocity).getARGB(), c.argb) << c.position << " " << c.velocity;
}

TEST (NoteColours, QuietNotesAreDimmerAndMoreTransparent)
{
    for (const auto velocity : { 0.0f, -3.0f })
    {
        const auto quiet = qv::noteColour (0.0f, velocity);
        EXPECT_EQ (quiet.getAlpha(), 0xA8);
        EXPECT_NEAR (quiet.getBrightness(), 0.78f, 0.005f);
        EXPECT_NEAR (quiet.getHue(), 0.5801f, 0.005f);
    }
}
