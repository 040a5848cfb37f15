#pragma once

#include <juce_core/juce_core.h>

namespace qv
{

// Result records of the service client. Plain values, handed to callbacks on the
// message thread. HTTP status 0 always means that no answer arrived.

struct LoginResult
{
    bool ok = false; // HTTP 200 and a non-empty token
    juce::String token;
    juce::String code; // service error code, "NO_NETWORK" without an answer
    juce::String message;
    int credits = -1; // -1 when the answer gives none
};

struct CreateResult
{
    bool ok = false;
    bool insufficientCredits = false; // HTTP 402
    juce::String conversionId;
    juce::String error;
    bool unauthorized = false; // HTTP 401
    juce::String code;         // "code" of a 402 answer
};

struct UploadResult
{
    bool ok = false;
    juce::String key; // storage key handed out with the signed URL
    juce::String error;
    bool unauthorized = false; // the signed-URL request answered HTTP 401
};

struct TriggerResult
{
    static constexpr int started = 0;          // 200
    static constexpr int notUploaded = 1;      // 202: the service never saw the audio
    static constexpr int transientFailure = 2; // 500, 502, 503, 504
    static constexpr int failed = 3;           // any other status
    static constexpr int noAnswer = 4;         // status 0

    int outcome = noAnswer;
    juce::String message;
    int httpStatus = 0;
};

struct StatusResult
{
    bool ok = false;        // HTTP 200
    juce::String status;    // "conversion"."status"
    juce::String keyObject; // "conversion"."keyObject": storage key of the finished MIDI
    juce::String message;
    bool unauthorized = false; // HTTP 401
    bool notFound = false;     // HTTP 404: the service no longer has the conversion
};

struct DownloadResult
{
    bool ok = false;
    juce::MemoryBlock data;
    juce::String error;
    bool unauthorized = false; // the signed-URL request answered HTTP 401
    int httpStatus = 0;        // of the step that failed (signed URL or transfer); 0 without an answer
};

struct GenerateResult
{
    bool ok = false; // HTTP 200
    int httpStatus = 0;
    bool unauthorized = false; // HTTP 401
    juce::String error;
};

struct DesktopAuthStart
{
    bool ok = false;
    juce::String requestId;
    juce::String message;
};

struct DesktopAuthPoll
{
    static constexpr int pending = 0;
    static constexpr int signedIn = 1;
    static constexpr int expired = 2;

    int status = pending;
    juce::String token;   // set when status is signedIn
    juce::String message; // why the request is over when status is expired
};

struct AppVersionResult
{
    bool ok = false;
    juce::String minSupported;
    juce::String latest;
    juce::String downloadUrl;
};

struct EntitlementResult
{
    bool ok = false;
    int credits = 0; // the plan's credits, spendable on covered apps only
    int offerCredits = 0;
    int purchasedCredits = 0;
    bool coversAllApps = false;
    juce::StringArray coveredApps;
    juce::int64 creditsResetAt = 0; // seconds since 1970-01-01 UTC, 0 when not given
    int httpStatus = 0;
};

struct YoutubeInfoResult
{
    bool ok = false; // HTTP 200
    bool found = false;
    bool unauthorized = false; // HTTP 401
    int httpStatus = 0;
    juce::String title;
    int durationSeconds = 0;
    juce::String error;
};

struct YoutubeConvertResult
{
    bool ok = false;           // HTTP 200 or 202
    bool unauthorized = false; // HTTP 401
    int httpStatus = 0;
    juce::String jobId;
    juce::String text; // the service's words on a refusal
};

} // namespace qv
