#pragma once

#include "service/ConversionHistory.h"
#include "service/IApiClient.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

namespace qv
{

class FileUpload;
class HttpExchange;

/** The one client of the transcription service.

    Short requests run on one pool of two threads, long transfers (uploads, the trigger's
    long-poll, downloads, generation) on another, so neither kind blocks the other. Every
    result is posted to the message thread and dropped there when the client is gone.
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

    /** One blocking exchange; only for pool threads. An empty externalUrl means baseUrl + path. */
    HttpResponse request (const juce::String& method, const juce::String& path, const juce::String& body, int timeoutMs,
                          bool binaryResponse, const juce::String& externalUrl, bool withJsonAuthHeaders,
                          bool logRequest);

    void runAsync (std::function<void()> job);    // short-request pool
    void runBlocking (std::function<void()> job); // long-transfer pool

    void registerStream (HttpExchange* stream);
    void deregisterStream (HttpExchange* stream);

    /** Answers above these sizes count as failed exchanges. */
    static constexpr juce::int64 maxTextResponseBytes = 16 * 1024 * 1024;
    static constexpr juce::int64 maxDownloadBytes = 256 * 1024 * 1024;

    /** Caps every exchange's time-out, so that tests can reach it quickly. */
    void limitTimeoutsForTesting (int maxTimeoutMs);

private:
    struct Exchange;

    /** A trigger long-poll that releaseTrigger may end, known from queueing until its job is gone. */
    struct HeldTrigger
    {
        HeldTrigger (ApiClient& owner, const juce::String& id);
        ~HeldTrigger();

        ApiClient& client;
        const juce::String conversionId;
        HttpExchange* stream = nullptr;           // while its exchange runs; guarded by streamLock
        bool released = false;                    // guarded by streamLock
    };

    bool isReleased (const HeldTrigger& held) const;

    static thread_local HeldTrigger* runningTrigger;   // the trigger whose exchange runs on this thread
    template <typename Result> class Reply;

    bool isCancelling() const noexcept;
    int effectiveTimeout (int timeoutMs) const noexcept;
    bool isAcceptableServiceUrl (const juce::String& url) const;
    void registerUpload (FileUpload* upload);
    void deregisterUpload (FileUpload* upload);

    template <typename Result> std::shared_ptr<Reply<Result>> makeReply (std::function<void (Result)> callback);

    juce::String baseUrl;

    juce::CriticalSection tokenLock;
    juce::String token;
    juce::String account;

    mutable juce::CriticalSection streamLock;
    std::set<HttpExchange*> openStreams;
    std::set<FileUpload*> openUploads;
    std::set<HeldTrigger*> heldTriggers;

    std::atomic<int> cancelling{0}; // raised while any cancelAll runs
    std::atomic<bool> shuttingDown{false};
    std::atomic<int> timeoutLimitMs{0};
    std::shared_ptr<int> aliveToken;

    std::unique_ptr<juce::ThreadPool> requestPool;
    std::unique_ptr<juce::ThreadPool> transferPool;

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
