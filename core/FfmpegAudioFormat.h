#pragma once

#include "core/StreamDecoderReader.h"

namespace qv
{
/** Reads the audio of the container and codec types that JUCE has no reader for here (AAC and
    MPEG-4, QuickTime, WebM and Matroska, Opus, Windows Media and the rest of the accepted
    types) through FFmpeg's libraries. They are loaded with dlopen on the first read, on the
    thread that reads, never when the plug-in loads; without them every read fails. */
class FfmpegAudioFormat : public ReadOnlyAudioFormat
{
public:
    FfmpegAudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Loads the libraries when not yet loaded; false when they are missing. */
    static bool isAvailable();

    /** Makes the libraries count as missing while true, as on a system without them; for tests,
        which cannot unload them. */
    static void treatAsMissingForTesting (bool missing);
};
} // namespace qv
