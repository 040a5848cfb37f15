// The service client against a private localhub: the upload of a large file (throughput and
// the client's peak memory growth, which must stay under 64 MiB whatever the file's size)
// and the cost of one short request on loopback, from the call to the answer on the message thread.
// Each has a twin run by the curl command line against the same localhub URL, the yardstick:
// a short request within 3x of curl's time, an upload at 0.95x curl -T's rate or better.

#include "service/ApiClient.h"
#include "tests/support/Localhub.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{
juce::int64 procStatusKiB (const char* field)
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith (field))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return 0;
}

/** One run of the curl command line; what its -w format prints. */
juce::String runCurl (const juce::StringArray& arguments)
{
    juce::StringArray command { "curl", "-s", "-o", "/dev/null" };
    command.addArray (arguments);
    juce::ChildProcess curl;

    if (! curl.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = curl.readAllProcessOutput();
    return curl.getExitCode() == 0 ? output : juce::String();
}

void resetPeakResidentSize() { juce::File ("/proc/self/clear_refs").replaceWithText ("5"); }

template <typename Result> Result awaitOnMessageThread (const std::function<void (std::function<void (Result)>)>& start)
{
    auto result = std::make_shared<std::optional<Result>>();
    start ([result] (Result r) { *result = std::move (r); });

    while (! result->has_value())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return std::move (**result);
}

struct Fixture
{
    Fixture()
    {
        client.setToken (hub.tokenFor ("ada@example.com"));

        qv::ConversionOptions options;
        options.isFree = true;
        conversionId = awaitOnMessageThread<qv::CreateResult> ([this, options] (auto cb)
                                                               { client.createConversion ("bench", options, cb); })
                           .conversionId;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    qvtest::Localhub hub;
    qv::ApiClient client{hub.hubUrl()};
    juce::String conversionId;

    /** A fresh signed URL for the conversion's audio. */
    juce::String uploadUrl()
    {
        return hub.request ("GET", "/api/upload-signed-url?where=audio&fileName=" + conversionId, {},
                            hub.tokenFor ("ada@example.com"))
            .json()["signedUrl"]
            .toString();
    }
};

/** A sparse file of that many MiB: it costs no disk space, and reading it costs no device time. */
juce::File sparseFile (juce::int64 mebibytes)
{
    const auto file = juce::File::createTempFile (".wav");
    file.create();

    if (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (mebibytes << 20)) != 0)
        return {};

    return file;
}
} // namespace

static void uploadLargeFile (benchmark::State& state)
{
    Fixture fixture;
    const auto size = (juce::int64) state.range (0) << 20;
    const auto file = sparseFile (state.range (0));

    if (file == juce::File())
    {
        state.SkipWithError ("could not size the file");
        return;
    }

    juce::int64 peakGrowthKiB = 0;

    for (auto _ : state)
    {
        resetPeakResidentSize();
        const auto before = procStatusKiB ("VmRSS");

        const auto result = awaitOnMessageThread<qv::UploadResult> (
            [&] (auto cb) { fixture.client.uploadAudio (fixture.conversionId, file, cb); });

        peakGrowthKiB = juce::jmax (peakGrowthKiB, procStatusKiB ("VmHWM") - before);

        if (! result.ok)
            state.SkipWithError (result.error.toRawUTF8());
    }

    file.deleteFile();
    state.SetBytesProcessed (state.iterations() * size);
    state.counters["peak_growth_MiB"] = (double) peakGrowthKiB / 1024.0;
    state.counters["under_64_MiB"] = peakGrowthKiB < 64 * 1024 ? 1 : 0;
}
BENCHMARK (uploadLargeFile)->Arg (1024)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();

static void shortRequestRoundTrip (benchmark::State& state)
{
    Fixture fixture;

    for (auto _ : state)
    {
        const auto result =
            awaitOnMessageThread<qv::AppVersionResult> ([&] (auto cb) { fixture.client.fetchAppVersion (cb); });

        benchmark::DoNotOptimize (result.ok);
    }
}
BENCHMARK (shortRequestRoundTrip)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The exchange alone, as a pool thread runs it: what curl's own time measures, without the
// hand-overs to the pool and back to the message thread.
static void shortRequestExchange (benchmark::State& state)
{
    Fixture fixture;

    for (auto _ : state)
    {
        const auto answer = fixture.client.request ("GET", "/api/desktop/app-version?platform=linux", {}, 10000,
                                                    false, {}, true, state.range (0) != 0);

        if (answer.status != 200)
            state.SkipWithError ("no answer");
    }
}
BENCHMARK (shortRequestExchange)->ArgName ("logged")->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond)->UseRealTime();

static void uploadLargeFileWithCurl (benchmark::State& state)
{
    Fixture fixture;
    const auto size = (juce::int64) state.range (0) << 20;
    const auto file = sparseFile (state.range (0));

    for (auto _ : state)
    {
        const auto seconds =
            runCurl ({ "-T", file.getFullPathName(), "-w", "%{time_total}", fixture.uploadUrl() }).getDoubleValue();

        if (seconds <= 0.0)
            state.SkipWithError ("curl failed");

        state.SetIterationTime (seconds);
    }

    file.deleteFile();
    state.SetBytesProcessed (state.iterations() * size);
}
BENCHMARK (uploadLargeFileWithCurl)->Arg (1024)->Unit (benchmark::kMillisecond)->Iterations (2)->UseManualTime();

static void shortRequestWithCurl (benchmark::State& state)
{
    Fixture fixture;
    const auto url = fixture.hub.hubUrl() + "/api/desktop/app-version";

    // curl's own measure of the exchange, without the cost of starting the process.
    for (auto _ : state)
    {
        const auto seconds = runCurl ({ "-w", "%{time_total}", url }).getDoubleValue();

        if (seconds <= 0.0)
            state.SkipWithError ("curl failed");

        state.SetIterationTime (seconds);
    }
}
BENCHMARK (shortRequestWithCurl)->Unit (benchmark::kMicrosecond)->Iterations (200)->UseManualTime();
