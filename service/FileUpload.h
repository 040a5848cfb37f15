#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace qv
{

/** One HTTP PUT of a file to a signed storage URL, streamed from disk.

    The framework's form-post keeps whole copies of the body in memory and writes a wrong
    length above 2 GiB, so this transfer talks to libcurl itself: memory stays bounded
    whatever the file's size. The URL is used exactly as given.
*/
class FileUpload
{
public:
    FileUpload (const juce::String& url, const juce::File& file, int idleTimeoutMs);
    ~FileUpload();

    struct Outcome
    {
        int status = 0;             // 0 when no answer arrived (or the transfer was cancelled)
        bool fileReadFailed = false;
    };

    /** Opens the file; false when it can't be read. */
    bool openFile();
    juce::int64 fileSize() const noexcept { return size; }

    /** Blocking; at most one call. */
    Outcome perform();

    /** Ends a running (or a later) perform() soon; callable from any thread. */
    void cancel() noexcept { cancelled = true; }

private:
    struct Callbacks;
    friend struct Callbacks;

    const juce::String url;
    const juce::File file;
    const int idleTimeoutMs;
    std::unique_ptr<juce::FileInputStream> input;
    juce::int64 size = 0;
    bool readFailed = false;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileUpload)
};

} // namespace qv
