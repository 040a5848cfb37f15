/*
 * Stands in for the service so that a test decides when a sign-in request is answered and with
 * what. The login, start and poll calls each count themselves and store their callback; the
 * matching answer method later takes that callback out and runs it directly, before returning to
 * the test. One callback is held per kind, so a second request of the same kind replaces an
 * unanswered first one. The remaining requests drop their callbacks.
 */
#pragma once

#include "service/IApiClient.h"

#include <juce_events/juce_events.h>

namespace qvtest
{
/** A service client whose sign-in answers the test gives by hand; every other request stays
    unanswered. */
class ScriptedApiClient : public qv::IApiClient
{
public:
    juce::String lastEmail, lastPassword, token;
    int loginCalls = 0, startCalls = 0, pollCalls = 0;
    // Empty means that no request of the kind is open, which is what makes the answer methods
    // return false.
    std::function<void (qv::LoginResult)> loginReply;
    std::function<void (qv::DesktopAuthStart)> startReply;
    std::function<void (qv::DesktopAuthPoll)> pollReply;

    /** Answers the open request of that kind; false when none is open. */
    bool answerLogin (qv::LoginResult result) { return answer (loginReply, std::move (result)); }
    bool answerStart (qv::DesktopAuthStart result) { return answer (startReply, std::move (result)); }
    bool answerPoll (qv::DesktopAuthPoll result) { return answer (pollReply, std::move (result)); }

    // Both results are filled by position, so the order of LoginResult's fields matters here.
    static qv::LoginResult refused (const juce::String& code) { return { false, {}, code, {}, -1 }; }
    static qv::LoginResult accepted (const juce::String& newToken) { return { true, newToken, {}, {}, 3 }; }

    void login (const juce::String& email, const juce::String& password,
                std::function<void (qv::LoginResult)> callback) override
    {
        ++loginCalls;
        lastEmail = email;
        lastPassword = password;
        loginReply = std::move (callback);
    }

    void startDesktopAuth (std::function<void (qv::DesktopAuthStart)> callback) override
    {
        ++startCalls;
        startReply = std::move (callback);
    }

    // The request id is ignored, so a test can answer a poll whatever id it was made with.
    void pollDesktopAuth (const juce::String&, std::function<void (qv::DesktopAuthPoll)> callback) override
    {
        ++pollCalls;
        pollReply = std::move (callback);
    }

    // Keeps the last token set, which lets a test see which of two competing sign-ins won.
    void setToken (const juce::String& newToken) override { token = newToken; }
    // Any non-empty token gives the same id, so signing in with another token still looks like the
    // same account.
    juce::String accountId() const override { return token.isEmpty() ? juce::String() : "user-1"; }
    juce::String hubUrl() const override { return "https://hub.corvane.example"; }
    // Leaves the stored callbacks in place, so a test can still deliver an answer after a cancel
    // and check that it is ignored.
    void cancelAll() override {}
    void releaseTrigger (const juce::String&) override {}

    // The unnamed callback is destroyed when the call returns, along with whatever it captured by
    // value.
    void createConversion (const juce::String&, const qv::ConversionOptions&, std::function<void (qv::CreateResult)>) override {}
    void uploadAudio (const juce::String&, const juce::File&, std::function<void (qv::UploadResult)>) override {}
    void triggerTranscription (const juce::String&, std::function<void (qv::TriggerResult)>) override {}
    void fetchStatus (const juce::String&, std::function<void (qv::StatusResult)>) override {}
    void downloadMidi (const juce::String&, const juce::String&, std::function<void (qv::DownloadResult)>) override {}
    void downloadArtifact (const juce::String&, const juce::String&, std::function<void (qv::DownloadResult)>) override {}
    void generateArtifact (const juce::String&, const juce::String&, std::function<void (qv::GenerateResult)>) override {}
    void reconvertFull (const juce::String&, std::function<void (qv::CreateResult)>) override {}
    void fetchCredits (std::function<void (int)>) override {}
    void fetchAccountEmail (std::function<void (juce::String)>) override {}
    void fetchEntitlement (std::function<void (qv::EntitlementResult)>) override {}
    void fetchYoutubeInfo (const juce::String&, std::function<void (qv::YoutubeInfoResult)>) override {}
    void convertYoutubeToMp3 (const juce::String&, const juce::String&, bool,
                              std::function<void (qv::YoutubeConvertResult)>) override {}
    void fetchAppVersion (std::function<void (qv::AppVersionResult)>) override {}

protected:
    /** Answers on the message thread after the caller has returned, as the real client does. */
    template <typename Result> static void later (std::function<void (Result)> callback, Result result)
    {
        juce::MessageManager::callAsync ([callback, result] { callback (result); });
    }

private:
    template <typename Reply, typename Result>
    static bool answer (Reply& reply, Result result)
    {
        if (reply == nullptr)
            return false;

        // The member is emptied before the call because the callback may start another request of
        // the same kind, whose new callback would be wiped out if the reset came afterwards. The
        // explicit nullptr is needed since a moved-from std::function is left in an unspecified
        // state.
        auto pending = std::move (reply);
        reply = nullptr;
        pending (std::move (result));
        return true;
    }
};
} // namespace qvtest
