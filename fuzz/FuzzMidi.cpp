// MIDI files from the service: the download check, then the playback score.

#include "core/PlaybackEngine.h"
#include "fuzz/FuzzTarget.h"
#include "service/ApiClient.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock bytes (data, size);

    // Input that the download check refuses never reaches the engine.
    if (! qv::isCompleteMidiFile (bytes))
        return 0;

    // Static, so one temporary file serves the whole process and each input overwrites the last.
    static const auto file = juce::File::createTempFile (".mid");
    file.replaceWithData (data, size);

    qv::PlaybackEngine engine;
    engine.setMidiFile (file, -1, false);

    // NaN needs the isfinite test, because NaN < 0.0 is false.
    if (const auto* sequence = engine.getSequence())
        for (const auto& event : sequence->events)
            if (! std::isfinite (event.time) || event.time < 0.0)
                __builtin_trap();

    return 0;
}
