// Artefact downloads through signed storage URLs, and on-demand generation.

#include "service/ApiClientInternal.h"

#include <cstring>

namespace qv
{
namespace
{
// Fetches a conversion's files and asks the service to generate others. A download takes two
// requests: the service gives a signed address, then the bytes come from there and, for MIDI
// types, must form a complete file before the result is ok. For types that may not be ready yet, a
// 404 to the first request starts a bounded wait with repeated asking. The jobs share the link,
// and a cancelled one ends without sending its reply.
constexpr int standardTimeoutMs = 15000;
constexpr int transferTimeoutMs = 60000;
constexpr int generateTimeoutMs = 120000;
constexpr int waitStepMs = 1500;
// The latest waited time at which another round may start. Rounds start at 0, 1500 and so on up to
// 10500; after the eighth the count is 12000 and the loop ends. Time spent in requests is not
// counted.
constexpr int lastWaitStartMs = 11999;

// Decides both whether a 404 is waited out and whether the payload must pass isCompleteMidiFile.
bool isMidiType (const juce::String& type)
{
    return type == "midi" || type == "midiNonQuantified" || type == "separatedMidi";
}

bool waitsWhileNotReady (const juce::String& type) { return isMidiType (type) || type == "musicxml"; }

// MIDI stores numbers high byte first: 00 00 01 02 gives 258. Each byte is widened before its
// shift, as 0x80 or more shifted by 24 would not fit a signed int.
juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}
} // namespace

// A transfer cut short must never pass as a result.
bool isCompleteMidiFile (const juce::MemoryBlock& data)
{
    const auto size = data.getSize();
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());

    // 4 bytes of tag, 4 of length and 6 of header fields. The size test comes first because it
    // keeps memcmp and the reads up to bytes[13] inside the block.
    if (size < 14 || std::memcmp (bytes, "MThd", 4) != 0)
        return false;

    const auto headerLength = bigEndian32 (bytes + 4);

    // Added in 64 bits, since in 32 bits a length of 0xFFFFFFFF plus 8 would wrap to 7 and pass.
    // Headers longer than 6 are accepted and skipped in full.
    if (headerLength < 6 || 8 + (juce::uint64) headerLength > size)
        return false;

    // SMPTE timing with no ticks per frame turns every time into a division by zero.
    const auto smpte = (bytes[12] & 0x80) != 0;

    if (smpte && bytes[13] == 0)
        return false;

    const auto announcedTracks = ((int) bytes[10] << 8) | (int) bytes[11];
    int tracks = 0;
    juce::uint64 pos = 8 + (juce::uint64) headerLength;

    // Fewer than 8 bytes at the end are ignored. Each round moves pos by at least 8, so the loop
    // ends even with empty chunks.
    while (pos + 8 <= size)
    {
        const auto length = (juce::uint64) bigEndian32 (bytes + pos + 4);

        // A chunk at 14 with length 100 needs 122 bytes in all; a smaller block was cut inside it.
        if (pos + 8 + length > size)
            return false;

        if (std::memcmp (bytes + pos, "MTrk", 4) == 0)
            ++tracks;

        pos += 8 + length;
    }

    // Catches a cut exactly between two chunks: with 3 tracks announced and 2 present every length
    // fits, but the count does not. Extra tracks are accepted, and chunks with other tags are not
    // counted.
    return tracks >= announcedTracks;
}

// Only picks the type; the id check and the reply are left to downloadArtifact.
void ApiClient::downloadMidi (const juce::String& conversionId, const juce::String& appName,
                              std::function<void (DownloadResult)> callback)
{
    const juce::String type (appName == "pianozeph" ? "separatedMidi" : "midiNonQuantified");
    static_cast<IApiClient&> (*this).downloadArtifact (conversionId, type, std::move (callback));
}

void ApiClient::downloadArtifact (const juce::String& conversionId, const juce::String& artifactType,
                                  std::function<void (DownloadResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    if (!isValidConversionId (conversionId))
    {
        logMessage ("api: refused an invalid conversion id");
        DownloadResult result;
        result.error = apitext::invalidConversionId();
        reply->send (std::move (result));
        return;
    }

    runBlocking (
        [link = link, reply, conversionId, type = artifactType]
        {
            const auto askForUrl = [&link, &conversionId] (const juce::String& where)
            {
                // Escaped so that the type stays one query value whatever it holds.
                return link->request ("GET",
                                      "/api/conversion/" + conversionId +
                                          "/dl-signed-url?fileName=" + juce::URL::addEscapeChars (conversionId, false) +
                                          "&where=" + juce::URL::addEscapeChars (where, true),
                                      {}, standardTimeoutMs, false, {}, true, true);
            };

            const auto typeForLog = sanitiseForLog (type, 40);
            auto answer = askForUrl (type);

            if (link->isCancelling())
                return;

            // For other types a 404 is final at once.
            if (answer.status == 404 && waitsWhileNotReady (type))
            {
                logMessage ("api: " + typeForLog + apitext::utf8 (u8" pas encore pr\u00eat, attente\u2026"));
                int waitedMs = 0;

                while (answer.status == 404 && waitedMs <= lastWaitStartMs)
                {
                    // 7 x 200 + 100 = 1500 ms, in slices so that a cancel is noticed within about
                    // 200 ms. The sum must match waitStepMs, or waitedMs no longer tells the time
                    // slept.
                    for (int slice = 0; slice < 8; ++slice)
                    {
                        if (link->isCancelling())
                            return;

                        juce::Thread::sleep (slice < 7 ? 200 : 100);
                    }

                    answer = askForUrl (type);
                    waitedMs += waitStepMs;

                    if (link->isCancelling())
                        return;
                }

                if (answer.status == 404)
                {
                    if (type == "separatedMidi")
                    {
                        logMessage (apitext::utf8 (
                            u8"api: separatedMidi absent apr\u00e8s attente, fallback midiNonQuantified"));
                        // Asked once, with no wait of its own. The type keeps its old value, but
                        // both are MIDI types, so the payload check is the same.
                        answer = askForUrl ("midiNonQuantified");
                    }
                    else
                    {
                        logMessage ("api: " + typeForLog + apitext::utf8 (u8" absent apr\u00e8s attente born\u00e9e"));
                    }
                }
                else
                {
                    logMessage ("api: " + typeForLog + apitext::utf8 (u8" pr\u00eat (attente ") +
                                juce::String (waitedMs) + "ms)");
                }
            }

            if (link->isCancelling())
                return;

            DownloadResult result;
            result.unauthorized = (answer.status == 401);
            result.httpStatus = answer.status;

            if (answer.status == 401)
            {
                logMessage ("api: download unauthorized");
                result.error = apitext::sessionExpired();
                reply->send (std::move (result));
                return;
            }

            const auto signedUrl = textOf (parseAnswer (answer.text)["signedUrl"]);
            const bool urlRefused = signedUrl.isNotEmpty() && !link->isAcceptableServiceUrl (signedUrl);

            if (answer.status == 200 && signedUrl.isNotEmpty() && !urlRefused)
            {
                // The signed address takes the place of the path, and the JSON and auth headers
                // are left off because the request does not go to the service's API.
                auto transfer = link->request ("GET", {}, {}, transferTimeoutMs, true, signedUrl, false, true);

                if (link->isCancelling())
                    return;

                const bool passes = transfer.status == 200 && transfer.data.getSize() >= 5 &&
                                    (isMidiType (type) ? isCompleteMidiFile (transfer.data) : true);

                result.ok = passes;
                // From here on httpStatus is the transfer's. The unauthorized flag still comes
                // from the first answer, so a 401 now reads "Invalid download (status 401)" and
                // not as an expired session.
                result.httpStatus = transfer.status;
                // Moved even when the check failed, so data may hold a rejected payload: callers
                // must test ok first.
                result.data = std::move (transfer.data);

                if (passes)
                {
                    logMessage ("api: download ok (" + juce::String ((juce::int64) result.data.getSize()) + " bytes)");
                }
                else
                {
                    logMessage ("api: download transfer failed" +
                                juce::String (transfer.status == 200 ? " (bad-payload)" : ""));
                    result.error = transfer.status == 0
                                       ? apitext::noConnection()
                                       : "Invalid download (status " + juce::String (transfer.status) + ")";
                }

                reply->send (std::move (result));
                return;
            }

            // Reached for a failed first request, and for a 200 whose address is missing or
            // refused, which gives "Invalid download (status 200)".
            logMessage ("api: download prepare failed" +
                        (urlRefused ? juce::String (" (signed URL refused)") : logSuffix (answer.text)));
            result.error = answer.status == 0 ? apitext::noConnection()
                                              : "Invalid download (status " + juce::String (answer.status) + ")";
            reply->send (std::move (result));
        });
}

// Has the file made but returns none of its content; fetching it is downloadArtifact's work.
void ApiClient::generateArtifact (const juce::String& conversionId, const juce::String& format,
                                  std::function<void (GenerateResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    if (!isValidConversionId (conversionId))
    {
        logMessage ("api: refused an invalid conversion id");
        GenerateResult result;
        result.error = "Generation failed";
        reply->send (std::move (result));
        return;
    }

    runBlocking (
        [link = link, reply, conversionId, format]
        {
            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("format", format);

            const auto answer = link->request ("POST", "/api/conversion/" + conversionId + "/generate", jsonText (body),
                                               generateTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            GenerateResult result;
            result.ok = (answer.status == 200);
            result.unauthorized = (answer.status == 401);
            result.httpStatus = answer.status;

            const auto formatForLog = sanitiseForLog (format, 40);

            if (result.ok)
            {
                logMessage ("api: generate " + formatForLog + " ok");
            }
            else
            {
                // The service's own message is not passed on; only the code from its answer goes
                // to the log.
                result.error = answer.status == 401 ? apitext::sessionExpired()
                               : answer.status == 0 ? apitext::noConnection()
                                                    : juce::String ("Generation failed");
                logMessage ("api: generate " + formatForLog + " failed" + logSuffix (answer.text));
            }

            reply->send (std::move (result));
        });
}
} // namespace qv
