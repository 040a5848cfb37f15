/*
 * Small helpers shared by the hub's tests: HTTP clients with bearer headers and JSON bodies,
 * signed URL splitting, reading MIDI notes back, and a raw socket exchange. They keep no state
 * between calls. The parsing helpers give an empty value on bad input instead of throwing, so it
 * is the caller's assertions that must notice.
 */
#pragma once

#include "tests/support/Localhub.h"

#include <httplib.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qvtest::hubtest
{
/** A plain HTTP client on one of the fixture's listeners. */
inline httplib::Client clientFor (const juce::String& baseUrl)
{
    httplib::Client client (baseUrl.toStdString());
    // Ten seconds to connect and thirty to read; tests of an impatient client shorten the read
    // timeout on their own copy.
    client.set_connection_timeout (10, 0);
    client.set_read_timeout (30, 0);
    return client;
}

inline httplib::Headers bearer (const juce::String& token)
{
    return { { "Authorization", "Bearer " + token.toStdString() } };
}

inline juce::var json (const httplib::Result& result)
{
    // A request that got no answer becomes a void var, and indexing that gives void again, so
    // chained lookups end in empty strings or zeros.
    return result ? juce::JSON::parse (juce::String (result->body)) : juce::var();
}

inline std::string toJson (const juce::var& value) { return juce::JSON::toString (value, true).toStdString(); }

/** Splits a signed URL into the listener's base and the path with its query. */
inline std::pair<juce::String, std::string> splitUrl (const juce::String& url)
{
    // For "host:80/a?b=1" after the scheme, the base keeps the scheme and "host:80", and the path
    // becomes "/a?b=1". The slash is put back because the split drops it.
    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    const auto base = url.upToFirstOccurrenceOf ("://", true, false) + afterScheme.upToFirstOccurrenceOf ("/", false, false);
    return { base, ("/" + afterScheme.fromFirstOccurrenceOf ("/", false, false)).toStdString() };
}

struct MidiNote
{
    int pitch;
    double start;
    double duration;
};

/** The notes of every track of a MIDI file, per track, in seconds. */
inline std::vector<std::vector<MidiNote>> readMidiNotes (const std::string& bytes, juce::StringArray* trackNames = nullptr)
{
    // The false means the stream reads the caller's bytes without copying them.
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    juce::MidiFile midi;
    std::vector<std::vector<MidiNote>> tracks;

    if (! midi.readFrom (in))
        return tracks;

    // Must come before the tracks are copied below, since each copy carries its own timestamps.
    midi.convertTimestampTicksToSeconds();

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence seq (*midi.getTrack (t));
        // Links note-ons to their note-offs; the end of a note is read through that link.
        seq.updateMatchedPairs();
        std::vector<MidiNote> notes;
        juce::String name;

        for (auto* event : seq)
        {
            if (event->message.isTrackNameEvent())
                name = event->message.getTextFromTextMetaEvent();

            if (event->message.isNoteOn())
            {
                // A note-on without a matching note-off ends where it starts, giving a duration of
                // 0.
                const auto end = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp()
                                                                 : event->message.getTimeStamp();
                notes.push_back ({ event->message.getNoteNumber(), event->message.getTimeStamp(),
                                   end - event->message.getTimeStamp() });
            }
        }

        // One name is added per track, empty if it has none, so names and tracks share their
        // indexes.
        if (trackNames != nullptr)
            trackNames->add (name);

        tracks.push_back (notes);
    }

    return tracks;
}

// Equal temperament around pitch 69 at 440 Hz: pitch 57 is twelve steps lower and gives 220.
inline double hzOf (int pitch) { return 440.0 * std::pow (2.0, (pitch - 69) / 12.0); }

/** One exchange over a raw socket, for what an HTTP client library would smooth over. The
    answer is read until the connection closes, the time limit passes, or stopWhen holds. */
inline std::string rawExchange (int port, const std::string& text, int timeoutMs,
                                const std::function<bool (const std::string&)>& stopWhen = {})
{
    juce::StreamingSocket socket;

    if (! socket.connect ("127.0.0.1", port, 5000))
        return {};

    socket.write (text.data(), (int) text.size());
    std::string answer;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (stopWhen && stopWhen (answer))
            break;

        // Waits at most 50 ms at a time, so that the deadline and stopWhen are looked at again
        // even while nothing arrives.
        if (socket.waitUntilReady (true, 50) != 1)
            continue;

        char buffer[4096];
        // The false makes read return what has come in so far instead of waiting to fill the
        // buffer. Zero or less ends the exchange, and what was gathered is still returned.
        const auto n = socket.read (buffer, sizeof (buffer), false);

        if (n <= 0)
            break;

        answer.append (buffer, (size_t) n);
    }

    return answer;
}

inline int portOf (const juce::String& url) { return url.fromLastOccurrenceOf (":", false, false).getIntValue(); }
} // namespace qvtest::hubtest
