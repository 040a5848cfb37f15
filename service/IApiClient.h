#pragma once

#include "core/ConversionOptions.h"
#include "service/ApiResults.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qv
{

/** The transcription service, as the account manager and the session see it.

    Every operation returns at once and calls its callback once, on the message thread,
    with the result by value - unless cancelAll() was called after it was asked, or the
    client is gone by then. Callbacks must not be empty.
*/
class IApiClient
{
public:
    virtual ~IApiClient() = default;

    virtual void login (const juce::String& email, const juce::String& password,
                        std::function<void (LoginResult)> callback) = 0;
    virtual void createConversion (const juce::String& title, const ConversionOptions& options,
                                   std::function<void (CreateResult)> callback) = 0;
    virtual void uploadAudio (const juce::String& conversionId, const juce::File& audioFile,
                              std::function<void (UploadResult)> callback) = 0;
    virtual void triggerTranscription (const juce::String& conversionId,
                                       std::function<void (TriggerResult)> callback) = 0;
    virtual void fetchStatus (const juce::String& conversionId, std::function<void (StatusResult)> callback) = 0;
    virtual void downloadMidi (const juce::String& conversionId, const juce::String& appName,
                               std::function<void (DownloadResult)> callback) = 0;
    virtual void downloadArtifact (const juce::String& conversionId, const juce::String& artifactType,
                                   std::function<void (DownloadResult)> callback) = 0;
    virtual void generateArtifact (const juce::String& conversionId, const juce::String& format,
                                   std::function<void (GenerateResult)> callback) = 0;
    virtual void reconvertFull (const juce::String& previewConversionId,
                                std::function<void (CreateResult)> callback) = 0;
    virtual void fetchCredits (std::function<void (int)> callback) = 0;
    virtual void fetchAccountEmail (std::function<void (juce::String)> callback) = 0;
    virtual void fetchEntitlement (std::function<void (EntitlementResult)> callback) = 0;
    virtual void fetchYoutubeInfo (const juce::String& videoIdOrLink,
                                   std::function<void (YoutubeInfoResult)> callback) = 0;
    virtual void convertYoutubeToMp3 (const juce::String& conversionId, const juce::String& youtubeUrl, bool isFree,
                                      std::function<void (YoutubeConvertResult)> callback) = 0;
    virtual void fetchAppVersion (std::function<void (AppVersionResult)> callback) = 0;
    virtual void startDesktopAuth (std::function<void (DesktopAuthStart)> callback) = 0;
    virtual void pollDesktopAuth (const juce::String& requestId, std::function<void (DesktopAuthPoll)> callback) = 0;

    /** The bearer token of later requests; an empty text signs out and clears the account id. */
    virtual void setToken (const juce::String& token) = 0;

    /** Cancels every request asked before it, open or queued, without waiting for any;
        callable on any thread. */
    virtual void cancelAll() = 0;

    /** The service's id of the signed-in user; empty when signed out. */
    virtual juce::String accountId() const = 0;

    /** Ends the open trigger long-poll of that conversion without a result (its callback is never
        called); every other request goes on. Nothing happens when none is open. */
    virtual void releaseTrigger (const juce::String& conversionId) = 0;

    /** The hub base URL this client talks to. */
    virtual juce::String hubUrl() const = 0;
};

} // namespace qv
