#pragma once

#include "core/StreamDecoderReader.h"

namespace qv
{
/** Reads MP3 (and MPEG layers 1 and 2 in .mp3 files) through libmpg123, a maintained and
    fuzzed decoder, in place of JUCE's own MP3 reader. Reading only. */
class Mpg123AudioFormat : public ReadOnlyAudioFormat
{
public:
    Mpg123AudioFormat();

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
} // namespace qv
