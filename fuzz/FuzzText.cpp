// Outside text: hub addresses, links, version texts and titles that become file names.

#include "core/AppConfig.h"
#include "core/FileNames.h"
#include "core/Utf8Text.h"
#include "fuzz/FuzzTarget.h"
#include "service/UrlLauncher.h"
#include "service/VersionCompare.h"
#include "service/YoutubeLinks.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = qv::textFromUtf8 (data, size);
    const auto* raw = text.toRawUTF8();

    if (! qv::isValidUtf8 (raw, std::strlen (raw)))
        __builtin_trap();

    juce::ignoreUnused (qv::AppConfig::parseUrl (text), qv::AppConfig::isAllowedHubOverride (text),
                        qv::AppConfig::envLabel (text), qv::UrlLauncher::isOpenable (text),
                        qv::youtubeVideoId (text), qv::isVersionString (text),
                        qv::compareVersions (text, "1.2.3"), qv::compareVersions (text.substring (size / 2), text));

    const auto name = qv::fileNameFromTitle (text, "-piano.mid");

    // The temporary name written beside it must fit too, without cutting the name.
    const auto temporary = qv::temporaryNameFor (name, "XXXXXX");

    if (temporary.getNumBytesAsUTF8() > (size_t) qv::maxFileNameBytes || temporary != "." + name + ".XXXXXX" ||
        name.containsAnyOf ("/\\:*?\"<>|"))
        __builtin_trap();

    return 0;
}
