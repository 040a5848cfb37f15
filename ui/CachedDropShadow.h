#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qv
{
/** Draws what juce::DropShadow::drawForPath draws, but keeps the blurred masks it makes: the
    blur runs over every pixel twenty-odd times and used to cost a brand button more than all
    its other drawing. A mask is kept per path and per visible area (the area follows the clip,
    as JUCE's does), the most recently used few at a time. */
class CachedDropShadow
{
public:
    explicit CachedDropShadow (const juce::DropShadow& shadowToDraw, size_t masksToKeep = 16);

    void drawForPath (juce::Graphics& g, const juce::Path& path);

    size_t keptMasks() const { return masks.size(); }

private:
    struct Mask
    {
        juce::Path path;
        juce::Rectangle<int> area;
        juce::Image image;
    };

    juce::Image makeMask (const juce::Path& path, juce::Rectangle<int> area) const;

    juce::DropShadow shadow;
    size_t capacity;
    std::vector<Mask> masks; // the most recently used last

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedDropShadow)
};
} // namespace qv
