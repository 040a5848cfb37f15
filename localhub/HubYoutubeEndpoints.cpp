/*
 * Answers questions about videos from the local library and plays the part of fetching their
 * audio. Nothing is downloaded here: a fetch points the conversion at the audio file its library
 * entry names. Both endpoints authenticate first and hold stateLock throughout.
 */
#include "localhub/HubServerDetail.h"

namespace qv::localhub
{
using namespace hubdetail;

HttpReply HubServer::youtubeInfo (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;

    if (!authenticateLocked (request, failure))
        return failure;

    const auto* video = youtube.find (textFromPeer (param (request, "videoId")));

    // An unknown video is a normal answer with status 200, unlike in youtubeFetch, where it is a
    // 404.
    if (video == nullptr)
        return jsonReply (200, object ({{"found", false}}));

    return jsonReply (
        200, object ({{"found", true},
                      {"videoInfo", object ({{"title", video->title}, {"duration", video->durationSeconds}})}}));
}

HttpReply HubServer::youtubeFetch (const httplib::Request& request, const std::string& body)
{
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto c = ownedConversionLocked (json.getProperty ("conversionId", {}).toString(), *userId, failure);

    // Only the status of the failure is kept; the body is rebuilt with a "text" property like this
    // endpoint's other replies past the sign-in check.
    if (c == nullptr)
        return jsonReply (failure.status, object ({{"text", "Unknown conversion"}}));

    const auto videoId = YoutubeLibrary::videoIdOf (json.getProperty ("ytUrl", {}).toString());
    const auto* video = youtube.find (videoId);

    if (video == nullptr)
        return jsonReply (404, object ({{"text", "This video could not be found"}}));

    if (video->isPrivate)
        return jsonReply (403, object ({{"text", "This video is private and cannot be fetched"}}));

    // Written after the last check, so a refused fetch leaves the conversion as it was.
    c->youtubeVideoId = videoId;
    c->audio = video->audio;
    return jsonReply (200, object ({{"jobId", "yt-" + c->id}, {"text", "Audio fetched"}}));
}

} // namespace qv::localhub
