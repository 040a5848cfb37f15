// The update check: which versions the service still accepts, and the newest.

#include "service/ApiClientInternal.h"
#include "service/UrlLauncher.h"
#include "service/VersionCompare.h"

namespace qv
{
void ApiClient::fetchAppVersion (std::function<void (AppVersionResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    // The check is no account's business: a sign-in or sign-out that cancels it must not
    // leave its caller waiting, so a dropped check still answers "not ok" (fail open).
    reply->sendWhenDropped (AppVersionResult{});

    runAsync (
        [link = link, reply]
        {
            const auto answer =
                link->request ("GET", "/api/desktop/app-version?platform=linux", {}, 10000, false, {}, true, true);

            if (link->isCancelling())
                return;

            AppVersionResult result;

            if (answer.status == 200)
            {
                const auto json = parseAnswer (answer.text);
                result.minSupported = textOf (json["minSupported"]);
                result.latest = textOf (json["latest"]);
                result.downloadUrl = textOf (json["downloadUrl"]);

                // The download address is opened in the browser: only the service's kind of address,
                // and only one the launcher will open, or the update screen's button would do nothing.
                const auto refusal = result.downloadUrl.isEmpty() ? juce::String ("empty")
                                     : !link->isAcceptableServiceUrl (result.downloadUrl)
                                         ? juce::String ("not an address of the service")
                                         : UrlLauncher::refusalReason (result.downloadUrl);

                result.ok =
                    isVersionString (result.minSupported) && isVersionString (result.latest) && refusal.isEmpty();

                if (refusal.isNotEmpty())
                    logMessage ("api: version check download address refused, " + refusal + " (" +
                                sanitiseForLog (urlForLog (result.downloadUrl), 120) + ")");
            }

            if (result.ok)
            {
                logMessage ("api: version check ok (minSupported " + sanitiseForLog (result.minSupported, 40) +
                            ", latest " + sanitiseForLog (result.latest, 40) + ")");
            }
            else
            {
                result = {};
                logMessage ("api: version check failed or invalid (status " + juce::String (answer.status) +
                            ") -- fail open");
            }

            reply->send (std::move (result));
        });
}
} // namespace qv
