#pragma once

#include "core/BoundedWorker.h"
#include "service/ConversionHistory.h"
#include "service/IApiClient.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace qv
{

/** The one client of the transcription service.

    Short requests run on two worker threads, long transfers (uploads, the trigger's long-poll,
    downloads, generation) on two others, so neither kind blocks the other. Every result is
    posted to the message thread and dropped there when the client is gone. The client never
    waits for its workers beyond BoundedWorker's bound: a job can wait in a call that no cancel
    reaches, such as opening or reading an upload's file on a stalled disk.
*/
class ApiClient : public IApiClient
{
public:
    explicit ApiClient (const juce::String& baseUrl);
    ~ApiClient() override;

    void login (const juce::String& email, const juce::String& password,
                std::function<void (LoginResult)> callback) override;
    void createConversion (const juce::String& title, const ConversionOptions& options,
                           std::function<void (CreateResult)> callback) override;
    void uploadAudio (const juce::String& conversionId, const juce::File& audioFile,
                      std::function<void (UploadResult)> callback) override;
    void triggerTranscription (const juce::String& conversionId, std::function<void (TriggerResult)> callback) override;
    void fetchStatus (const juce::String& conversionId, std::function<void (StatusResult)> callback) override;
    void downloadMidi (const juce::String& conversionId, const juce::String& appName,
                       std::function<void (DownloadResult)> callback) override;
    void downloadArtifact (const juce::String& conversionId, const juce::String& artifactType,
                           std::function<void (DownloadResult)> callback) override;
    void generateArtifact (const juce::String& conversionId, const juce::String& format,
                           std::function<void (GenerateResult)> callback) override;
    void reconvertFull (const juce::String& previewConversionId, std::function<void (CreateResult)> callback) override;
    void fetchCredits (std::function<void (int)> callback) override;
    void fetchAccountEmail (std::function<void (juce::String)> callback) override;
    void fetchEntitlement (std::function<void (EntitlementResult)> callback) override;
    void fetchYoutubeInfo (const juce::String& videoIdOrLink,
                           std::function<void (YoutubeInfoResult)> callback) override;
    void convertYoutubeToMp3 (const juce::String& conversionId, const juce::String& youtubeUrl, bool isFree,
                              std::function<void (YoutubeConvertResult)> callback) override;
    void fetchAppVersion (std::function<void (AppVersionResult)> callback) override;
    void startDesktopAuth (std::function<void (DesktopAuthStart)> callback) override;
    void pollDesktopAuth (const juce::String& requestId, std::function<void (DesktopAuthPoll)> callback) override;
    void setToken (const juce::String& newToken) override;
    void cancelAll() override;
    juce::String accountId() const override;
    void releaseTrigger (const juce::String& conversionId) override;
    juce::String hubUrl() const override;

    struct UserConversionsResult
    {
        bool ok = false; // HTTP 200
        int httpStatus = 0;
        std::vector<ConversionHistoryItem> items; // newest first
    };

    /** The account's past conversions; only on the concrete client. A request cut off by
        cancelAll still answers, not ok with status 0. */
    void fetchUserConversions (std::function<void (UserConversionsResult)> callback);

    //==============================================================================
    struct HttpResponse
    {
        int status = 0;         // 0: no answer, a time-out, a cut-off or oversized body, or a cancel
        juce::String text;      // the body as UTF-8 text unless binaryResponse was set
        juce::MemoryBlock data; // the body as bytes when binaryResponse was set
    };

    /** One blocking exchange; only for worker threads. An empty externalUrl means baseUrl + path. */
    HttpResponse request (const juce::String& method, const juce::String& path, const juce::String& body, int timeoutMs,
                          bool binaryResponse, const juce::String& externalUrl, bool withJsonAuthHeaders,
                          bool logRequest);

    void runAsync (std::function<void()> job);    // short requests
    void runBlocking (std::function<void()> job); // long transfers
    /** A request that may spend a credit: once sent, a cancel no longer cuts it, since only its
        answer tells which conversion the credit bought. Dropped only while still queued. */
    void runPaying (std::function<void()> job);

    /** Answers above these sizes count as failed exchanges. */
    static constexpr juce::int64 maxTextResponseBytes = 16 * 1024 * 1024;
    static constexpr juce::int64 maxDownloadBytes = 256 * 1024 * 1024;

    /** Caps every exchange's time-out, so that tests can reach it quickly. */
    void limitTimeoutsForTesting (int maxTimeoutMs);

private:
    /** What the jobs share with the client: the hub's address, the token, the open exchanges and
        whether they are still wanted. A job holds this, never the client, so that one still in a
        call we don't control when the client goes finishes alone without touching it. */
    struct Link;

    /** A trigger long-poll that releaseTrigger may end, known from queueing until its job is gone. */
    struct HeldTrigger;

    template <typename Result> class Reply;

    template <typename Result> std::shared_ptr<Reply<Result>> makeReply (std::function<void (Result)> callback);

    const std::shared_ptr<Link> link;
    std::shared_ptr<int> aliveToken;

    // Reset in the destructor, so that both leave their workers within one wait.
    std::unique_ptr<BoundedWorkerPool> requestWorkers;
    std::unique_ptr<BoundedWorkerPool> transferWorkers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApiClient)
};

/** " (CODE)" from an answer's "code" (else its "error"); empty when both are empty or too long. */
juce::String slugSuffix (const juce::String& responseBody);

/** A MIDI file whose chunks all arrived (a header chunk, then every announced track whole)
    and whose time division gives real times. */
bool isCompleteMidiFile (const juce::MemoryBlock& data);

/** Ids the service hands out: ASCII letters, digits, "-" and "_", at most 128 characters. */
bool isValidConversionId (const juce::String& id);

} // namespace qv
