#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** What the support report says about the running instance, read on the message thread. */
struct SupportReportValues
{
    juce::int64 generatedAtMs = 0;
    juce::String wrapper;         // "Standalone", "VST3", "LV2", ...
    juce::String host;            // "Unknown" when no host is recognised
    juce::String operatingSystem; // "Linux" and the distribution
    double sampleRate = 0.0;
    int bufferSize = 0;
    juce::String env;             // "local", "preprod" or "production"
    juce::String accountId;       // empty when signed out
    bool signedIn = false;
    int sessionState = 0;
};

/** A number as a standard output stream writes it by default: at most six significant digits,
    no trailing zeros ("44100", "48000", "0", "44100.5"). */
juce::String formatGeneralNumber (double value);

/** The twelve lines of report.txt, each ending with a line feed. */
juce::String buildSupportReport (const SupportReportValues& values);

/** Writes the ZIP of the rotated log (log name + ".1"), the log and report.txt, in that order,
    leaving out a log that does not exist; the destination is replaced only when the whole
    archive was written. */
bool writeLogArchive (const juce::File& destination, const juce::File& log, const juce::String& reportText);
} // namespace qv
