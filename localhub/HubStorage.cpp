/*
 * Stores and hands out files below the data folder through URLs that carry an expiry time and a
 * signature. One method builds such a URL and serveStorage checks the same method, key and expiry
 * before it touches a file. A finished upload is tied back to its conversion through
 * uploadTargets.
 */
#include "localhub/HubServerDetail.h"

namespace qv::localhub
{
using namespace hubdetail;

// Slashes in the key become folders: "audio/a.wav" lies in the folder audio under storage.
juce::File HubServer::storageFile (const std::string& key) const
{
    return options.dataFolder.getChildFile ("storage").getChildFile (juce::String (key));
}

// The expiry is absolute, in milliseconds; with the initial lifetime of 900000 a URL lasts 15
// minutes. It stands in the URL as plain text because the check needs the very number that was
// signed.
std::string HubServer::signedUrlLocked (const std::string& method, const std::string& key)
{
    const auto expires = juce::Time::currentTimeMillis() + signedUrlTtlMs;
    return (storageUrl() + "/storage/" + juce::String (key) + "?expires=" + juce::String (expires) +
            "&signature=" + juce::String (urls->sign (method, key, expires)))
        .toStdString();
}

HttpReply HubServer::serveStorage (const httplib::Request& request, const juce::File& upload)
{
    const auto path = textFromPeer (request.path);
    const auto key = path.fromFirstOccurrenceOf ("/storage/", false, false).toStdString();
    // HEAD counts as GET, so a URL signed for GET answers both.
    const auto method = request.method == "HEAD" ? std::string ("GET") : request.method;

    // The prefix test is needed besides the key, because the cut above also finds "/storage/" in
    // the middle of a path.
    if (!path.startsWith ("/storage/") || key.empty() || key.find ("..") != std::string::npos ||
        !textFromPeer (key).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./"))
        return errorReply (404, "NOT_FOUND", "No such object");

    // Storage URLs carry their own signature; a bearer token has no business here.
    if (request.has_header ("Authorization"))
        return errorReply (400, "AUTHORIZATION_NOT_ALLOWED", "Signed URLs take no Authorization header");

    if (method != "GET" && method != "PUT")
        return errorReply (405, "METHOD_NOT_ALLOWED", "Only GET and PUT");

    const auto expiresText = param (request, "expires");
    const auto expires = juce::String (expiresText).getLargeIntValue();

    {
        // The lock covers just the use of urls; reading or moving a large file below does not hold
        // up other requests.
        const std::lock_guard<std::mutex> guard (stateLock);

        if (expiresText.empty() || !urls->check (method, key, expires, param (request, "signature")))
            return errorReply (403, "BAD_SIGNATURE", "The signature does not match");
    }

    // Tested after the signature, so a changed expiry is answered as a bad signature and not as an
    // expired URL.
    if (juce::Time::currentTimeMillis() > expires)
        return errorReply (403, "EXPIRED", "The signed URL has expired");

    const auto file = storageFile (key);

    if (method == "GET")
    {
        juce::MemoryBlock data;

        if (!file.loadFileAsData (data))
            return errorReply (404, "NOT_FOUND", "No such object");

        std::string contentType = "application/octet-stream";

        // The type follows from the file name alone: any key ending in "/score.pdf" is sent as
        // application/pdf, an unlisted name as plain bytes.
        for (const auto& k : artifactKinds)
            if (file.getFileName() == k.fileName)
                contentType = k.contentType;

        return {200, std::string (static_cast<const char*> (data.getData()), data.getSize()), contentType};
    }

    if (key.rfind ("audio/", 0) != 0)
        return errorReply (403, "READ_ONLY", "Only audio may be uploaded");

    // The folder has to exist before the move. A file already stored under this key is replaced.
    if (!makeFolder (file.getParentDirectory()) || !upload.moveFileTo (file))
        return errorReply (500, "STORAGE_FAILED", "Could not store the upload");

    // The conversion learns of its audio only once the file is in place. A key without a target,
    // or whose conversion is gone, still counts as stored.
    const std::lock_guard<std::mutex> guard (stateLock);

    if (const auto target = uploadTargets.find (key); target != uploadTargets.end())
        if (const auto c = conversions.find (target->second); c != conversions.end())
            c->second->audio = file;

    return jsonReply (200, object ({}));
}

} // namespace qv::localhub
