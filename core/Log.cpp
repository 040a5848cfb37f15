/*
 * Turns messages into time-stamped lines and appends them to one size-limited file. logMessage()
 * takes the time before append() takes the lock, so lines from two threads can land slightly out
 * of time order. The file is opened anew for each line, so rotation can rename it with no handle
 * of ours left on it. Cleaning text and URLs is up to the callers: logMessage() writes what it is
 * given.
 */
#include "core/Log.h"

#include "core/UserFolders.h"

#include <sys/time.h>

namespace qv
{
namespace
{
constexpr juce::int64 maxLogBytes = 524288;
}

RotatingFileLogger::RotatingFileLogger (juce::File logFile, juce::int64 sizeLimit)
    : file (std::move (logFile)), maxBytes (sizeLimit)
{
    file.getParentDirectory().createDirectory();
}

void RotatingFileLogger::append (const juce::String& text)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    const auto textBytes = (juce::int64) text.getNumBytesAsUTF8();
    const auto size = file.existsAsFile() ? file.getSize() : 0;

    // An empty file is never rotated, so a line longer than the whole limit still gets written.
    // With a limit of 524288, a 100-byte line rotates a file of 524200 bytes first.
    if (size > 0 && size + textBytes > maxBytes)
    {
        const auto rotated = file.getSiblingFile (file.getFileName() + ".1");
        rotated.deleteFile();

        if (file.moveFileTo (rotated))
            file.create();
    }

    juce::FileOutputStream out (file, 16384);

    // Closing the stream writes the line. Its flush() would also fsync the file: milliseconds
    // of waiting for the disk on every line, which every logged service request paid.
    if (out.openedOk())
        out.writeText (text, false, false, nullptr);
}

juce::File logFile()
{
    return stateHome().getChildFile ("Corvane").getChildFile ("corvane.log");
}

juce::String formatLogTime (juce::int64 millisSinceEpoch)
{
    const juce::Time t (millisSinceEpoch);
    const auto seconds = (double) t.getSeconds() + (double) t.getMilliseconds() / 1000.0;

    // The width of 6 includes the point and three decimals: 9 s and 42 ms print as 09.042.
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f",
                                         t.getYear(), t.getMonth() + 1, t.getDayOfMonth(),
                                         t.getHours(), t.getMinutes(), seconds);

    const auto offsetMinutes = t.getUTCOffsetSeconds() / 60;

    if (offsetMinutes == 0)
        return text + "Z";

    // The sign is split off because / and % would each keep it: -210 minutes must give -03:30.
    const auto magnitude = std::abs (offsetMinutes);
    return text + (offsetMinutes < 0 ? "-" : "+")
           + juce::String::formatted ("%02d:%02d", magnitude / 60, magnitude % 60);
}

void logMessage (const juce::String& message)
{
    // Never destroyed: a thread that was let go may still log while the process exits.
    static auto& logger = *new RotatingFileLogger (logFile(), maxLogBytes);

    timeval now {};
    gettimeofday (&now, nullptr);
    const auto millis = (juce::int64) now.tv_sec * 1000 + (juce::int64) now.tv_usec / 1000;

    logger.append (formatLogTime (millis) + " " + message + "\r\n");
}

juce::String sanitiseForLog (const juce::String& text, int maxLength)
{
    juce::String clean;
    // A UTF-8 character takes at most four bytes; the extra four leave room for the ellipsis.
    clean.preallocateBytes ((size_t) juce::jmin (text.getNumBytesAsUTF8(), (size_t) maxLength * 4) + 4);

    int count = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && count < maxLength; ++count)
    {
        const auto c = p.getAndAdvance();
        const auto isControl = c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
        clean += isControl ? juce::juce_wchar (' ') : c;
    }

    // The ellipsis comes on top of the cap: at 300, a text of 301 characters yields 300 and the
    // ellipsis, one of exactly 300 stays whole.
    if (count >= maxLength && text.length() > maxLength)
        clean += juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    return clean;
}

juce::String urlForLog (const juce::String& url)
{
    return url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
}
} // namespace qv
