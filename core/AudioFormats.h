#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qv
{
/** Registers every reader we use for outside audio files: JUCE's WAV, AIFF, FLAC and Ogg Vorbis
    readers, libmpg123 for MP3, and FFmpeg for the other accepted types (and for Ogg files that
    are not Vorbis). JUCE's own MP3 reader is never used: it writes past an array on damaged
    input. The same set serves the input probe, the session's duration probe and localhub. */
void registerAudioFormats (juce::AudioFormatManager& formats);
} // namespace qv
