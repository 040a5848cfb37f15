#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qv
{
/** Registers every reader we use for outside audio files: libsndfile for WAV, AIFF, FLAC and
    Ogg, libmpg123 for MP3, and FFmpeg for the other accepted types (and for Ogg files that
    libsndfile does not read). JUCE's own readers are never used for them: on hostile input its
    MP3 reader writes past an array, and its AIFF and WAV readers read past their buffers and
    report negative lengths. The same set serves the input probe, the session's duration probe
    and localhub. */
void registerAudioFormats (juce::AudioFormatManager& formats);

/** The longest stream we read: one day at the highest rate. */
constexpr juce::int64 longestReadableFrames = (juce::int64) 24 * 60 * 60 * 192000;

/** The reader's length in samples, or 0 (unknown) when it is not positive or beyond
    longestReadableFrames: a reader's length is only what the file claims. */
juce::int64 knownLengthInSamples (const juce::AudioFormatReader& reader);

/** knownLengthInSamples in seconds; 0 (unknown) also when the rate is not positive. */
double knownDurationSeconds (const juce::AudioFormatReader& reader);
} // namespace qv
