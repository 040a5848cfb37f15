/*
 * Finds a single melodic line in audio and returns it as notes with pitch, start, duration and
 * velocity. transcribeFile decodes the chosen range, averages its channels to mono and passes it
 * to transcribe. That lowers the sample rate, measures the loudness of overlapping frames, and
 * runs yinPeriod on those above a gate. The frame pitches are then smoothed, and runs of equal
 * pitch become notes. Note times count from the start of the samples handed in, so for a file they
 * are relative to the chosen range.
 */
#include "localhub/Transcriber.h"

#include "core/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace qv::localhub
{
namespace
{
constexpr double analysisRate = 11025.0;
constexpr double frameSeconds = 0.036;
constexpr double hopSeconds = 0.010;
constexpr double lowestHz = 60.0;
constexpr double highestHz = 2000.0;
constexpr double shortestNoteSeconds = 0.05;
constexpr float yinThreshold = 0.15f;

/** Averages blocks of samples down to about the analysis rate; the average doubles as a
    crude low-pass filter, which is all a pitch tracker for melodies needs. */
std::vector<float> decimate (const float* samples, int numSamples, double sampleRate, double& rateOut)
{
    // The factor is a whole number, so the resulting rate only comes near the target: 44100 Hz is
    // divided by 4 to 11025, but 48000 Hz, also divided by 4, gives 12000. Later steps must use
    // rateOut. Samples that do not fill a last block are dropped.
    const auto factor = std::max (1, (int) std::lround (sampleRate / analysisRate));
    rateOut = sampleRate / factor;

    std::vector<float> out ((size_t) (numSamples / factor));

    for (size_t i = 0; i < out.size(); ++i)
    {
        double sum = 0.0;

        for (int k = 0; k < factor; ++k)
            sum += samples[i * (size_t) factor + (size_t) k];

        out[i] = (float) (sum / factor);
    }

    return out;
}

/** YIN's cumulative mean normalised difference; the period in samples, or 0 when unvoiced. */
double yinPeriod (const float* frame, int window, int minLag, int maxLag, std::vector<float>& d)
{
    // One lag beyond maxLag is computed so that the interpolation below can read the right-hand
    // neighbour of a minimum at maxLag.
    d.assign ((size_t) maxLag + 2, 0.0f);

    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
        {
            const double diff = frame[j] - frame[j + tau];
            sum += diff * diff;
        }

        d[(size_t) tau] = (float) sum;
    }

    d[0] = 1.0f;
    double running = 0.0;

    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        // Adds the raw value before overwriting it, so the running sum never includes normalised
        // ones. In a constant or silent frame the sum stays 0 and the result is 1, which counts as
        // unvoiced.
        running += d[(size_t) tau];
        d[(size_t) tau] = running > 0.0 ? (float) (d[(size_t) tau] * tau / running) : 1.0f;
    }

    for (int tau = minLag; tau <= maxLag; ++tau)
    {
        // Takes the first dip under the threshold and follows it to its bottom. The deepest dip
        // overall could lie at twice the period and give a note an octave too low.
        if (d[(size_t) tau] < yinThreshold)
        {
            while (tau + 1 <= maxLag && d[(size_t) tau + 1] < d[(size_t) tau])
                ++tau;

            // Parabolic interpolation around the minimum for a finer period.
            const double a = d[(size_t) tau - 1], b = d[(size_t) tau], c = d[(size_t) tau + 1];
            const double denominator = a - 2.0 * b + c;
            const double shift = std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0;
            return tau + juce::jlimit (-0.5, 0.5, shift);
        }
    }

    return 0.0;
}
} // namespace

std::vector<TranscribedNote> Transcriber::transcribe (const float* samples, int numSamples, double sampleRate)
{
    std::vector<TranscribedNote> notes;

    if (samples == nullptr || numSamples <= 0 || sampleRate <= 0.0)
        return notes;

    double rate = sampleRate;
    const auto x = decimate (samples, numSamples, sampleRate, rate);

    const auto window = std::max (16, (int) std::lround (frameSeconds * rate));
    const auto hop = std::max (1, (int) std::lround (hopSeconds * rate));
    const auto maxLag = std::min (window - 2, (int) std::ceil (rate / lowestHz));
    const auto minLag = std::max (2, (int) std::floor (rate / highestHz));
    // The furthest sample yinPeriod reads is window + maxLag, so a frame needs this much audio
    // from its start. Input shorter than that yields no notes.
    const auto span = window + maxLag + 2;

    if ((int) x.size() < span)
        return notes;

    const auto frameCount = ((int) x.size() - span) / hop + 1;
    std::vector<int> pitch ((size_t) frameCount, -1);
    std::vector<float> level ((size_t) frameCount, 0.0f);
    std::vector<float> scratch;
    float loudest = 0.0f;

    // Loudness needs its own pass, because the gate depends on the loudest frame of the whole
    // recording.
    for (int f = 0; f < frameCount; ++f)
    {
        const auto* frame = x.data() + (size_t) f * (size_t) hop;
        double energy = 0.0;

        for (int j = 0; j < window; ++j)
            energy += frame[j] * frame[j];

        level[(size_t) f] = (float) std::sqrt (energy / window);
        loudest = std::max (loudest, level[(size_t) f]);
    }

    // Quiet frames (below -40 dB of the loudest, or near digital silence) are treated as rests.
    const auto gate = std::max (1.0e-4f, loudest * 0.01f);

    for (int f = 0; f < frameCount; ++f)
    {
        if (level[(size_t) f] < gate)
            continue;

        const auto period = yinPeriod (x.data() + (size_t) f * (size_t) hop, window, minLag, maxLag, scratch);

        if (period > 0.0)
        {
            const auto hz = rate / period;
            // Converts frequency to the nearest MIDI pitch, with 440 Hz as 69. At 11025 Hz a
            // period of about 25.06 samples gives 440 Hz.
            pitch[(size_t) f] = (int) std::lround (69.0 + 12.0 * std::log2 (hz / 440.0));
        }
    }

    // A median of five frames removes single-frame octave slips and attack noise.
    std::vector<int> smooth (pitch.size(), -1);

    for (int f = 0; f < frameCount; ++f)
    {
        // Unvoiced frames and positions past the ends count as -1 and sort first, so a frame ends
        // up voiced only when at least three of the five are. Pitches 60, 60, 72, 60, 60 give 60,
        // and gaps of one or two frames inside a held note are closed.
        int values[5];
        int n = 0;

        for (int k = f - 2; k <= f + 2; ++k)
            values[n++] = (k >= 0 && k < frameCount) ? pitch[(size_t) k] : -1;

        // Insertion sort: five values, and no library sort for the compiler to second-guess.
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && values[j - 1] > values[j]; --j)
                std::swap (values[j - 1], values[j]);

        smooth[(size_t) f] = values[n / 2];
    }

    // A frame's time is the centre of its window, in seconds at the reduced rate.
    const auto frameTime = [&] (int f) { return ((double) f * hop + window * 0.5) / rate; };

    for (int f = 0; f < frameCount;)
    {
        if (smooth[(size_t) f] < 0)
        {
            ++f;
            continue;
        }

        const auto p = smooth[(size_t) f];
        auto end = f;
        double levelSum = 0.0;

        // Joins equal neighbours into one note, so a pitch struck again without a lasting gap is
        // not split.
        while (end < frameCount && smooth[(size_t) end] == p)
            levelSum += level[(size_t) end++];

        const auto start = std::max (0.0, frameTime (f) - hopSeconds * 0.5);
        const auto stop = frameTime (end - 1) + hopSeconds * 0.5;

        // The half hop added at each side gives a run of one frame a length of 10 ms. Runs that
        // are too short are dropped and leave a gap, not a longer neighbour.
        if (stop - start >= shortestNoteSeconds && p >= 0 && p <= 127)
        {
            TranscribedNote note;
            note.pitch = p;
            note.start = start;
            note.duration = stop - start;
            const auto relative = loudest > 0.0f ? levelSum / (end - f) / loudest : 0.0;
            // Maps the note's mean level relative to the loudest frame onto 40 to 127, so quiet
            // notes stay audible. Half the loudest level gives 84.
            note.velocity = juce::jlimit (1, 127, (int) std::lround (40.0 + 87.0 * relative));
            notes.push_back (note);
        }

        f = end;
    }

    return notes;
}

bool Transcriber::transcribeFile (const juce::File& audio, double startSeconds, double endSeconds,
                                  std::vector<TranscribedNote>& notes, juce::String& error)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audio));

    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        error = "could not decode the audio";
        return false;
    }

    const auto rate = reader->sampleRate;
    const auto length = knownLengthInSamples (*reader);
    const auto first = juce::jlimit ((juce::int64) 0, length, (juce::int64) (startSeconds * rate));
    // An end of zero or less means up to the end of the file. An end before the start is limited
    // to the start, which gives an empty range and a successful result with no notes.
    auto last = endSeconds > 0.0 ? (juce::int64) (endSeconds * rate) : length;
    // Twenty minutes is far beyond any demo; it keeps a stray huge file from eating memory.
    last = juce::jlimit (first, std::min (length, first + (juce::int64) (1200.0 * rate)), last);

    const auto count = (int) (last - first);
    const auto channels = (int) std::max (1u, reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, std::max (1, count));
    buffer.clear();

    if (count > 0)
        reader->read (&buffer, 0, count, first, true, true);

    std::vector<float> mono ((size_t) count, 0.0f);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);

        // Dividing by the channel count makes this an average, so the mix is no louder than its
        // loudest channel.
        for (int i = 0; i < count; ++i)
            mono[(size_t) i] += data[i] / (float) channels;
    }

    notes = transcribe (mono.data(), count, rate);
    return true;
}
} // namespace qv::localhub
