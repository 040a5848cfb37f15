/*
 * Builds a fixed table of made-up videos, synthesises a WAV melody for each, and answers lookups
 * by id. prepare fills the table that find searches, so it has to run first. videoIdOf keeps no
 * state: it reduces a link or bare id to the key find compares, without checking that the table
 * holds it.
 */
#include "localhub/YoutubeLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace qv::localhub
{
bool writeMelodyWav (const juce::File& file, const std::vector<int>& pitches, double noteSeconds,
                     double totalSeconds, double sampleRate)
{
    const auto total = (int) (totalSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, std::max (1, total));
    buffer.clear();

    const auto perNote = (int) (noteSeconds * sampleRate);
    const auto gap = (int) (0.04 * sampleRate);
    auto* out = buffer.getWritePointer (0);

    // A note no longer than the gap would have no samples to sound, and a perNote of 0 would never
    // advance start, hence the perNote > gap test. At 44100 Hz a 0.5 s note takes 22050 samples:
    // 20286 sound, 1764 stay silent.
    for (int start = 0, index = 0; start < total && ! pitches.empty() && perNote > gap; start += perNote, ++index)
    {
        const auto hz = 440.0 * std::pow (2.0, (pitches[(size_t) index % pitches.size()] - 69) / 12.0);
        const auto length = std::min (perNote - gap, total - start);
        // Capped at half the length so that rise and fall never overlap. With a fade of 0 neither
        // branch below is taken, so nothing is divided by zero.
        const auto fade = std::min (length / 2, (int) (0.005 * sampleRate));

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            auto envelope = 0.5;

            if (i < fade) envelope *= (double) i / fade;
            if (length - i < fade) envelope *= (double) (length - i) / fade;

            // The two sines together stay within 1.3, so the 0.5 envelope keeps the peak under
            // 0.65 and the 16-bit samples don't clip.
            out[start + i] = (float) (envelope * (std::sin (2.0 * juce::MathConstants<double>::pi * hz * t)
                                                 + 0.3 * std::sin (4.0 * juce::MathConstants<double>::pi * hz * t)));
        }
    }

    file.getParentDirectory().createDirectory();
    // JUCE opens an existing file for writing at its end; without the delete, a second run would
    // append to the old WAV.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool YoutubeLibrary::prepare (const juce::File& folder)
{
    videos.clear();
    videos.push_back ({ "lhMelody001", "Localhub Melody", 40, false, { 60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62 }, 0.5, {} });
    videos.push_back ({ "lhShortTune", "Localhub Short Tune", 8, false, { 67, 64, 60, 72 }, 2.0, {} });
    videos.push_back ({ "lhPrivate01", "Private video", 20, true, { 57, 60, 64 }, 1.0, {} });

    bool ok = true;

    for (auto& v : videos)
    {
        v.audio = folder.getChildFile (v.id + ".wav");
        // The write stands left of && so that one failure doesn't skip the remaining files.
        ok = writeMelodyWav (v.audio, v.melody, v.noteSeconds, v.durationSeconds) && ok;
    }

    return ok;
}

const YoutubeLibrary::Video* YoutubeLibrary::find (const juce::String& videoId) const
{
    // The result points into the vector, so another prepare call invalidates it.
    for (const auto& v : videos)
        if (v.id == videoId)
            return &v;

    return nullptr;
}

juce::String YoutubeLibrary::videoIdOf (const juce::String& link)
{
    auto text = link.trim();
    const auto isId = [] (const juce::String& s)
    {
        return s.length() == 11 && s.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
    };

    if (isId (text))
        return text;

    if (text.contains ("://"))
        text = text.fromFirstOccurrenceOf ("://", false, false);

    const auto host = text.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false)
                          .fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto rest = text.fromFirstOccurrenceOf ("/", false, false);
    const auto path = rest.upToFirstOccurrenceOf ("?", false, false);
    const auto query = rest.fromFirstOccurrenceOf ("?", false, false);

    juce::String candidate;

    if (host == "youtu.be")
    {
        candidate = path.upToFirstOccurrenceOf ("/", false, false);
    }
    else if (host == "youtube.com" || host == "www.youtube.com" || host == "m.youtube.com" || host == "music.youtube.com")
    {
        for (auto prefix : { "shorts/", "embed/", "live/", "v/" })
            if (candidate.isEmpty() && path.startsWith (prefix))
                candidate = path.substring ((int) std::strlen (prefix)).upToFirstOccurrenceOf ("/", false, false);

        if (candidate.isEmpty() && path.startsWith ("watch"))
            for (const auto& part : juce::StringArray::fromTokens (query, "&", ""))
                if (candidate.isEmpty() && part.startsWith ("v="))
                    candidate = part.substring (2);
    }

    // An unknown host leaves candidate empty, which fails the 11-character test like any malformed
    // id.
    return isId (candidate) ? candidate : juce::String();
}
} // namespace qv::localhub
