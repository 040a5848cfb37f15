// Result display and playback.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

namespace
{
using State = qv::TranscriptionSession::State;

// A folder also passes exists(), and an empty path stands for "no file", so both are ruled out
// before a path reaches the roll or the player.
bool isUsableFile (const juce::File& f) { return f.getFullPathName().isNotEmpty() && f.exists() && !f.isDirectory(); }
} // namespace

// Gives the player its program and drum flag, and the transport bar a readable name. An app
// missing from the table keeps the name "Grand Piano", while its program still comes from
// gmProgramFor(), so a new app needs a row here as well.
QuavrelEditor::Sound QuavrelEditor::soundFor (const juce::String& appName)
{
    struct Row
    {
        const char* app;
        const char* name;
    };

    static constexpr Row names[] = {
        {"pianozeph", "Grand Piano"},  {"guitarzeph", "Steel Guitar"},   {"basszeph", "Electric Bass"},
        {"drumzeph", "Drum Kit"},      {"violinzeph", "Violin"},         {"saxzeph", "Alto Sax"},
        {"singzeph", "Choir Aahs"},    {"flutezeph", "Flute"},           {"trumpetzeph", "Trumpet"},
        {"organzeph", "Church Organ"}, {"bandzeph", "Multi-instrument"},
    };

    Sound sound{qv::PlaybackEngine::gmProgramFor (appName), appName == "drumzeph", "Grand Piano"};

    for (const auto& row : names)
        if (appName == row.app)
            sound.name = row.name;

    return sound;
}

// Picks the file the roll, the player and the drag-out card share. A missing quantized file falls
// through to the raw one even when midiVariant is 1. The result can be an empty File, or a path
// whose file is gone, so callers check it before loading.
juce::File QuavrelEditor::displayMidiFile() const
{
    auto& session = processor.session;

    if (midiVariant == 1)
    {
        const auto quantized = session.quantizedMidiFileForCurrent();
        if (isUsableFile (quantized))
            return quantized;
    }

    if (session.state == State::done)
        return juce::File (session.fullMidiPath);

    if (session.state == State::previewReady)
        return juce::File (session.previewMidiPath);

    return {};
}

// Hands a file to the player and writes its label, such as "Violin · 42 notes" after the speaker
// sign. The count comes from pianoRoll.notes, so when the file changes the roll has to be loaded
// before this is called.
void QuavrelEditor::loadPlaybackMidi (const juce::File& file)
{
    releaseHistoryPlayer();

    // The run's own instrument: a history unlock runs another one than the panel shows.
    const auto app = processor.session.options.appName;
    const auto sound = soundFor (app);
    processor.playback.setMidiFile (file, sound.program, sound.drums);

    transportBar.soundLabel = juce::String::fromUTF8 (u8"\U0001F50A ") + sound.name +
                              juce::String::fromUTF8 (u8" \u00b7 ") + juce::String ((int) pianoRoll.notes.size()) +
                              " notes";
    transportBar.repaint();
}

void QuavrelEditor::applyMidiVariant()
{
    auto& session = processor.session;
    auto& playback = processor.playback;

    if (session.state != State::done && session.state != State::previewReady)
        return;

    const auto file = displayMidiFile();
    if (!isUsableFile (file))
        return;

    // Read before the new file goes in, so that switching variants can carry on from the same
    // second. Without a sample rate the position counts as 0.0, and the seek below is skipped.
    const auto rate = playback.getSampleRate();
    const auto pos = rate > 0.0 ? playback.positionSeconds() : 0.0;
    const auto wasPlaying = playback.isPlaying();

    pianoRoll.loadMidiFile (file);

    // A preview leaves the first 30 seconds open and locks the rest; the empty region 0 to 0 lifts
    // a lock left by an earlier preview.
    if (session.state == State::previewReady)
        pianoRoll.setLockedRegion (30.0, session.durationSeconds);
    else
        pianoRoll.setLockedRegion (0.0, 0.0);

    loadPlaybackMidi (file);

    // The two variants can differ in length, so the position is held within the new file: 42 s in
    // a file of 40 s seeks to 40 s, and a negative length counts as 0.
    if (pos > 0.0 && playback.getSampleRate() > 0.0)
        playback.seek (juce::jmin (pos, juce::jmax (playback.lengthSeconds(), 0.0)));

    if (wasPlaying)
        playback.play();

    if (midiVariantToggle.quantized != (midiVariant == 1))
    {
        midiVariantToggle.quantized = midiVariant == 1;
        midiVariantToggle.repaint();
    }

    updateStageScreens();
}

// Switches between raw and quantized MIDI. Raw, and a quantized file already on disk, apply at
// once. Otherwise the toggle turns busy and the switch waits for the session's callback;
// midiVariant becomes 1 there only on success, so displayMidiFile() does not choose the new
// variant too early.
void QuavrelEditor::handleMidiVariantChange (bool quantized)
{
    auto setToggle = [this] (bool q)
    {
        if (midiVariantToggle.quantized != q)
        {
            midiVariantToggle.quantized = q;
            midiVariantToggle.repaint();
        }
    };

    if (!quantized)
    {
        midiVariant = 0;
        setToggle (false);
        applyMidiVariant();
        return;
    }

    const auto existing = processor.session.quantizedMidiFileForCurrent();
    if (existing.existsAsFile())
    {
        midiVariant = 1;
        setToggle (true);
        applyMidiVariant();
        return;
    }

    // A second request during a fetch finds the toggle busy and leaves its running 33 ms timer
    // alone.
    if (!midiVariantToggle.busy)
    {
        midiVariantToggle.busy = true;
        midiVariantToggle.startTimer (33);
        midiVariantToggle.repaint();
    }

    juce::Component::SafePointer<QuavrelEditor> safeThis (this);
    processor.session.fetchQuantizedMidi (
        [safeThis, setToggle] (bool ok, juce::File)
        {
            // setToggle holds a bare pointer to the editor, so this check has to come before any
            // call to it.
            if (safeThis == nullptr)
                return;

            auto& toggle = safeThis->midiVariantToggle;
            if (toggle.busy)
            {
                toggle.busy = false;
                toggle.stopTimer();
                toggle.repaint();
            }

            if (ok)
            {
                safeThis->midiVariant = 1;
                setToggle (true);
                safeThis->applyMidiVariant();
            }
            else
            {
                // Variant and toggle go back together; if they differed, the toggle would name a
                // file other than the one displayMidiFile() picks.
                safeThis->midiVariant = 0;
                setToggle (false);
                safeThis->showTransientStatus (
                    juce::String::fromUTF8 (u8"Quantized MIDI not available \u2014 showing raw"));
            }
        });
}

// Pausing needs no output, so the device question is asked only when playback is about to start.
void QuavrelEditor::togglePlayPause()
{
    auto& playback = processor.playback;

    if (playback.isPlaying())
        playback.pause();
    else if (hasAudioOutput())
        playback.play();
    else
        reportNoAudioOutput();
}

bool QuavrelEditor::hasAudioOutput() const
{
    // Inside a host the preview plays through a private device, which play() opens or reports.
    return processor.playback.usesOwnOutput() || processor.hostSampleRate > 0.0;
}

// One source for the text, because forgetNoOutputMessage() recognises its own row message by
// comparing against it. A second wording elsewhere would never be cleared.
juce::String QuavrelEditor::noAudioOutputText()
{
    return juce::String::fromUTF8 (u8"No audio output \u2014 check your audio settings");
}

void QuavrelEditor::reportNoAudioOutput()
{
    const auto text = noAudioOutputText();

    // The history window covers the status line: there the row being played says it, and only
    // that row; the one played before no longer is where the user acts.
    if (historyOverlay.isVisible() && playingHistoryConvId.isNotEmpty())
    {
        if (noOutputRowId != playingHistoryConvId)
            forgetNoOutputMessage();

        historyOverlay.showRowMessage (playingHistoryConvId, text);
        noOutputRowId = playingHistoryConvId;
    }
    else
    {
        showTransientStatus (text);
    }
}

void QuavrelEditor::forgetNoOutputMessage()
{
    if (noOutputRowId.isEmpty())
        return;

    // The row may say something else by now (a failed download); that stays.
    const auto& messages = historyOverlay.panel.rowMessages;

    if (const auto found = messages.find (noOutputRowId);
        found != messages.end() && found->second == noAudioOutputText())
        historyOverlay.showRowMessage (noOutputRowId, {});

    noOutputRowId = {};
}

void QuavrelEditor::settleNoOutputMessage()
{
    // Something plays, or a host has since given us its output: the advice no longer holds. A
    // private output device is known to work only once it plays.
    if (noOutputRowId.isNotEmpty() &&
        (processor.playback.isPlaying() || (!processor.playback.usesOwnOutput() && hasAudioOutput())))
        forgetNoOutputMessage();
}

// Gives the player back to the session after a history row used it. An empty playingHistoryConvId
// means the session's file was never replaced, so nothing is reloaded and its position stays.
// Without a usable session file the player is left stopped.
void QuavrelEditor::restoreSessionPlayback()
{
    if (playingHistoryConvId.isEmpty())
        return;

    processor.playback.stop();
    releaseHistoryPlayer();

    const auto file = displayMidiFile();
    if (isUsableFile (file))
        loadPlaybackMidi (file);
}
