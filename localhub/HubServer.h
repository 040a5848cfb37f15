#pragma once

#include "localhub/Accounts.h"
#include "localhub/FaultBook.h"
#include "localhub/HubCrypto.h"
#include "localhub/Journal.h"
#include "localhub/Transcriber.h"
#include "localhub/YoutubeLibrary.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace httplib
{
class Server;
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace qv::localhub
{
/** An answer before it is written: status, body and content type. */
struct HttpReply
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

struct HubOptions
{
    std::string bindAddress = "127.0.0.1";
    int hubPort = 0;
    int storagePort = 0;
    juce::File seedFile;
    juce::File dataFolder;
};

/** The loopback stand-in of the transcription service: a hub listener (REST API, web pages
    and the control interface under /__localhub/) and a storage listener for signed URLs. */
class HubServer
{
public:
    explicit HubServer (HubOptions options);
    ~HubServer();

    /** Reads the seed, prepares the data folder and starts both listeners; false with an error
        text when any of that fails (a bind address that is not loopback included). */
    bool start (juce::String& error);

    /** Releases every held request and stops both listeners. Safe to call twice. */
    void stop();

    juce::String hubUrl() const;
    juce::String storageUrl() const;

private:
    using Reply = HttpReply;

    struct Conversion;
    struct DesktopSignIn;
    struct LateRule;
    enum class Listener
    {
        hub,
        storage
    };

    void installRoutes (httplib::Server& server, Listener listener);
    /** An upload to storage arrives as a spooled file, every other body in memory. */
    void serve (Listener listener, const httplib::Request& request, httplib::Response& response,
                const std::string& body, const juce::File& upload = {});
    void receiveUpload (const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader);
    Reply route (const httplib::Request& request, const std::string& body);
    Reply serveStorage (const httplib::Request& request, const juce::File& upload);
    Reply control (const httplib::Request& request, const std::string& body);

    // Endpoints
    Reply login (const std::string& body);
    Reply desktopAuthStart();
    Reply desktopAuthPoll (const std::string& body);
    Reply desktopAuthPage (const httplib::Request& request);
    Reply desktopAuthApprove (const std::string& body);
    Reply userFindOne (const httplib::Request& request);
    Reply entitlement (const httplib::Request& request);
    Reply appVersion();
    Reply userConversions (const httplib::Request& request);
    Reply createConversion (const httplib::Request& request, const std::string& body);
    Reply updateConversion (const httplib::Request& request, const std::string& body);
    Reply uploadSignedUrl (const httplib::Request& request);
    Reply trigger (const httplib::Request& request, const std::string& body);
    Reply conversionStatus (const httplib::Request& request, const juce::String& id);
    Reply downloadSignedUrl (const httplib::Request& request, const juce::String& id);
    Reply generate (const httplib::Request& request, const juce::String& id, const std::string& body);
    Reply reconvertFull (const httplib::Request& request, const juce::String& id);
    Reply youtubeInfo (const httplib::Request& request);
    Reply youtubeFetch (const httplib::Request& request, const std::string& body);

    // Helpers; the ones named ...Locked expect stateLock to be held.
    std::optional<juce::String> authenticateLocked (const httplib::Request& request, Reply& failure);
    Account* findAccountLocked (const juce::String& idOrEmail);
    std::shared_ptr<Conversion> ownedConversionLocked (const juce::String& id, const juce::String& userId,
                                                       Reply& failure);
    /** The conversion of that id when the request's sign-in is valid and the conversion its own. */
    std::shared_ptr<Conversion> requestersConversionLocked (const httplib::Request& request, const juce::String& id,
                                                            Reply& failure);
    std::string issueTokenLocked (const Account& account);
    std::string signedUrlLocked (const std::string& method, const std::string& key);
    bool loadSeedLocked (juce::String& error);
    void resetLocked();
    void transcribe (const std::shared_ptr<Conversion>& conversion);
    /** Keeps the request waiting while the condition holds, for at most maxMs (0: no limit);
        false only when its client hung up during the wait. */
    bool holdWhile (const httplib::Request& request, const std::function<bool()>& condition, int maxMs);
    juce::File storageFile (const std::string& key) const;
    juce::var conversionJsonLocked (const Conversion& c, bool forControl) const;

    HubOptions options;
    std::unique_ptr<httplib::Server> hubListener, storageListener;
    std::thread hubThread, storageThread;
    int hubPort = 0, storagePort = 0;
    std::atomic<bool> stopping{false};

    Journal journal;
    FaultBook faults;
    YoutubeLibrary youtube;

    std::mutex stateLock;
    std::condition_variable stateChanged;
    int resetGeneration = 0;
    std::unique_ptr<TokenSigner> tokens;
    std::unique_ptr<UrlSigner> urls;
    std::vector<Account> accounts;
    std::map<juce::String, juce::String> issuedTokens; // token id -> user id
    std::set<juce::String> revokedTokens;
    std::map<juce::String, std::shared_ptr<Conversion>> conversions;
    std::vector<juce::String> conversionOrder;
    int nextConversionNumber = 1;
    std::map<juce::String, std::shared_ptr<DesktopSignIn>> signIns;
    std::map<std::string, juce::String> uploadTargets; // storage key -> conversion id
    std::vector<std::shared_ptr<LateRule>> lateRules;
    bool holdTriggers = false, processWhileHeld = true;
    juce::int64 signedUrlTtlMs = 900000;
    juce::String minSupported, latestVersion, downloadUrl;
};
} // namespace qv::localhub
