/*
 * Parses the SVG bytes compiled into the binary anew on each call.
 */
#include "ui/Logo.h"

#include <BinaryData.h>

namespace qv
{
std::unique_ptr<juce::Drawable> createLogoDrawable()
{
    return juce::Drawable::createFromImageData (BinaryData::CorvaneWordmark_svg, (size_t) BinaryData::CorvaneWordmark_svgSize);
}
} // namespace qv
