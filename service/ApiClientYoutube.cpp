// The YouTube endpoints: video information, and fetching a link's audio for a conversion.

#include "service/ApiClientInternal.h"
#include "service/YoutubeLinks.h"

namespace qv
{
// Sends two kinds of YouTube request to the service, one that looks up a video and one that starts
// turning its audio into an MP3. Both calls wrap the callback in a reply object and hand runAsync
// a job that holds its own copies of the link and the arguments. The job makes the request, stops
// without sending a result if the link is cancelling, and otherwise turns the status and JSON into
// a result record.
void ApiClient::fetchYoutubeInfo (const juce::String& videoIdOrLink, std::function<void (YoutubeInfoResult)> callback)
{
    const auto trimmed = videoIdOrLink.trim();
    // A bare id is taken as it stands; other input goes through youtubeVideoId as a link.
    const auto videoId = isValidYoutubeId (trimmed) ? trimmed : youtubeVideoId (trimmed);

    runAsync (
        [link = link, reply = makeReply (std::move (callback)), videoId]
        {
            const auto answer =
                link->request ("GET", "/api/youtube-video-info?videoId=" + juce::URL::addEscapeChars (videoId, true),
                               {}, 15000, false, {}, true, true);

            if (link->isCancelling())
                return;

            YoutubeInfoResult result;
            result.httpStatus = answer.status;
            result.unauthorized = (answer.status == 401);

            if (answer.status == 200)
            {
                const auto json = parseAnswer (answer.text);
                const auto info = json["videoInfo"];

                // This only records the 200: a video the service doesn't know still gives ok true
                // with found false.
                result.ok = true;
                result.found = (bool) json["found"];
                result.title = textOf (info["title"]).trim();
                result.durationSeconds = jsonToInt (info["duration"]);
            }
            else
            {
                // An empty body gives "network error" whatever the status, so httpStatus tells a
                // missing answer (0) from a bare 500.
                result.error = answer.text.isNotEmpty() ? answer.text : juce::String ("network error");
            }

            reply->send (std::move (result));
        });
}

void ApiClient::convertYoutubeToMp3 (const juce::String& conversionId, const juce::String& youtubeUrl, bool isFree,
                                     std::function<void (YoutubeConvertResult)> callback)
{
    // Made before the id check, so that a refusal reaches the callback by the same road as an
    // answer.
    auto reply = makeReply (std::move (callback));

    if (! isValidConversionId (conversionId))
    {
        logMessage ("api: refused an invalid conversion id");
        YoutubeConvertResult result;
        result.text = apitext::invalidConversionId();
        reply->send (std::move (result));
        return;
    }

    runAsync (
        [link = link, reply, conversionId, youtubeUrl, isFree]
        {
            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("ytUrl", youtubeUrl);
            // The id "abc" becomes the file name "abc.mp3", one reason it is checked first.
            body->setProperty ("fileName", conversionId + ".mp3");
            body->setProperty ("isFree", isFree);
            body->setProperty ("conversionId", conversionId);

            const auto answer =
                link->request ("POST", "/api/convert-yt-to-mp3", jsonText (body), 20000, false, {}, true, true);

            if (link->isCancelling())
                return;

            // Parsed whatever the status, because a refusal carries its explanation in "text".
            const auto json = parseAnswer (answer.text);

            YoutubeConvertResult result;
            result.ok = (answer.status == 200 || answer.status == 202);
            result.unauthorized = (answer.status == 401);
            result.httpStatus = answer.status;
            result.jobId = textOf (json["jobId"]);
            result.text = textOf (json["text"]);

            reply->send (std::move (result));
        });
}
} // namespace qv
