// The update check: which versions the service still accepts, and the newest.

#include "service/ApiClientInternal.h"
#include "service/VersionCompare.h"

namespace qv
{
void ApiClient::fetchAppVersion (std::function<void (AppVersionResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    // The check is no account's business: a sign-in or sign-out that cancels it must not
    // leave its caller waiting, so a dropped check still answers "not ok" (fail open).
    reply->sendWhenDropped (AppVersionResult {});

    runAsync ([this, reply]
    {
        const auto answer = request ("GET", "/api/desktop/app-version?platform=linux", {}, 10000, false, {}, true, true);

        if (isCancelling())
            return;

        AppVersionResult result;

        if (answer.status == 200)
        {
            const auto json = parseAnswer (answer.text);
            result.minSupported = textOf (json["minSupported"]);
            result.latest = textOf (json["latest"]);
            result.downloadUrl = textOf (json["downloadUrl"]);

            // The download address is opened in the browser: only the service's kind of address.
            result.ok = isVersionString (result.minSupported) && isVersionString (result.latest)
                     && result.downloadUrl.isNotEmpty() && isAcceptableServiceUrl (result.downloadUrl);
        }

        if (result.ok)
        {
            logMessage ("api: version check ok (minSupported " + sanitiseForLog (result.minSupported, 40)
                        + ", latest " + sanitiseForLog (result.latest, 40) + ")");
        }
        else
        {
            result = {};
            logMessage ("api: version check failed or invalid (status " + juce::String (answer.status) + ") -- fail open");
        }

        reply->send (std::move (result));
    });
}
} // namespace qv
