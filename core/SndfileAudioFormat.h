#pragma once

#include "core/StreamDecoderReader.h"

namespace qv
{
/** Reads WAV, AIFF, FLAC and Ogg (Vorbis and Opus) files through libsndfile, a decoder that is
    fuzzed as a matter of course, in place of JUCE's own readers, which read past their buffers
    and report lengths below zero on hostile files. Only those four families are handed to the
    library: every other kind it knows is refused before it parses a byte. Reading only. */
class SndfileAudioFormat : public ReadOnlyAudioFormat
{
public:
    SndfileAudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;
};
} // namespace qv
