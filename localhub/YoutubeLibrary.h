#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qv::localhub
{
/** The videos the stand-in "fetches" without a network: a fixed table whose audio is
    synthesised into the data folder at start-up. */
class YoutubeLibrary
{
public:
    struct Video
    {
        juce::String id, title;
        int durationSeconds = 0;
        bool isPrivate = false;
        std::vector<int> melody; // MIDI pitches, played in turn and repeated to fill the duration
        double noteSeconds = 0.5;
        juce::File audio;
    };

    /** Writes the audio files into folder; false when one could not be written. */
    bool prepare (const juce::File& folder);

    const Video* find (const juce::String& videoId) const;

    /** The video id of a link (watch?v=, the short-link host, shorts/, embed/, live/, v/) or of a bare id. */
    static juce::String videoIdOf (const juce::String& link);

private:
    std::vector<Video> videos;
};

/** Writes a mono 16-bit WAV of the pitches, each held for noteSeconds less a short gap. */
bool writeMelodyWav (const juce::File& file, const std::vector<int>& pitches, double noteSeconds,
                     double totalSeconds, double sampleRate = 44100.0);
} // namespace qv::localhub
