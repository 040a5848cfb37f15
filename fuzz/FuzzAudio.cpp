// Dropped audio files: every reader of the probe, the session and localhub.

#include "core/AudioFormats.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] { qv::registerAudioFormats (formats); return true; }();
    juce::ignoreUnused (registered);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* stream = new juce::MemoryInputStream (data, size, false);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.getKnownFormat (i)->createReaderFor (stream, true));

        if (reader == nullptr)
            continue;

        // Enough to go through every decoder path without letting a claimed length eat memory.
        const auto length = qv::knownLengthInSamples (*reader);
        const auto frames = (int) juce::jmin (length, (juce::int64) 1 << 16);
        juce::AudioBuffer<float> buffer ((int) juce::jmin (reader->numChannels, 8u), juce::jmax (1, frames));
        reader->read (&buffer, 0, frames, 0, true, true);
        reader->read (&buffer, 0, juce::jmin (frames, 64), length / 2, true, true);
    }

    return 0;
}
