/*
 * Takes conversions from creation through upload, transcription and download, as the hub's answers
 * to requests about them. Records are shared pointers in conversions, listed in creation order by
 * conversionOrder, and both are used under stateLock. A client creates a conversion, asks for an
 * upload URL and then calls trigger, which runs transcribe; status ends as completed or failed,
 * after which generate can add further files. Transcribing and rendering run with the lock
 * released, on copies taken under it, and the results are stored after locking again.
 */
#include "localhub/HubServerDetail.h"
#include "localhub/Renderings.h"

namespace qv::localhub
{
using namespace hubdetail;

// The caller holds stateLock, since the record is read field by field. With forControl the answer
// also carries the owner, the source conversion and the notes, which the client endpoints here
// leave out by passing false.
juce::var HubServer::conversionJsonLocked (const Conversion& c, bool forControl) const
{
    auto json = object ({{"id", c.id},
                         {"app_name", c.appName},
                         {"title", c.title},
                         {"status", c.status},
                         {"isFree", c.isFree},
                         {"isInstrumentsExtracted", c.extracted},
                         {"isArranged", c.arranged},
                         {"createdAt", isoTimeUtc (c.createdAtMs)}});
    // The var shares ownership of this object, so properties set through the pointer show up in
    // the returned json.
    auto* o = json.getDynamicObject();

    // Empty optional fields are left out rather than sent as empty strings, so a reader has to
    // test for their presence.
    if (c.arrangedDifficulty.isNotEmpty())
        o->setProperty ("arrangedDifficulty", c.arrangedDifficulty);
    if (c.guitarType.isNotEmpty())
        o->setProperty ("guitarType", c.guitarType);
    if (c.youtubeUrl.isNotEmpty())
        o->setProperty ("youtubeUrl", c.youtubeUrl);
    if (c.keyObject.isNotEmpty())
        o->setProperty ("keyObject", c.keyObject);

    if (forControl)
    {
        o->setProperty ("userId", c.userId);
        // Asks the disk at the time of the call, so the answer changes if the audio file is
        // removed later.
        o->setProperty ("hasAudio", c.audio.existsAsFile());
        o->setProperty ("youtubeVideoId", c.youtubeVideoId);
        o->setProperty ("reconvertedFrom", c.sourceId);

        juce::Array<juce::var> types, notes;

        // Lists the artefact types alone; the file paths behind them are not sent.
        for (const auto& [type, file] : c.artifacts)
            types.add (type);

        // These are the notes as transcribed, not the quantized copy that generate renders from.
        for (const auto& n : c.notes)
            notes.add (
                object ({{"pitch", n.pitch}, {"start", n.start}, {"duration", n.duration}, {"velocity", n.velocity}}));

        o->setProperty ("artifacts", types);
        o->setProperty ("notes", notes);
    }

    return json;
}

// Looks a conversion up for one account and fills failure only when it returns null. An unknown id
// gives 404 and another account's id gives 403. The caller holds stateLock.
std::shared_ptr<HubServer::Conversion> HubServer::ownedConversionLocked (const juce::String& id,
                                                                         const juce::String& userId, Reply& failure)
{
    const auto it = conversions.find (id);

    if (it == conversions.end())
    {
        failure = errorReply (404, "CONVERSION_NOT_FOUND", "No such conversion");
        return nullptr;
    }

    if (it->second->userId != userId)
    {
        failure = errorReply (403, "FORBIDDEN", "That conversion is not yours");
        return nullptr;
    }

    // Sharing ownership lets trigger and transcribe keep using the record after the lock is
    // released, even if a reset empties the map meanwhile.
    return it->second;
}

// Puts authentication before the lookup, so a request without a valid sign-in learns nothing about
// which ids exist. Either step can write failure, and the caller returns it as it stands.
std::shared_ptr<HubServer::Conversion> HubServer::requestersConversionLocked (const httplib::Request& request,
                                                                              const juce::String& id, Reply& failure)
{
    const auto userId = authenticateLocked (request, failure);
    return userId ? ownedConversionLocked (id, *userId, failure) : nullptr;
}

HttpReply HubServer::userConversions (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    // The account named in the query must be the one that signed in; a missing parameter should
    // not match and is refused the same way.
    if (textFromPeer (param (request, "userId")) != *userId)
        return errorReply (403, "FORBIDDEN", "That account is not yours");

    juce::Array<juce::var> list;

    // Each listed id must also be a key of conversions: operator[] would insert a null pointer for
    // a missing one, and the next test would dereference it. createConversion and reconvertFull
    // add to both containers, and resetLocked clears both.
    for (const auto& id : conversionOrder)
        if (const auto& c = conversions[id]; c->userId == *userId)
            list.add (conversionJsonLocked (*c, false));

    return jsonReply (200, object ({{"conversions", list}}));
}

// Checks the request, charges the account and only then gives the record an id and publishes it,
// all under one lock. A refused request therefore leaves no half-made conversion and uses up no
// number.
HttpReply HubServer::createConversion (const httplib::Request& request, const std::string& body)
{
    // Parsed before locking, so that a large body does not keep other requests waiting.
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto app = json.getProperty ("app_name", {}).toString();

    // A body that is not a JSON object yields an empty app name above and is refused here, before
    // any field is copied.
    if (!json.isObject() || !isKnownApp (app))
        return errorReply (400, "UNKNOWN_APP", "app_name names no app");

    auto c = std::make_shared<Conversion>();
    c->userId = *userId;
    c->appName = app;
    c->title = json.getProperty ("title", {}).toString();
    c->youtubeUrl = json.getProperty ("youtubeUrl", {}).toString();
    c->youtubeVideoId = c->youtubeUrl.isNotEmpty() ? YoutubeLibrary::videoIdOf (c->youtubeUrl) : juce::String();
    c->extracted = (bool) json.getProperty ("isInstrumentsExtracted", false);
    c->guitarType = json.getProperty ("guitarType", {}).toString();
    c->isFree = (bool) json.getProperty ("isFree", false);
    c->isMusicCut = (bool) json.getProperty ("isMusicCut", false);
    // Missing times become 0.0, and transcribe treats an end that is not after the start as not
    // given.
    c->startTime = (double) json.getProperty ("startTime", 0.0);
    c->endTime = (double) json.getProperty ("endTime", 0.0);

    // Free previews cost nothing. A full transcription is charged here, after the checks above, so
    // a request they refuse costs no credit.
    if (!c->isFree)
    {
        auto* account = findAccountLocked (*userId);

        if (!account->spendCredit (app))
            return errorReply (402, account->refusalCode (app).toRawUTF8(),
                               "Not enough credits for a full transcription");
    }

    // Number 42 becomes cnv000042; above 999999 the id grows longer instead of being cut.
    // resetLocked leaves the counter alone, so a reset does not make it hand out old ids again.
    c->id = "cnv" + juce::String (nextConversionNumber++).paddedLeft ('0', 6);
    c->createdAtMs = juce::Time::currentTimeMillis();
    conversions[c->id] = c;
    conversionOrder.push_back (c->id);
    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

// Changes just the two arrangement fields. A body without an id looks up the empty string and
// fails like an unknown conversion.
HttpReply HubServer::updateConversion (const httplib::Request& request, const std::string& body)
{
    const auto json = parseJson (body);
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    auto c = requestersConversionLocked (request, json.getProperty ("id", {}).toString(), failure);

    if (c == nullptr)
        return failure;

    // An absent property leaves the stored value as it was, whereas one that is present overwrites
    // it, even with false.
    if (json.hasProperty ("isArranged"))
        c->arranged = (bool) json.getProperty ("isArranged", false);

    if (json.hasProperty ("arrangedDifficulty"))
        c->arrangedDifficulty = json.getProperty ("arrangedDifficulty", {}).toString();

    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

// Hands out a signed PUT URL for the audio of a conversion the requester owns. The file name has
// to be the conversion id, with or without an extension.
HttpReply HubServer::uploadSignedUrl (const httplib::Request& request)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto fileName = textFromPeer (param (request, "fileName"));
    // Both parts split at the first dot, so cnv000001.tar.gz gives the extension tar.gz, whose own
    // dot is not among nameChars, and is refused. A name without a dot has an empty extension and
    // passes.
    const auto stem = fileName.upToFirstOccurrenceOf (".", false, false);
    const auto extension = fileName.fromFirstOccurrenceOf (".", false, false);
    const auto nameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

    if (param (request, "where") != "audio")
        return errorReply (400, "BAD_REQUEST", "where must be audio");

    // The name becomes part of a storage path, so only plain names pass.
    if (stem.isEmpty() || !stem.containsOnly (nameChars) || extension.length() > 10 ||
        (fileName.contains (".") && (extension.isEmpty() || !extension.containsOnly (nameChars))))
        return errorReply (400, "BAD_FILE_NAME", "fileName must be the conversion id and an extension");

    // The stem doubles as the conversion id, which ties the upload to a record of this account.
    if (ownedConversionLocked (stem, *userId, failure) == nullptr)
        return failure;

    const auto key = "audio/" + fileName.toStdString();
    // Remembers which conversion the storage key belongs to. Asking again with the same name just
    // rewrites the same entry.
    uploadTargets[key] = stem;
    return jsonReply (
        200, object ({{"signedUrl", juce::String (signedUrlLocked ("PUT", key))}, {"key", juce::String (key)}}));
}

// Works in three steps: claim the record and copy its inputs under the lock, transcribe and write
// files without it, then lock again to store the outcome. The caller must not hold stateLock,
// because this method takes it twice.
void HubServer::transcribe (const std::shared_ptr<Conversion>& c)
{
    juce::File audio, folder;
    double start = 0.0, end = 0.0;
    RenderInfo info;

    {
        // A unique_lock, because the wait below has to release the mutex so that the running
        // transcription can finish.
        std::unique_lock<std::mutex> guard (stateLock);

        // A second trigger of the same conversion waits for the first one's work.
        while (c->transcribing && !stopping)
            stateChanged.wait_for (guard, std::chrono::milliseconds (50));

        // A second caller that waited usually leaves here, as the first run has set a final
        // status. The work is thus not repeated.
        if (stopping || c->status == "completed" || c->status == "failed")
            return;

        // Claims the record; until it is cleared, other callers stay in the wait loop above.
        c->transcribing = true;
        c->status = "processing";
        audio = c->audio;
        folder = options.dataFolder.getChildFile ("storage/artifacts").getChildFile (c->id);

        // A full, uncut conversion keeps start and end at 0.0, so a window is passed on just for
        // previews and cuts.
        if (c->isFree || c->isMusicCut)
        {
            start = c->startTime;
            // An end at or before the start counts as missing: start 10 and end 5 give a window
            // from 10 to 10 + previewSeconds.
            end = c->endTime > c->startTime ? c->endTime : c->startTime + previewSeconds;
        }

        // A preview may ask for a shorter window but not a longer one: start 30 and end 500 are
        // cut back to 30 + previewSeconds.
        if (c->isFree)
            end = std::min (end, start + previewSeconds);

        info = {c->title, c->appName, c->guitarType};
    }

    std::vector<TranscribedNote> notes;
    juce::String error;
    auto ok = Transcriber::transcribeFile (audio, start, end, notes, error);
    const auto quantized = renderings::quantize (notes);
    std::map<juce::String, juce::File> made;

    // Runs a writer only while ok still holds, so the first failure skips the remaining files.
    // Finished files are gathered in made and stay unknown to other threads until the lock is
    // taken again.
    const auto write = [&] (const char* type, const std::function<bool (const juce::File&)>& writer)
    {
        const auto file = folder.getChildFile (artifactKind (type)->fileName);

        if (ok && writer (file))
            made[type] = file;
        else
            ok = false;
    };

    // Keeps the timing as transcribed, while the midi and musicxml files below use the quantized
    // notes.
    write ("midiNonQuantified", [&] (const juce::File& f) { return renderings::writeMidi (f, notes, info); });
    write ("midi", [&] (const juce::File& f) { return renderings::writeMidi (f, quantized, info); });
    write ("musicxml", [&] (const juce::File& f) { return renderings::writeMusicXml (f, quantized, info); });

    if (info.appName == "pianozeph")
        write ("separatedMidi", [&] (const juce::File& f) { return renderings::writeMidi (f, notes, info); });

    // An empty error means that the transcriber gave no reason, which leaves the file writers as
    // the cause.
    if (!ok)
        std::fprintf (stderr, "localhub: transcription of %s failed: %s\n", c->id.toRawUTF8(),
                      error.isEmpty() ? "could not write its files" : error.toRawUTF8());

    const std::lock_guard<std::mutex> guard (stateLock);
    // Cleared on success and failure alike; otherwise later callers would wait until the server
    // stops.
    c->transcribing = false;

    // A failure imposed through failedByControl wins over a run that succeeded: its notes and
    // files are then not recorded.
    if (ok && !c->failedByControl)
    {
        c->notes = notes;
        c->quantizedNotes = quantized;
        // Published together with the status under one lock, so a reader who sees completed also
        // finds the artefacts.
        c->artifacts.insert (made.begin(), made.end());
        c->keyObject = "artifacts/" + c->id + "/midi.mid";
        c->status = "completed";
    }
    else
    {
        c->status = "failed";
    }

    // Wakes callers waiting for this run, and requests held in holdWhile, to look at the new
    // state.
    stateChanged.notify_all();
}

// Blocks until the transcription has ended and then reports its status. The record is checked and
// marked under the lock, which is released before the holds and the transcription, as those take
// it themselves.
HttpReply HubServer::trigger (const httplib::Request& request, const std::string& body)
{
    const auto id = parseJson (body).getProperty ("conversionId", {}).toString();
    std::shared_ptr<Conversion> c;

    // Locks stateLock itself, so it may be called only after the block below has released it.
    const auto finished = [&]
    {
        const std::lock_guard<std::mutex> guard (stateLock);
        const auto failed = c->status != "completed";
        return jsonReply (200, object ({{"status", c->status}, {"message", failed ? "Transcription failed" : ""}}));
    };

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        Reply failure;
        c = requestersConversionLocked (request, id, failure);

        if (c == nullptr)
            return failure;

        // Without audio there are three outcomes: a known public video supplies it, a video or
        // reconverted run that cannot get it fails, and an ordinary upload is still awaited.
        if (c->status == "created" && !c->audio.existsAsFile())
        {
            if (c->youtubeUrl.isNotEmpty() || c->reconverted)
            {
                // The service fetches YouTube audio itself, so such a run never asks for an upload.
                const auto* video = youtube.find (c->youtubeVideoId);

                if (video != nullptr && !video->isPrivate && !c->reconverted)
                    c->audio = video->audio;
                else
                    c->status = "failed";
            }
            else
            {
                // The status stays created, so the client can upload the audio and trigger again.
                return jsonReply (202, object ({{"message", "audio never received"}}));
            }
        }

        // Finished conversions answer at once, which makes a repeated trigger harmless to the
        // stored result.
        if (c->status == "failed" || c->status == "completed")
            return jsonReply (200, object ({{"status", c->status},
                                            {"message", c->status == "failed" ? "Transcription failed" : ""}}));

        // Set before the hold, so that conversionStatus already reports processing while the
        // transcription is kept back.
        c->status = "processing";
    }

    // The transcription runs whether or not the client still listens, unless it gave up on a
    // hold that kept the transcription back.
    if (!holdWhile (
            request, [this, c] { return holdTriggers && !processWhileHeld && !c->failedByControl; }, 0))
        return finished();

    // Reached once nothing keeps the work back: no hold is on, the hold allows processing, or the
    // conversion was failed by control, in which case transcribe returns early if the status is
    // already failed.
    transcribe (c);
    // Keeps back only the answer, as the work is done by now. The result is ignored because a
    // client that left changes nothing any more.
    holdWhile (
        request, [this, c] { return holdTriggers && !c->failedByControl; }, 0);
    return finished();
}

HttpReply HubServer::conversionStatus (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto c = requestersConversionLocked (request, id, failure);
    return c == nullptr ? failure : jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

// Gives a signed GET URL once the artefact exists and no late rule applies. Delayed and truly
// missing files get the same 404, so a client polls in the same way for both.
HttpReply HubServer::downloadSignedUrl (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto userId = authenticateLocked (request, failure);

    if (!userId)
        return failure;

    const auto type = textFromPeer (param (request, "where"));
    const auto* kind = artifactKind (type);

    // Only the presence of fileName is checked; the storage key below uses the name from the
    // artefact kind.
    if (kind == nullptr || !request.has_param ("fileName"))
        return errorReply (400, "BAD_REQUEST", "where must name an artefact type, and fileName is required");

    const auto c = ownedConversionLocked (id, *userId, failure);

    if (c == nullptr)
        return failure;

    bool late = false;

    // Runs through all rules even after one has made the answer late, so every matching rule
    // counts this ask. A rule without a conversionId applies to any conversion.
    for (auto& rule : lateRules)
    {
        if (rule->type != type || (rule->conversionId.isNotEmpty() && rule->conversionId != id))
            continue;

        // With asksLeft at 2, the first two asks are late and the third is no longer held back by
        // this count.
        if (rule->asksLeft > 0)
        {
            --rule->asksLeft;
            late = true;
        }

        if (rule->delayMs > 0)
        {
            const auto now = juce::Time::currentTimeMillis();
            // emplace keeps an entry that is already there, so the delay runs from the first ask
            // for this id. With delayMs at 5000, an ask 4999 ms later is still late and one at
            // 5000 ms is not.
            const auto first = rule->firstAskMs.emplace (id, now).first->second;
            late = late || now - first < rule->delayMs;
        }
    }

    const auto it = c->artifacts.find (type);

    if (late || it == c->artifacts.end() || !it->second.existsAsFile())
        return errorReply (404, "NOT_READY", "That file does not exist yet");

    const auto key = "artifacts/" + id.toStdString() + "/" + kind->fileName;
    return jsonReply (200, object ({{"signedUrl", juce::String (signedUrlLocked ("GET", key))}}));
}

// Renders a pdf or gp5 file on request from the quantized notes. The notes and titles are copied
// under the lock, so rendering does not block other requests.
HttpReply HubServer::generate (const httplib::Request& request, const juce::String& id, const std::string& body)
{
    const auto format = parseJson (body).getProperty ("format", {}).toString();
    std::shared_ptr<Conversion> c;
    std::vector<TranscribedNote> notes;
    RenderInfo info;

    {
        const std::lock_guard<std::mutex> guard (stateLock);
        Reply failure;
        c = requestersConversionLocked (request, id, failure);

        if (c == nullptr)
            return failure;

        if (format != "pdf" && format != "gp5")
            return errorReply (400, "UNSUPPORTED_FORMAT", "format must be pdf or gp5");

        // Before completion quantizedNotes is not filled in, so there would be nothing to render.
        if (c->status != "completed")
            return errorReply (409, "NOT_READY", "The transcription has not finished");

        notes = c->quantizedNotes;
        info = {c->title, c->appName, c->guitarType};
    }

    // The answer waits for the file, so that the download asked for next finds it.
    const auto file = options.dataFolder.getChildFile ("storage/artifacts")
                          .getChildFile (id)
                          .getChildFile (artifactKind (format)->fileName);
    // The format check above lets just two values through, so anything other than pdf is gp5 here.
    const auto ok =
        format == "pdf" ? renderings::writePdf (file, notes, info) : renderings::writeGuitarPro5 (file, notes, info);

    if (!ok)
        return errorReply (500, "GENERATION_FAILED", "Could not write the file");

    const std::lock_guard<std::mutex> guard (stateLock);
    // Recorded only after the write succeeded, since downloadSignedUrl offers whatever is listed
    // here. Generating again replaces the entry.
    c->artifacts[format] = file;
    return jsonReply (200, object ({{"format", format}, {"message", "generated"}}));
}

// Turns a free preview into a new, paid conversion with its own id and leaves the preview as it
// is. The credit is spent after the other checks, so a refusal by them costs nothing.
HttpReply HubServer::reconvertFull (const httplib::Request& request, const juce::String& id)
{
    const std::lock_guard<std::mutex> guard (stateLock);
    Reply failure;
    const auto preview = requestersConversionLocked (request, id, failure);

    if (preview == nullptr)
        return failure;

    if (!preview->isFree)
        return errorReply (400, "NOT_A_PREVIEW", "Only a free preview can be transcribed in full");

    if (!preview->audio.existsAsFile())
        return errorReply (422, "AUDIO_EXPIRED", "The audio of this preview is no longer held");

    auto* account = findAccountLocked (preview->userId);

    if (!account->spendCredit (preview->appName))
        return errorReply (402, account->refusalCode (preview->appName).toRawUTF8(),
                           "Not enough credits for a full transcription");

    // Copies the whole record to keep title, app, guitar type and audio. Whatever belongs to the
    // preview's own run has to be reset below, and so does any such field added to Conversion
    // later.
    auto c = std::make_shared<Conversion> (*preview);
    c->id = "cnv" + juce::String (nextConversionNumber++).paddedLeft ('0', 6);
    // With both flags off, transcribe passes no window, so the preview limit no longer applies.
    c->isFree = c->isMusicCut = false;
    c->startTime = c->endTime = 0.0;
    // Makes trigger fail the run if the audio has vanished by then, instead of asking the client
    // for an upload.
    c->reconverted = true;
    c->sourceId = preview->id;
    c->status = "created";
    c->failedByControl = c->transcribing = false;
    c->keyObject = {};
    c->artifacts.clear();
    c->notes.clear();
    c->quantizedNotes.clear();
    c->createdAtMs = juce::Time::currentTimeMillis();
    conversions[c->id] = c;
    conversionOrder.push_back (c->id);
    return jsonReply (200, object ({{"conversion", conversionJsonLocked (*c, false)}}));
}

} // namespace qv::localhub
