#include "ui/Logo.h"

namespace qv
{
const juce::String& logoSvg()
{
    // A ring mark and a stroked lower-case wordmark, white on transparent.
    static const juce::String svg (
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="170" height="50" viewBox="0 0 170 50">)"
        R"(<g fill="none" stroke="#FFFFFF" stroke-linecap="round" stroke-linejoin="round">)"
        R"(<path stroke-width="4.4" d="M31.9 15.1 A14 14 0 1 0 31.9 34.9"/>)"
        R"(<path stroke-width="3.2" d="M58.66 19.34 A8 8 0 1 0 58.66 30.66"/>)"
        R"(<circle stroke-width="3.2" cx="72" cy="25" r="8"/>)"
        R"(<path stroke-width="3.2" d="M85 33 V17 M85 24 Q86 17 93 17"/>)"
        R"(<path stroke-width="3.2" d="M96 17 L102 33 L108 17"/>)"
        R"(<circle stroke-width="3.2" cx="118" cy="25" r="8"/>)"
        R"(<path stroke-width="3.2" d="M126 17 V33"/>)"
        R"(<path stroke-width="3.2" d="M131 33 V17 M131 24 Q131 17 137 17 Q143 17 143 24 V33"/>)"
        R"(<path stroke-width="3.2" d="M148 25 H164 A8 8 0 1 0 161.66 30.66"/>)"
        R"(</g><circle fill="#FFFFFF" cx="22" cy="25" r="4.5"/></svg>)");

    return svg;
}

std::unique_ptr<juce::Drawable> createLogoDrawable()
{
    const auto& svg = logoSvg();
    return juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
}
} // namespace qv
