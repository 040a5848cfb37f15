/*
 * Streams one file to a URL with a libcurl PUT and reports the HTTP status. openFile must succeed
 * first, because it opens the stream and fixes the length that perform announces. During perform,
 * curl pulls the body through readBody and calls progress; both look at the atomic cancel flag,
 * which another thread may set.
 */
#include "service/FileUpload.h"

#include "core/AudioFormats.h"

#include <curl/curl.h>

namespace qv
{
FileUpload::FileUpload (const juce::String& u, const juce::File& f, int timeoutMs)
    : url (u), file (f), idleTimeoutMs (timeoutMs)
{
}

FileUpload::~FileUpload() = default;

bool FileUpload::openFile()
{
    if (!isRegularFile (file))
        return false;

    input = std::make_unique<juce::FileInputStream> (file);

    if (! input->openedOk())
    {
        // Leaves input null, which perform takes as nothing to send.
        input.reset();
        return false;
    }

    size = input->getTotalLength();
    return size >= 0;
}

struct FileUpload::Callbacks
{
    static size_t readBody (char* buffer, size_t size, size_t count, void* self)
    {
        auto& upload = *static_cast<FileUpload*> (self);

        if (upload.cancelled)
            return CURL_READFUNC_ABORT;

        // Capped at 1048576 bytes a call, so the cast to int can't overflow.
        const auto wanted = (int) juce::jmin ((size_t) (1 << 20), size * count);
        const auto read = upload.input->read (buffer, wanted);

        // Zero bytes is a proper end only once the announced size is reached. If a file of 1000
        // bytes stops at 600, the transfer is aborted and marked as a read failure.
        if (read < 0 || (read == 0 && upload.input->getPosition() < upload.size))
        {
            upload.readFailed = true;
            return CURL_READFUNC_ABORT;
        }

        return (size_t) read;
    }

    // Claims every byte as handled; a smaller count would make curl fail the transfer.
    static size_t discardAnswer (char*, size_t size, size_t count, void*) { return size * count; }

    // curl also calls this while no body data moves, so a cancel works during connecting or
    // waiting; a non-zero return aborts.
    static int progress (void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<FileUpload*> (self)->cancelled ? 1 : 0;
    }
};

FileUpload::Outcome FileUpload::perform()
{
    Outcome outcome;

    if (input == nullptr || cancelled)
        return outcome;

    auto* curl = curl_easy_init();

    if (curl == nullptr)
        return outcome;

    // The storage signs what the framework's stream would send: its form content type and
    // the length; "Expect:" stops curl from waiting for a 100-continue first.
    curl_slist* headers = nullptr;
    headers = curl_slist_append (headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append (headers, "Expect:");

    // Rounded up to whole seconds: 1500 ms gives 2 and 1 ms gives 1, while 0 stays 0 and sets no
    // limits below.
    const auto timeoutSeconds = (long) ((idleTimeoutMs + 999) / 1000);
    const auto userAgent = juce::String ("curl/") + curl_version_info (CURLVERSION_NOW)->version;

    curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect isn't followed; its 3xx status is reported as the outcome.
    curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (curl, CURLOPT_USERAGENT, userAgent.toRawUTF8());
    curl_easy_setopt (curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt (curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t) size);
    curl_easy_setopt (curl, CURLOPT_READFUNCTION, Callbacks::readBody);
    curl_easy_setopt (curl, CURLOPT_READDATA, this);
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, Callbacks::discardAnswer);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, this);
    // Without this curl leaves its progress reports off and never calls the progress callback.
    curl_easy_setopt (curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (curl, CURLOPT_XFERINFOFUNCTION, Callbacks::progress);
    curl_easy_setopt (curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt (curl, CURLOPT_HTTPHEADER, headers);

    if (timeoutSeconds > 0)
    {
        // As the framework's stream does: an idle limit, not a limit on the whole transfer.
        curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
        // Together with the next line: under 100 bytes a second for timeoutSeconds ends the
        // transfer.
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, 100L);
        curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    }

    // An HTTP refusal such as 403 is still CURLE_OK and reports its code; a failed or aborted
    // transfer leaves status 0.
    if (curl_easy_perform (curl) == CURLE_OK)
    {
        long code = 0;

        if (curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
            outcome.status = (int) code;
    }

    outcome.fileReadFailed = readFailed;

    // The handle goes before the header list, which it still refers to.
    curl_easy_cleanup (curl);
    curl_slist_free_all (headers);
    return outcome;
}
} // namespace qv
