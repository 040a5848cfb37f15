/*
 * Turns a list of timed, pitched notes into files in four formats: MIDI, MusicXML, a one-page PDF
 * and Guitar Pro 5. writeMidi works straight from times in seconds, while the other three expect
 * notes that the caller has already passed through quantize, because none of them calls it.
 * MusicXML and Guitar Pro share toPieces, which cuts the line into bar-sized, tied note values
 * that both formats can spell. The app name in RenderInfo selects the instrument through voiceFor.
 * Each writer builds its whole output in memory and hands it to replaceWith as the last step, so
 * nothing touches the disk until the content is complete.
 */
#include "localhub/Renderings.h"

#include "localhub/Folders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace qv::localhub::renderings
{
namespace
{
constexpr int ticksPerQuarter = 480;
// Must agree with the tempo event of 500000 microseconds per quarter in writeMidi. Two quarters a
// second at 480 ticks give 960, so a sixteenth of 0.125 s is 120 ticks.
constexpr double ticksPerSecond = ticksPerQuarter * 2.0; // 120 BPM
constexpr int sixteenthsPerBar = 16;

// The program is the zero-based MIDI program number. A voice marked as drums goes to channel 10,
// where noteTrack sends no program change, so its program has no effect in the MIDI file.
struct AppVoice
{
    const char* app;
    const char* label;
    int program;
    bool drums;
};

const AppVoice appVoices[] = {
    {"pianozeph", "Piano", 0, false},  {"guitarzeph", "Guitar", 25, false}, {"basszeph", "Bass", 33, false},
    {"drumzeph", "Drums", 0, true},    {"violinzeph", "Violin", 40, false}, {"saxzeph", "Saxophone", 65, false},
    {"singzeph", "Vocals", 52, false}, {"flutezeph", "Flute", 73, false},   {"trumpetzeph", "Trumpet", 56, false},
    {"organzeph", "Organ", 19, false},
};

// Looks the app up by exact name. An app without a row, the band app included, falls through to
// the "Melody" voice with program 0, so callers that care about the band must test isBand first.
AppVoice voiceFor (const RenderInfo& info)
{
    for (const auto& v : appVoices)
    {
        if (info.appName == v.app)
        {
            // A copy, because the electric guitar changes the program and the shared table must
            // stay as it is.
            auto copy = v;

            if (info.appName == "guitarzeph" && info.guitarType == "electric")
                copy.program = 27;

            return copy;
        }
    }

    return {"", "Melody", 0, false};
}

bool isBand (const RenderInfo& info) { return info.appName == "bandzeph"; }

// Middle C is octave 4 here: pitch 60 gives 60 % 12 = 0, "C", and 60 / 12 - 1 = 4. The pitch must
// not be negative, since it indexes the table directly.
juce::String noteName (int pitch)
{
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return juce::String (names[pitch % 12]) + juce::String (pitch / 12 - 1);
}

int sixteenths (double seconds) { return (int) std::lround (seconds / secondsPerSixteenth); }

// The parent folder is made first, and if that fails the write is not attempted. The writers pass
// this result on as their own.
bool replaceWith (const juce::File& file, const void* data, size_t size)
{
    return makeFolder (file.getParentDirectory()) && file.replaceWithData (data, size);
}

//==============================================================================
juce::MidiMessageSequence noteTrack (const juce::String& name, int channel, int program,
                                     const std::vector<TranscribedNote>& notes, int (*mapPitch) (int))
{
    juce::MidiMessageSequence seq;
    // Meta event type 3 is the track name, which is how the names from trackNames end up in the
    // file.
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, name), 0.0);

    // JUCE counts MIDI channels from 1, and channel 10 is percussion by General MIDI convention,
    // where the pitch picks the drum instead of a program.
    if (channel != 10)
        seq.addEvent (juce::MidiMessage::programChange (channel, program), 0.0);

    for (const auto& n : notes)
    {
        // The limit comes after the mapping, so whatever mapPitch returns still ends up as a valid
        // MIDI note number.
        const auto pitch = juce::jlimit (0, 127, mapPitch != nullptr ? mapPitch (n.pitch) : n.pitch);
        const auto on = n.start * ticksPerSecond;
        const auto off = (n.start + n.duration) * ticksPerSecond;
        seq.addEvent (juce::MidiMessage::noteOn (channel, pitch, (juce::uint8) n.velocity), std::round (on));
        // The note-off lands at least one tick after the note-on. A very short note could
        // otherwise round to the same tick for both and have no length.
        seq.addEvent (juce::MidiMessage::noteOff (channel, pitch), std::max (std::round (on) + 1.0, std::round (off)));
    }

    seq.updateMatchedPairs();
    return seq;
}

// Moves the pitch by whole octaves into 28 to 51, keeping the note name: 60 becomes 48, and 20
// becomes 32. The range is two octaves wide, so the second loop cannot push a pitch back over the
// upper limit.
int bassPitch (int pitch)
{
    while (pitch >= 52)
        pitch -= 12;
    while (pitch < 28)
        pitch += 12;
    return pitch;
}

// Ignores the melody pitch, so every note of the band's drum track strikes note 36, the General
// MIDI bass drum.
int kickPitch (int) { return 36; }
} // namespace

//==============================================================================
std::vector<TranscribedNote> quantize (const std::vector<TranscribedNote>& notes)
{
    // Expects the notes in order of start time, because each one is compared only with the last
    // one written.
    std::vector<TranscribedNote> out;

    for (const auto& n : notes)
    {
        auto start = sixteenths (n.start);
        // A note of 0.10 s at 0.30 s starts at step 2 and ends at round(3.2) = 3. One that rounds
        // to no length at all is stretched to a single step.
        auto end = std::max (start + 1, sixteenths (n.start + n.duration));

        if (!out.empty())
        {
            auto& previous = out.back();
            const auto previousStart = sixteenths (previous.start);
            // Two notes that round to the same step are kept apart by moving the later one a step
            // on. This also leaves the earlier one at least one step when it is shortened below.
            start = std::max (start, previousStart + 1);
            end = std::max (end, start + 1);
            const auto previousEnd = sixteenths (previous.start + previous.duration);

            // The earlier note gives way: if it covers steps 4 to 8 and the new one starts at 6,
            // its length drops from 4 steps to 2.
            if (previousEnd > start)
                previous.duration = (start - previousStart) * secondsPerSixteenth;
        }

        auto q = n;
        q.start = start * secondsPerSixteenth;
        q.duration = (end - start) * secondsPerSixteenth;
        out.push_back (q);
    }

    return out;
}

juce::StringArray trackNames (const juce::String& appName)
{
    // Only the app name is filled in. That is enough, because the guitar type changes the program
    // and not the label. The band names here must match those that writeMidi passes to noteTrack.
    RenderInfo info;
    info.appName = appName;

    if (isBand (info))
        return {"Lead", "Bass", "Drums"};

    return {voiceFor (info).label};
}

bool writeMidi (const juce::File& file, const std::vector<TranscribedNote>& notes, const RenderInfo& info)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);

    // In a type 1 file the tempo and time signature sit in a first track without notes, so the
    // file holds one track more than trackNames lists.
    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, info.title), 0.0);
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    midi.addTrack (conductor);

    if (isBand (info))
    {
        std::vector<TranscribedNote> kicks;

        for (auto n : notes)
        {
            // Drum hits are capped at 0.1 s, or 96 ticks, however long the melody note is held.
            // The loop variable is a copy, so the Lead and Bass tracks keep the full lengths.
            n.duration = std::min (n.duration, 0.1);
            kicks.push_back (n);
        }

        midi.addTrack (noteTrack ("Lead", 1, 0, notes, nullptr));
        midi.addTrack (noteTrack ("Bass", 2, 33, notes, bassPitch));
        midi.addTrack (noteTrack ("Drums", 10, 0, kicks, kickPitch));
    }
    else
    {
        const auto voice = voiceFor (info);
        midi.addTrack (noteTrack (voice.label, voice.drums ? 10 : 1, voice.program, notes, nullptr));
    }

    juce::MemoryOutputStream out;

    if (!midi.writeTo (out, 1))
        return false;

    return replaceWith (file, out.getData(), out.getDataSize());
}

//==============================================================================
namespace
{
/** A monophonic line cut into notated pieces that never cross a bar line: pitch -1 is a rest. */
struct Piece
{
    int pitch = -1;
    // One of the lengths in noteValues, so valueOf finds an exact match for each piece that
    // toPieces makes.
    int length = 1; // sixteenths
    int bar = 0;
    // A note cut into several pieces sets tieStart on all but the last and tieStop on all but the
    // first, so a middle piece carries both.
    bool tieStart = false, tieStop = false;
};

struct NoteValue
{
    int length;
    const char* type;
    bool dotted;
    int gp5Duration; // Guitar Pro's duration code: -2 whole ... 2 sixteenth
};

// Kept from longest to shortest, because toPieces takes the first value that fits. The final entry
// of length 1 fits any remainder, which is what guarantees that its loop moves forward.
const NoteValue noteValues[] = {
    {16, "whole", false, -2}, {12, "half", true, -1}, {8, "half", false, -1},  {6, "quarter", true, 0},
    {4, "quarter", false, 0}, {3, "eighth", true, 1}, {2, "eighth", false, 1}, {1, "16th", false, 2},
};

const NoteValue& valueOf (int length)
{
    for (const auto& v : noteValues)
        if (v.length == length)
            return v;

    // Index 7 is the sixteenth, so this fallback has to follow the table if rows are added or
    // removed.
    return noteValues[7];
}

std::vector<Piece> toPieces (const std::vector<TranscribedNote>& notes, int& barCount)
{
    struct Span
    {
        int pitch, start, end;
    };
    // The spans cover the time line from step 0 to the end of the last bar without gaps or
    // overlaps, with rests filling the space between notes.
    std::vector<Span> spans;
    int cursor = 0;

    for (const auto& n : notes)
    {
        // A note that begins before the previous one has ended is moved to the cursor, which keeps
        // the line monophonic even if the input overlaps.
        const auto start = std::max (cursor, sixteenths (n.start));
        const auto end = std::max (start + 1, sixteenths (n.start + n.duration));

        if (start > cursor)
            spans.push_back ({-1, cursor, start});

        spans.push_back ({n.pitch, start, end});
        cursor = end;
    }

    // Rounds up to whole bars: 16 steps give 1 bar, 17 give 2. With no notes the result is still
    // 1, and the padding below turns that bar into a rest.
    barCount = std::max (1, (cursor + sixteenthsPerBar - 1) / sixteenthsPerBar);

    if (cursor < barCount * sixteenthsPerBar)
        spans.push_back ({-1, cursor, barCount * sixteenthsPerBar});

    std::vector<Piece> out;

    for (const auto& s : spans)
    {
        std::vector<Piece> pieces;

        for (int pos = s.start; pos < s.end;)
        {
            // Stops each piece at the bar line. A note over steps 14 to 19 has 2 steps left in bar
            // 0, an eighth, then 3 in bar 1, a dotted eighth, and the two are tied.
            const auto barEnd = (pos / sixteenthsPerBar + 1) * sixteenthsPerBar;
            const auto remaining = std::min (s.end, barEnd) - pos;

            for (const auto& v : noteValues)
            {
                if (v.length <= remaining)
                {
                    Piece p;
                    p.pitch = s.pitch;
                    p.length = v.length;
                    p.bar = pos / sixteenthsPerBar;
                    pieces.push_back (p);
                    pos += v.length;
                    break;
                }
            }
        }

        // Rests are never tied. The pieces are collected per span so that a tie cannot run into a
        // neighbouring note of the same pitch.
        if (s.pitch >= 0)
        {
            for (size_t i = 0; i < pieces.size(); ++i)
            {
                pieces[i].tieStart = i + 1 < pieces.size();
                pieces[i].tieStop = i > 0;
            }
        }

        out.insert (out.end(), pieces.begin(), pieces.end());
    }

    return out;
}

// Used to choose the clef. With an even count it takes the upper of the two middle pitches, and
// with no notes it returns 60, which leads to the treble clef.
int medianPitch (const std::vector<TranscribedNote>& notes)
{
    if (notes.empty())
        return 60;

    std::vector<int> p;

    for (const auto& n : notes)
        p.push_back (n.pitch);

    // Only the middle element has to be in its sorted place, so a full sort is not needed.
    std::nth_element (p.begin(), p.begin() + (long) p.size() / 2, p.end());
    return p[p.size() / 2];
}

juce::String partName (const RenderInfo& info)
{
    // The band has no row in the voice table and would come out as "Melody", so its notated part
    // takes the name of its lead track.
    return isBand (info) ? juce::String ("Lead") : juce::String (voiceFor (info).label);
}
} // namespace

//==============================================================================
bool writeMusicXml (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes, const RenderInfo& info)
{
    // Black keys are always spelled as sharps: pitch 61 has index 1, giving step C with an alter
    // of 1.
    static const char* steps[] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static const int alters[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};

    juce::XmlElement score ("score-partwise");
    score.setAttribute ("version", "3.1");
    score.createNewChildElement ("work")->createNewChildElement ("work-title")->addTextElement (info.title);

    auto* scorePart = score.createNewChildElement ("part-list")->createNewChildElement ("score-part");
    scorePart->setAttribute ("id", "P1");
    scorePart->createNewChildElement ("part-name")->addTextElement (partName (info));

    auto* part = score.createNewChildElement ("part");
    part->setAttribute ("id", "P1");

    int barCount = 1;
    const auto pieces = toPieces (quantizedNotes, barCount);
    const auto bassClef = medianPitch (quantizedNotes) < 55;

    for (int bar = 0; bar < barCount; ++bar)
    {
        auto* measure = part->createNewChildElement ("measure");
        measure->setAttribute ("number", bar + 1);

        if (bar == 0)
        {
            auto* attributes = measure->createNewChildElement ("attributes");
            // Four divisions to a quarter make one division a sixteenth, so a piece's length can
            // be written as its duration without conversion.
            attributes->createNewChildElement ("divisions")->addTextElement ("4");
            attributes->createNewChildElement ("key")->createNewChildElement ("fifths")->addTextElement ("0");
            auto* time = attributes->createNewChildElement ("time");
            time->createNewChildElement ("beats")->addTextElement ("4");
            time->createNewChildElement ("beat-type")->addTextElement ("4");
            auto* clef = attributes->createNewChildElement ("clef");
            clef->createNewChildElement ("sign")->addTextElement (bassClef ? "F" : "G");
            clef->createNewChildElement ("line")->addTextElement (bassClef ? "4" : "2");

            auto* direction = measure->createNewChildElement ("direction");
            direction->setAttribute ("placement", "above");
            auto* metronome = direction->createNewChildElement ("direction-type")->createNewChildElement ("metronome");
            metronome->createNewChildElement ("beat-unit")->addTextElement ("quarter");
            metronome->createNewChildElement ("per-minute")->addTextElement ("120");
            direction->createNewChildElement ("sound")->setAttribute ("tempo", 120);
        }

        for (const auto& p : pieces)
        {
            if (p.bar != bar)
                continue;

            const auto& value = valueOf (p.length);
            auto* note = measure->createNewChildElement ("note");

            if (p.pitch < 0)
            {
                note->createNewChildElement ("rest");
            }
            else
            {
                auto* pitch = note->createNewChildElement ("pitch");
                pitch->createNewChildElement ("step")->addTextElement (steps[p.pitch % 12]);

                if (alters[p.pitch % 12] != 0)
                    pitch->createNewChildElement ("alter")->addTextElement ("1");

                pitch->createNewChildElement ("octave")->addTextElement (juce::String (p.pitch / 12 - 1));
            }

            // MusicXML fixes the order of the elements inside a note: pitch or rest, duration,
            // tie, voice, type, dot, notations. Keep that order when adding any.
            note->createNewChildElement ("duration")->addTextElement (juce::String (p.length));

            if (p.tieStop)
                note->createNewChildElement ("tie")->setAttribute ("type", "stop");

            if (p.tieStart)
                note->createNewChildElement ("tie")->setAttribute ("type", "start");

            note->createNewChildElement ("voice")->addTextElement ("1");
            note->createNewChildElement ("type")->addTextElement (value.type);

            if (value.dotted)
                note->createNewChildElement ("dot");

            // The tie elements above describe how the note sounds, while the tied elements here
            // make the notation show the curve, so both are written.
            if (p.tieStart || p.tieStop)
            {
                auto* notations = note->createNewChildElement ("notations");

                if (p.tieStop)
                    notations->createNewChildElement ("tied")->setAttribute ("type", "stop");

                if (p.tieStart)
                    notations->createNewChildElement ("tied")->setAttribute ("type", "start");
            }
        }
    }

    juce::XmlElement::TextFormat format;
    format.dtd = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                 "\"http://www.musicxml.org/dtds/partwise.dtd\">";
    format.customEncoding = "UTF-8";
    const auto text = score.toString (format);
    return replaceWith (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
namespace
{
// Brackets and backslashes would end or alter a PDF string, so they are escaped. Anything outside
// printable ASCII becomes a question mark, which keeps the text at one byte per character.
juce::String pdfText (const juce::String& text)
{
    juce::String out;

    for (auto c : text)
    {
        if (c == '(' || c == ')' || c == '\\')
            out << '\\' << juce::String::charToString (c);
        else if (c >= 32 && c < 127)
            out << juce::String::charToString (c);
        else
            out << '?';
    }

    return out;
}
} // namespace

bool writePdf (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes, const RenderInfo& info)
{
    juce::String content;
    auto line = [&content] (double x, double y, double size, const juce::String& text)
    { content << "BT /F1 " << size << " Tf " << x << " " << y << " Td (" << pdfText (text) << ") Tj ET\n"; };

    line (50, 790, 20, info.title.isEmpty() ? juce::String ("Transcription") : info.title);
    line (50, 768, 11, partName (info) + " - " + juce::String ((int) quantizedNotes.size()) + " notes - 120 BPM, 4/4");

    // A small piano-roll picture of the notes above the note list.
    double totalSeconds = secondsPerSixteenth;
    // Start at opposite extremes so that the first note sets both. The total time above starts at
    // one sixteenth, which keeps the divisions below from ever dividing by zero.
    int low = 127, high = 0;

    for (const auto& n : quantizedNotes)
    {
        totalSeconds = std::max (totalSeconds, n.start + n.duration);
        low = std::min (low, n.pitch);
        high = std::max (high, n.pitch);
    }

    // PDF coordinates are in points from the bottom left corner. The frame spans y 560 to 750, and
    // note bars start between 565 and 740 and are 4 high, so they stay inside it.
    content << "0.8 w 50 560 495 190 re S\n";

    for (const auto& n : quantizedNotes)
    {
        const auto x = 50.0 + 495.0 * n.start / totalSeconds;
        const auto w = std::max (1.0, 495.0 * n.duration / totalSeconds);
        // If all notes share one pitch there is no range to scale by, so they are drawn near the
        // middle of the frame.
        const auto y = 565.0 + (high > low ? 175.0 * (n.pitch - low) / (high - low) : 87.0);
        content << juce::String (x, 2) << " " << juce::String (y, 2) << " " << juce::String (w, 2) << " 4 re f\n";
    }

    double y = 530.0;

    // The list ends where the page does: from y 530 in steps of 14 down to 68 there is room for 34
    // notes. Later ones are left out of the list but still count in the heading and appear in the
    // picture.
    for (size_t i = 0; i < quantizedNotes.size() && y > 60.0; ++i, y -= 14.0)
    {
        const auto& n = quantizedNotes[i];
        line (50, y, 10,
              noteName (n.pitch) + "  at " + juce::String (n.start, 3) + " s  for " + juce::String (n.duration, 3) +
                  " s");
    }

    const auto stream = content.toStdString();

    // The position in this list sets the object number, counted from 1, and references such as "5
    // 0 R" rely on it. Reordering the entries means renumbering those references.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string (stream.size()) + " >>\nstream\n" + stream + "endstream",
    };

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;

    for (size_t i = 0; i < objects.size(); ++i)
    {
        // The offset is taken before the object is appended, since the cross-reference table must
        // point at the first byte of "N 0 obj".
        offsets.push_back (pdf.size());
        pdf += std::to_string (i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }

    const auto xref = pdf.size();
    pdf += "xref\n0 " + std::to_string (objects.size() + 1) + "\n0000000000 65535 f \n";

    for (auto offset : offsets)
    {
        char entry[32];
        // Each cross-reference entry must be exactly 20 bytes, including the space before the
        // newline, because readers find entries by multiplying.
        std::snprintf (entry, sizeof (entry), "%010zu 00000 n \n", offset);
        pdf += entry;
    }

    pdf += "trailer\n<< /Size " + std::to_string (objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string (xref) + "\n%%EOF\n";

    return replaceWith (file, pdf.data(), pdf.size());
}

//==============================================================================
namespace
{
/** Little-endian writer of Guitar Pro's primitive types. */
struct GpWriter
{
    juce::MemoryOutputStream out;

    void u8 (int v) { out.writeByte ((char) (juce::uint8) v); }
    void i16 (int v) { out.writeShort ((short) v); }
    void i32 (int v) { out.writeInt (v); }
    void bytes (int count, int value = 0)
    {
        for (int i = 0; i < count; ++i)
            u8 (value);
    }

    /** One length byte, then the text padded to a fixed size. */
    void byteSizeString (const std::string& s, int size)
    {
        // Takes size + 1 bytes whatever the text. The 24-character version string with size 30 is
        // written as a length byte, the text and 6 bytes of padding. Longer text is cut.
        const auto n = std::min ((int) s.size(), size);
        u8 (n);
        out.write (s.data(), (size_t) n);
        bytes (size - n);
    }

    /** A 32-bit length (text length + 1), one length byte, then the text. */
    void intByteSizeString (const std::string& s)
    {
        // Cut at 255 because the second length has only one byte.
        const auto n = std::min ((int) s.size(), 255);
        i32 (n + 1);
        u8 (n);
        out.write (s.data(), (size_t) n);
    }

    // Has no extra length byte, unlike intByteSizeString. The two layouts are not interchangeable,
    // since a reader would lose its place in the rest of the file.
    void intSizeString (const std::string& s)
    {
        i32 ((int) s.size());
        out.write (s.data(), s.size());
    }
};

// Writes one byte per character, with a question mark for anything outside printable ASCII, so the
// byte lengths stored by GpWriter equal the character counts.
std::string latin1 (const juce::String& text)
{
    std::string s;

    for (auto c : text)
        s += (c >= 32 && c < 127) ? (char) c : '?';

    return s;
}
} // namespace

bool writeGuitarPro5 (const juce::File& file, const std::vector<TranscribedNote>& quantizedNotes,
                      const RenderInfo& info)
{
    static const int tuning[] = {64, 59, 55, 50, 45, 40}; // string 1 (high E) to 6 (low E)

    // The format has no field names or offsets, so a reader depends on the exact order and width
    // of each write below. A single missing or extra byte shifts everything after it.
    GpWriter w;
    w.byteSizeString ("FICHIER GUITAR PRO v5.00", 30);

    // Score information: title, subtitle, artist, album, words, music, copyright, tab, instructions.
    w.intByteSizeString (latin1 (info.title));

    for (int i = 0; i < 8; ++i)
        w.intByteSizeString ("");

    w.i32 (0); // notice lines

    // Lyrics: track choice, then five lines of (starting bar, text).
    w.i32 (0);

    for (int i = 0; i < 5; ++i)
    {
        w.i32 (1);
        w.intSizeString ("");
    }

    // Page setup: size, margins, score size, header and footer flags, ten template texts.
    for (auto v : {210, 297, 10, 10, 15, 10, 100})
        w.i32 (v);

    w.u8 (0xff);
    w.u8 (0x01);

    for (auto* s : {"%TITLE%", "%SUBTITLE%", "%ARTIST%", "%ALBUM%", "Words by %WORDS%", "Music by %MUSIC%",
                    "Words & Music by %WORDSMUSIC%", "Copyright %COPYRIGHT%",
                    "All Rights Reserved - International Copyright Secured", "Page %N%/%P%"})
        w.intByteSizeString (s);

    w.intByteSizeString ("Moderate");
    w.i32 (120); // tempo
    w.u8 (0);    // key
    w.i32 (0);   // octave

    // 64 MIDI channels: instrument, volume, balance, chorus, reverb, phaser, tremolo, 2 blank.
    const auto program = voiceFor (info).program;

    for (int channel = 0; channel < 64; ++channel)
    {
        // Channels count from 0 here, so 9 is the percussion channel in each group of 16. Channels
        // 0 and 1 get the app's instrument because the track below uses them, numbered 1 and 2, as
        // its main and effect channels.
        w.i32 (channel % 16 == 9 ? 0 : (channel < 2 ? program : 24));
        w.u8 (13);
        w.u8 (8);
        w.bytes (4);
        w.bytes (2);
    }

    for (int i = 0; i < 19; ++i)
        w.i16 (-1); // musical directions: none

    w.i32 (0); // master reverb

    int barCount = 1;
    const auto pieces = toPieces (quantizedNotes, barCount);
    w.i32 (barCount);
    w.i32 (1); // tracks

    for (int bar = 0; bar < barCount; ++bar)
    {
        if (bar > 0)
        {
            w.u8 (0); // blank before every header but the first
            w.u8 (0); // no flags
        }
        else
        {
            // The flags announce which fields follow, so they must match the bytes written next.
            // Later bars set no flags and therefore write no signature or beams.
            w.u8 (0x01 | 0x02 | 0x40); // numerator, denominator, key
            w.u8 (4);
            w.u8 (4);
            w.u8 (0);       // key root
            w.u8 (0);       // key type
            w.bytes (4, 2); // beams of eighths
        }

        w.u8 (0); // blank (no alternate ending)
        w.u8 (0); // triplet feel: none
    }

    // The one track.
    w.u8 (0);    // blank
    w.u8 (0x08); // visible
    w.byteSizeString (latin1 (partName (info)), 40);
    w.i32 (6);

    // The format has seven string slots. The unused seventh is written as 0.
    for (int s = 0; s < 7; ++s)
        w.i32 (s < 6 ? tuning[s] : 0);

    w.i32 (1);  // port
    w.i32 (1);  // channel
    w.i32 (2);  // effect channel
    w.i32 (24); // frets
    w.i32 (0);  // capo
    w.u8 (255);
    w.u8 (0);
    w.u8 (0);
    w.u8 (0);       // colour
    w.i16 (0x0003); // settings: tablature and notation shown
    w.u8 (0);       // auto accentuation
    w.u8 (0);       // bank
    w.u8 (0);       // humanize
    w.bytes (12);   // three unknown integers
    w.bytes (12);   // unknown block
    w.i32 (-1);     // RSE instrument
    w.i32 (0);
    w.i32 (-1); // sound bank
    w.i16 (0);  // effect number
    w.u8 (0);
    w.bytes (2); // blank after the tracks

    for (int bar = 0; bar < barCount; ++bar)
    {
        // Gathered first because the number of beats has to precede them. Rests from toPieces fill
        // each bar, so no bar is without beats.
        std::vector<Piece> beats;

        for (const auto& p : pieces)
            if (p.bar == bar)
                beats.push_back (p);

        w.i32 ((int) beats.size());

        for (const auto& p : beats)
        {
            const auto& value = valueOf (p.length);
            int flags = value.dotted ? 0x01 : 0x00;

            if (p.pitch < 0)
                flags |= 0x40;

            w.u8 (flags);

            if (p.pitch < 0)
                w.u8 (2); // rest

            // Negative codes are stored as a signed byte, so a whole note's -2 is written as 0xFE.
            w.u8 (value.gp5Duration);

            if (p.pitch < 0)
            {
                w.u8 (0); // no strings
            }
            else
            {
                auto pitch = p.pitch;

                // Shifts by octaves until the pitch can be played on the guitar, from 40, the open
                // low string, to 84, fret 20 of the high one. Pitch 36 becomes 48, and 88 becomes
                // 76.
                while (pitch < tuning[5])
                    pitch += 12;
                while (pitch > tuning[0] + 20)
                    pitch -= 12;

                int string = 6;

                // Goes from the highest string down and takes the first whose open pitch is not
                // above the note, which gives the lowest fret. Pitch 60 is below 64 but not below
                // 59, so it goes on string 2, fret 1.
                for (int s = 0; s < 6; ++s)
                {
                    if (pitch >= tuning[s])
                    {
                        string = s + 1;
                        break;
                    }
                }

                // One bit per string, with string 1 at 0x40 and string 6 at 0x02.
                w.u8 (1 << (7 - string));
                w.u8 (0x20);                       // note type and fret follow
                w.u8 (p.tieStop ? 2 : 1);          // normal, or tied to the previous piece
                w.u8 (pitch - tuning[string - 1]); // fret
                w.u8 (0);                          // second flags
            }

            w.i16 (0); // second beat flags
        }

        w.i32 (0); // second voice: empty
        w.u8 (0);  // line break
    }

    return replaceWith (file, w.out.getData(), w.out.getDataSize());
}
} // namespace qv::localhub::renderings
