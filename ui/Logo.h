#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qv
{
/** The maker's horizontal logo in white, as SVG text. */
const juce::String& logoSvg();

/** A fresh drawable of the logo; null only if the SVG could not be read. */
std::unique_ptr<juce::Drawable> createLogoDrawable();
} // namespace qv
