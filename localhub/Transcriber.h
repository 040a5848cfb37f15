#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qv::localhub
{
/** One note found in the audio: MIDI pitch, start and length in seconds, velocity 1..127. */
struct TranscribedNote
{
    int pitch = 60;
    double start = 0.0;
    double duration = 0.0;
    int velocity = 96;
};

/** A small monophonic transcriber: one note per stable pitch segment. */
class Transcriber
{
public:
    /** Decodes the file (any format JUCE's basic set reads) and transcribes the part between
        startSeconds and endSeconds (endSeconds <= 0: to the end). False with an error text
        when the file can't be decoded. */
    static bool transcribeFile (const juce::File& audio, double startSeconds, double endSeconds,
                                std::vector<TranscribedNote>& notes, juce::String& error);

    /** Transcribes mono samples at the given rate. */
    static std::vector<TranscribedNote> transcribe (const float* samples, int numSamples, double sampleRate);
};
} // namespace qv::localhub
