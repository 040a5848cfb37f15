/*
 * Times two small core operations on their own: writing one log message, and turning conversion
 * options into state text and back.
 */
#include "core/ConversionOptions.h"
#include "core/Log.h"

#include <benchmark/benchmark.h>

// One log line: open, append, close under the lock.
static void logOneLine (benchmark::State& state)
{
    for (auto _ : state)
        qv::logMessage ("bench: a line of about the usual length for one service request");
}
BENCHMARK (logOneLine);

static void saveAndRestoreState (benchmark::State& state)
{
    qv::ConversionOptions options;
    options.appName = "pianozeph";

    // DoNotOptimize keeps the compiler from dropping the unused result.
    for (auto _ : state)
        benchmark::DoNotOptimize (qv::optionsFromStateText (qv::optionsToStateText (options)));
}
BENCHMARK (saveAndRestoreState);
