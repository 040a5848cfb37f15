#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace qv
{
/** The process-wide log writer: appends one line per call, rotating the file to a ".1" sibling
    before it would grow past its size limit. Only logMessage() builds one. */
class RotatingFileLogger
{
public:
    RotatingFileLogger (juce::File logFile, juce::int64 sizeLimit);

    /** Writes text (already terminated) under the lock; a line that can't be written is dropped. */
    void append (const juce::String& text);

    const juce::File file;
    const juce::int64 maxBytes;

private:
    std::recursive_mutex lock;

    // No leak detector: logMessage's one is never destroyed.
    JUCE_DECLARE_NON_COPYABLE (RotatingFileLogger)
};

/** $XDG_STATE_HOME/Corvane/corvane.log (else ~/.local/state/...). Nothing is created. */
juce::File logFile();

/** Local time as "2026-03-03T14:05:09.042+01:00" ("Z" at UTC). */
juce::String formatLogTime (juce::int64 millisSinceEpoch);

/** Appends one time-stamped line to the log file. Callable from any thread but the audio thread. */
void logMessage (const juce::String& message);

/** Makes a text from outside (a service answer, a file name) safe to put in a log line:
    control characters become blanks and the text is capped at maxLength characters. */
juce::String sanitiseForLog (const juce::String& text, int maxLength = 300);

/** A URL without its query and fragment, for logging addresses that may carry signatures. */
juce::String urlForLog (const juce::String& url);
} // namespace qv
