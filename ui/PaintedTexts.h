#pragma once

#include <juce_core/juce_core.h>

/** A component that paints texts itself rather than through child labels or buttons. The window's
    diagnostics snapshot lists them, so that what such a component says can be read back. */
class PaintedTexts
{
public:
    virtual ~PaintedTexts() = default;

    /** The texts as painted now, in reading order; empty ones are left out. */
    virtual juce::StringArray paintedTexts() const = 0;
};
