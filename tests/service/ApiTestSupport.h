#pragma once

// Shared by the service client's tests: a client on a private localhub, waiting for one
// delivery, reading the log and the hub's journal, and a bare socket server for answers
// that localhub does not give (redirects, raw request heads).

#include "service/ApiClient.h"
#include "tests/support/Localhub.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <mutex>
#include <optional>

namespace qvtest
{
inline juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
inline juce::String arrow() { return utf8 (u8" \u2192 "); }
inline juce::String sessionExpiredText() { return utf8 (u8"Session expired \u2014 please sign in again"); }
inline juce::String noConnectionText()
{
    return utf8 (u8"No internet connection \u2014 check your network and try again");
}

/** Waits for a condition without running the message loop, so that posted results stay queued. */
inline bool waitWithoutDelivering (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return condition();

        juce::Thread::sleep (5);
    }

    return true;
}

/** What one call delivered: how often, on which thread, and the last result. */
template <typename Result> struct Delivery
{
    int count = 0;
    bool onMessageThread = true;
    std::optional<Result> result;
};

template <typename Result> using DeliveryPtr = std::shared_ptr<Delivery<Result>>;

/** A callback that records into a delivery that outlives the test's stack. */
template <typename Result> std::function<void (Result)> recorder (const DeliveryPtr<Result>& delivery)
{
    return [delivery] (Result r)
    {
        ++delivery->count;
        delivery->onMessageThread = delivery->onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        delivery->result = std::move (r);
    };
}

/** A server on a free loopback port that answers every request with one canned response
    and keeps what it received: the head, a small body, and the body's size. */
class RawHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String head; // request line and headers, without the blank line
        juce::String body; // kept when at most 64 KiB
        juce::int64 bodyBytes = 0;
    };

    /** Bytes of an answer that need not be valid text. */
    struct Bytes
    {
        std::string bytes;
    };

    explicit RawHttpServer (const juce::String& response) : RawHttpServer (Bytes { response.toStdString() }) {}

    explicit RawHttpServer (Bytes response) : juce::Thread ("raw http"), canned (std::move (response.bytes))
    {
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~RawHttpServer() override { stopThread (4000); }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

    std::vector<Request> requests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> peer (listener.waitForNextConnection());

            if (peer != nullptr)
                serve (*peer);
        }
    }

    void serve (juce::StreamingSocket& peer)
    {
        std::vector<char> buffer (1 << 16);
        juce::MemoryBlock start;
        Request request;
        int headEnd = -1;
        juce::int64 length = 0, idleMs = 0;

        while (! threadShouldExit() && idleMs < 20000)
        {
            if (headEnd >= 0 && request.bodyBytes >= length)
                break;

            if (peer.waitUntilReady (true, 50) != 1)
            {
                idleMs += 50;
                continue;
            }

            const auto n = peer.read (buffer.data(), (int) buffer.size(), false);

            if (n <= 0)
                break;

            idleMs = 0;

            if (headEnd >= 0)
            {
                request.bodyBytes += n;

                if (request.bodyBytes <= 65536)
                    request.body += juce::String::fromUTF8 (buffer.data(), n);

                continue;
            }

            start.append (buffer.data(), (size_t) n);
            const auto text = start.toString();
            headEnd = text.indexOf ("\r\n\r\n");

            if (headEnd >= 0)
            {
                request.head = text.substring (0, headEnd);
                const auto head = request.head.toLowerCase();
                const auto at = head.indexOf ("content-length:");
                length = at < 0 ? 0
                                : head.substring (at + 15)
                                      .upToFirstOccurrenceOf ("\r\n", false, false)
                                      .trim()
                                      .getLargeIntValue();

                const auto bodyStart = (int) request.head.getNumBytesAsUTF8() + 4;
                request.bodyBytes = (juce::int64) start.getSize() - bodyStart;
                request.body = juce::String::fromUTF8 (static_cast<const char*> (start.getData()) + bodyStart,
                                                       (int) request.bodyBytes);
            }
        }

        {
            const std::lock_guard<std::mutex> guard (lock);
            received.push_back (request);
        }

        peer.write (canned.data(), (int) canned.size());
        peer.close();
    }

    juce::StreamingSocket listener;
    const std::string canned;
    mutable std::mutex lock;
    std::vector<Request> received;
};

/** A client on a private localhub, in a private HOME whose log the test reads. */
class ApiTest : public ::testing::Test
{
public:
    ApiTest() : client (std::make_unique<qv::ApiClient> (hub.hubUrl())) {}

    /** Starts an operation and runs the message loop until it has delivered once. */
    template <typename Result>
    Result await (const std::function<void (std::function<void (Result)>)>& start, int timeoutMs = 30000)
    {
        auto delivery = std::make_shared<Delivery<Result>>();
        start (recorder (delivery));
        EXPECT_TRUE (pumpUntil ([delivery] { return delivery->count > 0; }, timeoutMs)) << "no delivery";
        EXPECT_TRUE (delivery->onMessageThread);
        return delivery->result.value_or (Result{});
    }

    /** A token of the seeded account, given to the client. */
    juce::String signIn (const juce::String& email = "ada@example.com")
    {
        const auto answer = hub.control ("POST", "/__localhub/tokens", "{\"email\":\"" + email + "\"}");
        const auto token = juce::JSON::parse (answer.body)["token"].toString();
        client->setToken (token);
        return token;
    }

    void fault (const juce::String& method, const juce::String& path, const juce::String& rest)
    {
        hub.fault (method, path, rest);
    }

    /** A signed-in free preview of the piano app whose audio is on the service, not yet triggered. */
    juce::String uploadedConversion()
    {
        signIn();

        qv::ConversionOptions options;
        options.appName = "pianozeph";
        options.isFree = true;

        const auto created =
            await<qv::CreateResult> ([&] (auto cb) { client->createConversion ("Tune", options, cb); });
        const auto wav = writeToneWav (home.tempDir().getChildFile ("tune.wav"), {{440.0, 0.5}, {523.25, 0.5}});
        const auto uploaded =
            await<qv::UploadResult> ([&] (auto cb) { client->uploadAudio (created.conversionId, wav, cb); });
        EXPECT_TRUE (created.ok && uploaded.ok);
        return created.conversionId;
    }

    /** Journal entries of one path, oldest first. */
    juce::Array<juce::var> requestsTo (const juce::String& path)
    {
        juce::Array<juce::var> found;
        const auto journal = hub.journal();

        if (const auto* entries = journal.getArray())
            for (const auto& entry : *entries)
                if (entry["path"].toString() == path)
                    found.add (entry);

        return found;
    }

    /** Log lines that contain the fragment (the time stamp is ignored). */
    juce::StringArray logLinesWith (const juce::String& fragment) const
    {
        juce::StringArray found;

        for (const auto& line : home.logLines())
            if (line.contains (fragment))
                found.add (line.fromFirstOccurrenceOf (" ", false, false));

        return found;
    }

    juce::String lastLogLineWith (const juce::String& fragment) const
    {
        const auto lines = logLinesWith (fragment);
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }

    bool logged (const juce::String& fragment) const { return ! logLinesWith (fragment).isEmpty(); }

    /** A client whose hub refuses every connection. */
    static std::unique_ptr<qv::ApiClient> unreachableClient()
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        const auto port = probe.getBoundPort();
        probe.close();
        return std::make_unique<qv::ApiClient> ("http://127.0.0.1:" + juce::String (port));
    }

    TempHome home;
    Localhub hub;
    std::unique_ptr<qv::ApiClient> client;
};
} // namespace qvtest
