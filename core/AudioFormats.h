#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv
{
/** Registers every reader we use for outside audio files: libsndfile for WAV, AIFF, FLAC and
    Ogg, libmpg123 for MP3, and FFmpeg for the other accepted types (and for Ogg files that
    libsndfile does not read). JUCE's own readers are never used for them: on hostile input its
    MP3 reader writes past an array, and its AIFF and WAV readers read past their buffers and
    report negative lengths. The same set serves the input probe, the session's duration probe
    and localhub. */
void registerAudioFormats (juce::AudioFormatManager& formats);

/** For tests: every set registerAudioFormats fills from now on tries a format made by this first;
    an empty function takes it out again. */
void setAudioFormatForTesting (std::function<juce::AudioFormat*()> makeFormat);

/** True for a regular file, after symbolic links: the only kind of chosen input we open, since a
    pipe or a device holds an open or a read for as long as nobody writes to it. */
bool isRegularFile (const juce::File& file);

/** A reader for an input file the user chose, from the first of the formats whose file types
    include it that opens it, as juce::AudioFormatManager::createReaderFor does; null when it is
    not a regular file. When bytesRead is given, every byte the readers read from the file is
    added to it, so that a caller can tell a slow reader from a stuck one. */
std::unique_ptr<juce::AudioFormatReader> createInputReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                            std::atomic<juce::int64>* bytesRead = nullptr);

/** False when only a reader that is missing here could open the file: a type that only FFmpeg
    reads while its libraries are absent. Such a file is for the service to judge, not us. */
bool hasReaderFor (const juce::File& file);

/** The longest stream we read: one day at the highest rate. */
constexpr juce::int64 longestReadableFrames = (juce::int64) 24 * 60 * 60 * 192000;

/** No codec we read yields more frames than this from one byte of a file: FLAC's largest blocks
    of silence come to about 5,500, Opus and Vorbis silence to a few thousand. */
constexpr juce::int64 mostFramesPerCodedByte = 16384;

/** The most frames a stream of this many bytes can hold, and so the most a header may claim and a
    count may reach: exactly bytes / bytesPerFrame for plainly stored samples, or
    mostFramesPerCodedByte a byte for coded ones (bytesPerFrame 0); never above
    longestReadableFrames, which is also the answer for a stream of unknown size. */
juce::int64 mostFramesIn (juce::int64 streamBytes, int bytesPerFrame);

/** True when the thread that reads has been asked to stop: the BoundedWorker or thread-pool job
    it runs, or the thread itself. Long loops of the readers (counting frames, decoding forward)
    check it between blocks, so that an owner going away never waits for a whole file to decode. */
bool readingShouldStop();

/** The reader's length in samples, or 0 (unknown) when it is not positive or beyond
    longestReadableFrames: a reader's length is only what the file claims. */
juce::int64 knownLengthInSamples (const juce::AudioFormatReader& reader);

/** knownLengthInSamples in seconds; 0 (unknown) also when the rate is not positive. */
double knownDurationSeconds (const juce::AudioFormatReader& reader);
} // namespace qv
