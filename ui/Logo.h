#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qv
{
/** A fresh drawable of the embedded wordmark; null only if it could not be read. */
std::unique_ptr<juce::Drawable> createLogoDrawable();
} // namespace qv
