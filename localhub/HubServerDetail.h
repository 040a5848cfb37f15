#pragma once

// What the endpoint files of the hub server share: reply builders, limits and the records of
// its state. Included only by the Hub*.cpp endpoint files and HubServer.cpp.

#include "localhub/Folders.h"
#include "localhub/HttpTools.h"
#include "localhub/HubServer.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qv::localhub::hubdetail
{
// Request bodies are held in memory, uploads to storage go to disk; larger ones are refused with 413.
constexpr size_t maxBodyBytes = (size_t) 512 * 1024 * 1024;
constexpr size_t maxUploadBytes = (size_t) 64 * 1024 * 1024 * 1024;

/** Reads a request's body through the library, in its pieces. A request without Content-Length
    and without chunked encoding has no body, and must not wait for the connection to close. */
inline bool readBody (const httplib::Request& request, const httplib::ContentReader& reader,
                      const std::function<bool (const char*, size_t)>& receive)
{
    const auto chunked = textFromPeer (request.get_header_value ("Transfer-Encoding")).containsIgnoreCase ("chunked");

    if (! request.has_header ("Content-Length") && ! chunked)
        return true;

    return reader (receive);
}

/** A body that could not be read whole (over the size limit, cut off) is refused, never served
    as if it were empty. */
inline void refuseBody (const httplib::Request& request, httplib::Response& response, bool overLimit, size_t limit)
{
    const auto tooLarge = overLimit || std::strtoull (request.get_header_value ("Content-Length").c_str(), nullptr, 10) > limit;
    response.status = tooLarge ? 413 : 400;
    response.set_content (tooLarge ? R"({"code":"PAYLOAD_TOO_LARGE","message":"The body is larger than localhub keeps"})"
                                   : R"({"code":"BAD_BODY","message":"The body could not be read"})",
                          "application/json");
}

constexpr juce::int64 tokenLifetimeSeconds = 30 * 24 * 3600;
constexpr juce::int64 signInLifetimeMs = 600000;
constexpr double previewSeconds = 30.0;

inline const char* const appIdentifiers[] = {"bandzeph", "pianozeph", "guitarzeph", "basszeph",    "drumzeph", "violinzeph",
                                      "saxzeph",  "singzeph",  "flutezeph",  "trumpetzeph", "organzeph"};

struct ArtifactKind
{
    const char* type;
    const char* fileName;
    const char* contentType;
};

inline const ArtifactKind artifactKinds[] = {
    {"midi", "midi.mid", "audio/midi"},
    {"midiNonQuantified", "midiNonQuantified.mid", "audio/midi"},
    {"separatedMidi", "separatedMidi.mid", "audio/midi"},
    {"musicxml", "score.musicxml", "application/vnd.recordare.musicxml+xml"},
    {"pdf", "score.pdf", "application/pdf"},
    {"gp5", "score.gp5", "application/octet-stream"},
};

inline const ArtifactKind* artifactKind (const juce::String& type)
{
    for (const auto& k : artifactKinds)
        if (type == k.type)
            return &k;

    return nullptr;
}

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [name, value] : properties)
        o->setProperty (name, value);

    return o;
}

inline juce::var parseJson (const std::string& body) { return juce::JSON::parse (textFromPeer (body)); }

inline std::string param (const httplib::Request& request, const char* name)
{
    return request.has_param (name) ? request.get_param_value (name) : std::string();
}

inline bool isKnownApp (const juce::String& app)
{
    for (auto* a : appIdentifiers)
        if (app == a)
            return true;

    return false;
}

inline std::string page (const juce::String& title, const std::string& bodyHtml)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape (title) +
           "</title><style>body{font-family:sans-serif;max-width:32em;margin:3em auto}"
           "input{display:block;margin:.4em 0 1em;width:100%}button{padding:.5em 2em}</style></head><body>\n" +
           bodyHtml + "\n</body></html>\n";
}

inline HttpReply jsonReply (int status, const juce::var& value)
{
    return {status, juce::JSON::toString (value, true).toStdString(), "application/json"};
}

inline HttpReply errorReply (int status, const char* code, const juce::String& message)
{
    return jsonReply (status, object ({{"code", code}, {"message", message}}));
}

inline HttpReply htmlReply (int status, const juce::String& title, const std::string& bodyHtml)
{
    return {status, page (title, bodyHtml), "text/html; charset=utf-8"};
}

inline void logRequest (const char* listener, const httplib::Request& request, int status)
{
    std::fprintf (stderr, "localhub: %s %s %s -> %d\n", listener, request.method.c_str(), request.path.c_str(), status);
}
} // namespace qv::localhub::hubdetail

namespace qv::localhub
{
struct HubServer::Conversion
{
    juce::String id, userId, appName, title, youtubeUrl, youtubeVideoId, guitarType, arrangedDifficulty, sourceId;
    bool isFree = false, isMusicCut = false, extracted = false, arranged = false, reconverted = false;
    double startTime = 0.0, endTime = 0.0;
    juce::String status = "created";
    bool failedByControl = false, transcribing = false;
    juce::File audio;
    juce::String keyObject;
    std::map<juce::String, juce::File> artifacts;
    std::vector<TranscribedNote> notes, quantizedNotes;
    juce::int64 createdAtMs = 0;
};

struct HubServer::DesktopSignIn
{
    juce::String state = "pending"; // approved, used, expired
    juce::String userId;
    juce::int64 createdMs = 0;
};

struct HubServer::LateRule
{
    juce::String type, conversionId;
    int asksLeft = 0;
    int delayMs = 0;
    std::map<juce::String, juce::int64> firstAskMs; // per conversion
};
} // namespace qv::localhub
