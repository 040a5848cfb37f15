/*
 * Turns values gathered by the caller into the plain-text support report, then packs such a text
 * with the log files into a ZIP. The two steps are separate: buildSupportReport only formats its
 * argument and touches no file, while writeLogArchive takes any finished text and hands the
 * writing of the destination to replaceFileWith.
 */
#include "editor/SupportReport.h"

#include "core/Log.h"
#include "editor/FileReplace.h"
#include "service/TranscriptionSession.h"

#include <sstream>

namespace qv
{
juce::String formatGeneralNumber (double value)
{
    std::ostringstream out;
    // A new stream takes the global locale, which could write 44100 as "44,100"; the classic one
    // always gives plain digits and a decimal point.
    out.imbue (std::locale::classic());
    out << value;
    return juce::String (out.str());
}

juce::String buildSupportReport (const SupportReportValues& values)
{
    const juce::StringArray lines {
        juce::String::fromUTF8 (u8"Corvane \u2014 support report"),
        "generatedAt: " + formatLogTime (values.generatedAtMs),
        "pluginVersion: " QV_VERSION_STRING,
        "wrapper: " + values.wrapper,
        "host: " + values.host,
        "os: " + values.operatingSystem,
        "sampleRate: " + formatGeneralNumber (values.sampleRate),
        "bufferSize: " + juce::String (values.bufferSize),
        "env: " + values.env,
        "accountId: " + values.accountId,
        juce::String ("connectionState: ") + (values.signedIn ? "signed in" : "signed out"),
        "sessionState: " + TranscriptionSession::stateName (values.sessionState),
    };

    // joinIntoString puts line feeds only between lines, so the last line needs its own.
    return lines.joinIntoString ("\n") + "\n";
}

bool writeLogArchive (const juce::File& destination, const juce::File& log, const juce::String& reportText)
{
    constexpr int compressionLevel = 6;
    juce::ZipFile::Builder builder;

    const auto rotated = log.getSiblingFile (log.getFileName() + ".1");

    if (rotated.existsAsFile())
        builder.addFile (rotated, compressionLevel, rotated.getFileName());

    if (log.existsAsFile())
        builder.addFile (log, compressionLevel, log.getFileName());

    const auto* report = reportText.toRawUTF8();
    // The length is counted in UTF-8 bytes, not characters: the dash in the report's title alone
    // takes three. The stream keeps its own copy of the text, and the builder owns the stream.
    builder.addEntry (new juce::MemoryInputStream (report, std::strlen (report), true), compressionLevel,
                      "report.txt", juce::Time::getCurrentTime());

    return replaceFileWith (destination, [&builder] (juce::OutputStream& out) { return builder.writeToStream (out, nullptr); });
}
} // namespace qv
