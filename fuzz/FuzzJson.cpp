// Outside JSON text: the saved plug-in state, config.json and service answers.

#include "core/ConversionOptions.h"
#include "core/SafeJson.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As an unchecked juce::String would hold them: the guard must cope with any bytes.
    const auto unchecked = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data)),
                                         juce::CharPointer_UTF8 (reinterpret_cast<const char*> (data) + size));
    const auto parsed = qv::parseJson (unchecked);

    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            juce::ignoreUnused (qv::jsonToInt (property.value), qv::jsonToInt64 (property.value));

    juce::ignoreUnused (qv::optionsFromStateText (unchecked));
    return 0;
}
