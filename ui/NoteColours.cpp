/*
 * Turns pitch and velocity into a colour by blending between three hue, saturation and brightness
 * stops, which noteStop() derives from ARGB values.
 */
#include "NoteColours.h"

namespace qv
{
namespace detail
{
    NoteStop noteStop (juce::uint32 argb)
    {
        const auto r = (int) ((argb >> 16) & 0xff);
        const auto g = (int) ((argb >> 8) & 0xff);
        const auto b = (int) (argb & 0xff);
        const auto hi = juce::jmax (r, g, b);
        const auto lo = juce::jmin (r, g, b);

        // Black would divide by zero below.
        if (hi == 0)
            return {};

        NoteStop stop;
        stop.brightness = (float) hi / 255.0f;
        stop.saturation = (float) (hi - lo) / (float) hi;

        if (hi != lo && stop.saturation > 0.0f)
        {
            const auto range = (float) (hi - lo);
            const auto dr = (float) (hi - r) / range;
            const auto dg = (float) (hi - g) / range;
            const auto db = (float) (hi - b) / range;

            // For 0xFF4AA8FF blue is highest and the range is 181, so hue is 4 + 87/181 - 1 =
            // 3.48, or 0.58 after the division by 6.
            auto hue = r == hi ? db - dg : (g == hi ? 2.0f + dr - db : 4.0f + dg - dr);
            hue /= 6.0f;

            // Happens when red is highest and blue exceeds green.
            if (hue < 0.0f)
                hue += 1.0f;

            stop.hue = hue;
        }

        return stop;
    }
} // namespace detail

juce::Colour noteColour (float position, float velocity)
{
    // Converted once, on the first call. The hues rise from about 0.58 to 0.69, so blending them
    // directly never crosses the wrap at 1.
    static const auto low = detail::noteStop (0xFF4AA8FF);
    static const auto mid = detail::noteStop (0xFF7B6CFF);
    static const auto high = detail::noteStop (0xFF9B8CFF);

    // NaN compares false everywhere, so it would slip through a clamp: treat it as the low end.
    const auto p = std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
    const auto v = std::isnan (velocity) ? 0.0f : juce::jlimit (0.0f, 1.0f, velocity);

    const auto& from = p < 0.5f ? low : mid;
    const auto& to = p < 0.5f ? mid : high;
    // Rescales each half to 0..1: 0.75 lies halfway from mid to high.
    const auto u = p < 0.5f ? 2.0f * p : 2.0f * (p - 0.5f);
    const auto lerp = [u] (float a, float b) { return a + (b - a) * u; };

    // Velocity 0 keeps 78% of the brightness and an alpha byte of 168.
    const auto brightness = lerp (from.brightness, to.brightness) * (0.78f + 0.22f * v);
    const auto alpha = 0.66f + 0.34f * v;
    const auto alphaByte = (juce::uint8) (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f)));

    return juce::Colour (lerp (from.hue, to.hue), lerp (from.saturation, to.saturation), brightness, alphaByte);
}
} // namespace qv
