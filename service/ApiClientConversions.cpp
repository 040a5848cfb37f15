// Creation, upload, trigger, status and full re-conversion of a conversion.

#include "service/ApiClientInternal.h"
#include "service/FileUpload.h"

namespace qv
{
namespace
{
// Takes a conversion through its stages on the service: creating it, uploading its audio, starting
// the transcription, reading its status and turning a preview into a full conversion. Each method
// makes one reply and hands it, with the shared link, to a worker job that sends the requests and
// maps the HTTP status to a result; a status of 0 stands for no answer. Ids are checked before
// they go into a path or a result. After a request the job asks isCancelling() and, if so, leaves
// without sending, so the callback of a cancelled job is not called.
constexpr int standardTimeoutMs = 15000;
constexpr int uploadTimeoutMs = 60000;
// 13 minutes (780000 / 60000): the trigger's answer comes only at the end of the transcription, so
// a shorter limit would turn long ones into noAnswer.
constexpr int triggerTimeoutMs = 780000;

// Serves both a refused id and a failed trigger. It goes through utf8() because juce::String's
// plain char* constructor expects ASCII, which the dash is not.
juce::String triggerFailedText()
{
    return apitext::utf8 (u8"The transcription service failed \u2014 please try again");
}

void logRefusedId() { logMessage ("api: refused an invalid conversion id"); }
} // namespace

// A POST creates the conversion, and only arrangement mode adds a PUT that sets it up. The
// callback gets one result for both, so ok means that every step the mode needs has succeeded.
void ApiClient::createConversion (const juce::String& title, const ConversionOptions& options,
                                  std::function<void (CreateResult)> callback)
{
    // Title and options are copied into the job, because the caller's references may be gone by
    // the time a worker runs it.
    runPaying (
        [link = link, reply = makeReply (std::move (callback)), title, options]
        {
            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("app_name", options.appName);
            body->setProperty ("title", title);

            // Fields that do not apply are left out rather than sent empty or false; the same goes
            // for isInstrumentsExtracted and guitarType below.
            if (options.youtubeUrl.isNotEmpty())
                body->setProperty ("youtubeUrl", options.youtubeUrl);

            if (options.mode == Mode::extraction)
                body->setProperty ("isInstrumentsExtracted", true);

            if (options.appName == "guitarzeph")
                body->setProperty ("guitarType", options.guitarType);

            if (options.isFree)
            {
                // A free conversion is always a cut one, with the range fixed at 0 to 30 whatever
                // the mode.
                body->setProperty ("isFree", true);
                body->setProperty ("isMusicCut", true);
                body->setProperty ("startTime", 0);
                body->setProperty ("endTime", 30);
            }

            const auto answer = link->request ("POST", "/api/conversion-app-create", jsonText (body), standardTimeoutMs,
                                               false, {}, true, true);

            if (link->isCancelling())
                return;

            CreateResult result;
            result.insufficientCredits = (answer.status == 402);
            result.unauthorized = (answer.status == 401);

            const auto json = parseAnswer (answer.text);

            if (answer.status == 402)
                result.code = textOf (json["code"]);

            const auto message = textOf (json["message"]);

            // The order decides which text wins: 401 and 0 have fixed ones even if the service
            // sent a message, then comes that message, then a generic text. A 402 with a message
            // shows the message; a 500 without one gives "Server error (500)".
            if (answer.status == 401)
                result.error = apitext::sessionExpired();
            else if (answer.status == 0)
                result.error = apitext::noConnection();
            else if (message.isNotEmpty())
                result.error = message;
            else
                result.error = apitext::serverError (answer.status);

            // The error text is already filled here, even for a 200, and is cleared only once the
            // id has passed. A 200 without a usable id thus goes out as a failure, reading "Server
            // error (200)" if no message came with it.
            if (answer.status == 200)
            {
                // The id becomes part of paths and folder names: anything else is a server error.
                const auto id = textOf (json["conversion"]["id"]);

                if (isValidConversionId (id))
                {
                    result.conversionId = id;
                    result.ok = true;
                    result.error = {};
                }
            }

            if (! result.ok)
            {
                logMessage ("api: create failed" + logSuffix (answer.text));
                reply->send (std::move (result));
                return;
            }

            if (options.mode != Mode::arrangement)
            {
                reply->send (std::move (result));
                return;
            }

            if (link->isCancelling())
                return;

            juce::DynamicObject::Ptr setup (new juce::DynamicObject());
            setup->setProperty ("id", result.conversionId);
            setup->setProperty ("isArranged", true);
            setup->setProperty ("arrangedDifficulty", options.arrangedDifficulty);

            const auto setupAnswer = link->request ("PUT", "/api/conversion-update", jsonText (setup),
                                                    standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            if (setupAnswer.status != 200)
            {
                logMessage ("api: arrangement setup failed" + logSuffix (setupAnswer.text));

                // The conversion exists by now, so conversionId stays in the result while ok goes
                // back to false: callers must test ok, not the presence of an id. The flag and the
                // text now follow the PUT's status.
                result.ok = false;
                result.unauthorized = (setupAnswer.status == 401);
                result.error = setupAnswer.status == 401 ? apitext::sessionExpired()
                               : setupAnswer.status == 0
                                   ? apitext::noConnection()
                                   : "Arrangement setup failed (" + juce::String (setupAnswer.status) + ")";
            }

            reply->send (std::move (result));
        });
}

// Works in two requests: the service gives a signed address, then a FileUpload sends the file
// straight to it. The key comes from the first answer and stays in the result even if the transfer
// fails, so only ok tells that the file arrived.
void ApiClient::uploadAudio (const juce::String& conversionId, const juce::File& audioFile,
                             std::function<void (UploadResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    // A refused id starts no job, yet the callback still comes later on the message thread, since
    // send() posts it.
    if (! isValidConversionId (conversionId))
    {
        logRefusedId();
        UploadResult result;
        result.error = apitext::invalidConversionId();
        reply->send (std::move (result));
        return;
    }

    runBlocking (
        [link = link, reply, conversionId, audioFile]
        {
            // The id plus the local extension with its dot: for "take.wav" the name ends in
            // ".wav", and "take" itself is not sent.
            const auto fileName = conversionId + audioFile.getFileExtension();
            const auto answer = link->request (
                "GET", "/api/upload-signed-url?where=audio&fileName=" + juce::URL::addEscapeChars (fileName, false), {},
                standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            const auto json = parseAnswer (answer.text);
            const auto signedUrl = textOf (json["signedUrl"]);

            UploadResult result;
            result.key = textOf (json["key"]);

            if (answer.status != 200 || signedUrl.isEmpty() || !link->isAcceptableServiceUrl (signedUrl))
            {
                // A 200 with an address gets into this branch only when the address test failed,
                // so the log can name that cause.
                const bool refusedAddress = answer.status == 200 && signedUrl.isNotEmpty();
                logMessage ("api: upload prepare failed" +
                            (refusedAddress ? juce::String (" (signed URL refused)") : logSuffix (answer.text)));
                result.error = answer.status == 0 ? apitext::noConnection()
                                                  : "Upload failed (" + juce::String (answer.status) + ")";
                result.unauthorized = (answer.status == 401);
                reply->send (std::move (result));
                return;
            }

            // Serves a file that cannot be opened and one that fails during the transfer. It moves
            // the result into the reply, so a return must follow each call.
            const auto couldNotRead = [&]
            {
                logMessage ("api: upload aborted (could not read the audio file)");
                result.error = "Could not read the audio file";
                reply->send (std::move (result));
            };

            FileUpload upload (signedUrl, audioFile, link->effectiveTimeout (uploadTimeoutMs));

            if (! upload.openFile())
            {
                couldNotRead();
                return;
            }

            // Registering lets a cancel reach the upload while perform() blocks. The link holds a
            // bare pointer to this local object, so deregisterUpload must come before any return
            // below, the one for a cancel included.
            link->registerUpload (&upload);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto outcome = upload.perform();
            const auto elapsedMs = (juce::int64) (juce::Time::getMillisecondCounterHiRes() - start);
            link->deregisterUpload (&upload);

            if (link->isCancelling())
                return;

            // The signed address is written as <external> and so stays out of the log.
            logMessage ("http: PUT <external>" + apitext::utf8 (u8" \u2192 ") +
                        (outcome.status == 0 ? juce::String ("network-error") : juce::String (outcome.status)) + " (" +
                        juce::String (upload.fileSize() / 1024) + " KB, " + juce::String (elapsedMs) + "ms)");

            // Tested before the status, so that a read failure is reported as a problem with the
            // file and not with the network.
            if (outcome.fileReadFailed)
            {
                couldNotRead();
                return;
            }

            // Only 200 counts: a 204 ends as "Upload failed (204)". The unauthorized flag is left
            // alone, as a 401 from the signed address says nothing about the session.
            result.ok = (outcome.status == 200);

            if (! result.ok)
                result.error = outcome.status == 0 ? apitext::noConnection()
                                                   : "Upload failed (" + juce::String (outcome.status) + ")";

            reply->send (std::move (result));
        });
}

// Starts the transcription and waits for its end in a single request. Besides a cancel, the
// release of its HeldTrigger also ends the job without a result.
void ApiClient::triggerTranscription (const juce::String& conversionId, std::function<void (TriggerResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    if (! isValidConversionId (conversionId))
    {
        logRefusedId();
        TriggerResult result;
        result.outcome = TriggerResult::failed;
        result.message = triggerFailedText();
        reply->send (std::move (result));
        return;
    }

    // Made before the job is queued, so that a release coming while the job still waits is seen by
    // its first check. The job's shared pointer keeps the object alive while runningTrigger points
    // to it.
    auto held = std::make_shared<HeldTrigger> (link, conversionId);

    runBlocking (
        [link = link, reply, conversionId, held]
        {
            if (link->isReleased (*held))
                return;

            juce::DynamicObject::Ptr body (new juce::DynamicObject());
            body->setProperty ("conversionId", conversionId);

            // A long-poll: the service holds the answer until the transcription ends.
            Link::runningTrigger = held.get();
            const auto answer = link->request ("POST", "/api/modal/audio-conversion", jsonText (body), triggerTimeoutMs,
                                               false, {}, true, true);
            // The variable belongs to the thread, not to the job: left set, it would give the next
            // job on this worker a pointer to a trigger that may be gone.
            Link::runningTrigger = nullptr;

            if (link->isCancelling() || link->isReleased (*held))
                return;

            const auto message = textOf (parseAnswer (answer.text)["message"]);
            const auto status = answer.status;

            TriggerResult result;
            result.httpStatus = status;

            // 500, 502, 503 and 504 may pass and become transientFailure; 501 becomes failed, as
            // do 401 and 404. A 0 stays apart as noAnswer, because a lost connection does not tell
            // whether the transcription goes on.
            if (status > 499)
                result.outcome = (status == 500 || status == 502 || status == 503 || status == 504)
                                     ? TriggerResult::transientFailure
                                     : TriggerResult::failed;
            else if (status == 0)
                result.outcome = TriggerResult::noAnswer;
            else if (status == 200)
                result.outcome = TriggerResult::started;
            else if (status == 202)
                result.outcome = TriggerResult::notUploaded;
            else
                result.outcome = TriggerResult::failed;

            // The service's message is passed on only for started and notUploaded; the other
            // outcomes get fixed texts.
            if (result.outcome == TriggerResult::started || result.outcome == TriggerResult::notUploaded)
                result.message = message;
            else if (result.outcome == TriggerResult::noAnswer)
                result.message = "reseau/timeout long-poll -- recovery via polling";
            else
                result.message = triggerFailedText();

            if (result.outcome != TriggerResult::started)
                logMessage ("api: trigger failed" + logSuffix (answer.text));

            reply->send (std::move (result));
        });
}

// One request and one result, with no wait or retry, so polling is up to the caller.
void ApiClient::fetchStatus (const juce::String& conversionId, std::function<void (StatusResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    if (! isValidConversionId (conversionId))
    {
        logRefusedId();
        StatusResult result;
        result.message = apitext::invalidConversionId();
        reply->send (std::move (result));
        return;
    }

    runAsync (
        [link = link, reply, conversionId]
        {
            // The last argument turns request logging off, unlike in this file's other requests,
            // so repeated polls do not fill the log. Failures still get a line below.
            const auto answer =
                link->request ("GET", "/api/conversion/" + conversionId, {}, standardTimeoutMs, false, {}, true, false);

            if (link->isCancelling())
                return;

            const auto json = parseAnswer (answer.text);

            StatusResult result;
            // The fields are read whatever the status, and missing ones come out empty. A 404 sets
            // notFound and keeps the service's message, while 401 and 0 have theirs replaced
            // below.
            result.ok = (answer.status == 200);
            result.status = textOf (json["conversion"]["status"]);
            result.keyObject = textOf (json["conversion"]["keyObject"]);
            result.message = textOf (json["message"]);
            result.notFound = (answer.status == 404);

            if (answer.status == 401)
            {
                result.unauthorized = true;
                result.message = apitext::sessionExpired();
            }
            else if (answer.status == 0)
            {
                result.message = apitext::noConnection();
            }

            if (! result.ok)
                logMessage ("api: status failed" + logSuffix (answer.text));

            reply->send (std::move (result));
        });
}

// No audio is sent: the id in the path names the preview, and the result carries the conversion id
// from the answer.
void ApiClient::reconvertFull (const juce::String& previewConversionId, std::function<void (CreateResult)> callback)
{
    auto reply = makeReply (std::move (callback));

    if (! isValidConversionId (previewConversionId))
    {
        logRefusedId();
        CreateResult result;
        result.error = apitext::invalidConversionId();
        reply->send (std::move (result));
        return;
    }

    runPaying (
        [link = link, reply, previewConversionId]
        {
            const auto answer = link->request ("POST", "/api/conversion/" + previewConversionId + "/reconvert-full",
                                               "{}", standardTimeoutMs, false, {}, true, true);

            if (link->isCancelling())
                return;

            const auto status = answer.status;
            const auto json = parseAnswer (answer.text);

            CreateResult result;
            result.insufficientCredits = (status == 402);
            result.unauthorized = (status == 401);

            // Unlike in createConversion, the service's own message is not used: each failure gets
            // a fixed text, and a 402 also passes on its code.
            if (status == 401)
            {
                result.error = apitext::sessionExpired();
                logMessage ("api: unlock unauthorized");
            }
            else if (status == 402)
            {
                result.error = "Insufficient credits";
                result.code = textOf (json["code"]);
                logMessage ("api: unlock refused (insufficient-credits)");
            }
            else if (status == 200)
            {
                const auto id = textOf (json["conversion"]["id"]);

                if (isValidConversionId (id))
                {
                    result.ok = true;
                    result.conversionId = id;
                    logMessage ("api: unlock ok (conv " + id + ")");
                }
                else
                {
                    // An id that is not one of ours counts as missing: it would end up in paths.
                    result.error = "reconvert-full: missing conversion.id in response";
                }
            }
            else
            {
                // For a 422 the audio is gone, so trying again cannot help and the text asks for
                // the file. A 500 gives "Full transcription failed (500)" with the advice to
                // retry.
                if (status == 422)
                    result.error =
                        apitext::utf8 (u8"The audio for this preview has expired \u2014 please drop your file again");
                else if (status == 0)
                    result.error = apitext::noConnection();
                else
                    result.error = "Full transcription failed (" + juce::String (status) +
                                   apitext::utf8 (u8") \u2014 please try again");

                logMessage ("api: unlock failed" + logSuffix (answer.text));
            }

            reply->send (std::move (result));
        });
}
} // namespace qv
