// History actions: the list, the MIDI cache, the history player and unlocking a preview.
#include "editor/QuavrelEditor.h"

#include "core/Log.h"
#include "editor/HistoryFiles.h"
#include "plugin/PluginProcessor.h"
#include "service/TempLayout.h"

namespace
{
juce::String prepareFailedText() { return juce::String::fromUTF8 (u8"Couldn\u2019t get the MIDI \u2014 try again."); }
juce::String noResultText()
{
    return juce::String::fromUTF8 (u8"No MIDI \u2014 this transcription didn\u2019t finish.");
}

void logHistoryAction (const juce::String& action, const juce::String& conversionId)
{
    qv::logMessage ("history: " + action + " (conv " + qv::sanitiseForLog (conversionId, 140) + ")");
}

/** Hands a prepared MIDI file to a history row exactly once. When nobody gives it a file (the
    request was dropped by a cancel, or the answer belonged to another account), the row still
    hears back, with no file, so that it never stays "Preparing…". */
class MidiHandOver
{
public:
    explicit MidiHandOver (std::function<void (juce::File)> completion) : done (std::move (completion)) {}

    ~MidiHandOver()
    {
        // May run on a client worker that threw the request away; rows live on the message thread.
        if (auto pending = std::move (done))
            juce::MessageManager::callAsync ([pending] { pending ({}); });
    }

    void give (const juce::File& file)
    {
        if (auto pending = std::move (done))
        {
            done = nullptr;
            pending (file);
        }
    }

private:
    std::function<void (juce::File)> done;

    JUCE_DECLARE_NON_COPYABLE (MidiHandOver)
};

void hideNowPlaying (MyTranscriptionsOverlay& overlay)
{
    if (overlay.panel.nowPlaying.isVisible())
    {
        overlay.panel.nowPlaying.setVisible (false);
        overlay.panel.layout();
    }
}
/** The item's MIDI file from the cache, else downloaded into it, handed to done exactly once. A
    failure is said on the item's row; the list stays. */
void prepareHistoryMidi (QuavrelEditor& editor, const qv::ConversionHistoryItem& item,
                         std::function<void (juce::File)> done)
{
    auto handOver = std::make_shared<MidiHandOver> (std::move (done));
    const auto file = qv::historyMidiCacheFile (item);
    auto& overlay = editor.historyOverlay;
    overlay.showRowMessage (item.id, {});

    // An id that can't name a folder, or a temporary folder that isn't safely ours.
    if (file == juce::File())
    {
        overlay.showRowMessage (item.id, prepareFailedText());
        handOver->give ({});
        return;
    }

    if (qv::isReusableMidiFile (file))
    {
        handOver->give (file);
        return;
    }

    // Without a result the service has nothing to hand out, however long it is asked.
    if (!item.hasResult)
    {
        overlay.showRowMessage (item.id, noResultText());
        handOver->give ({});
        return;
    }

    editor.processor.api.downloadMidi (item.id, item.appName,
                                       [safeThis = juce::Component::SafePointer<QuavrelEditor> (&editor),
                                        generation = editor.accountGeneration, handOver, file,
                                        id = item.id] (qv::DownloadResult result)
                                       {
                                           if (safeThis == nullptr || safeThis->accountGeneration != generation)
                                           {
                                               handOver->give ({});
                                               return;
                                           }

                                           if (result.unauthorized)
                                           {
                                               safeThis->signOut (QuavrelEditor::SignOutSite::unauthorized);
                                               handOver->give ({});
                                               return;
                                           }

                                           if (result.ok && qv::TempLayout::writeFileReplacing (file, result.data))
                                           {
                                               handOver->give (file);
                                               return;
                                           }

                                           safeThis->historyOverlay.showRowMessage (id, prepareFailedText());
                                           handOver->give ({});
                                       });
}

} // namespace

void QuavrelEditor::openMyTranscriptions()
{
    historyOverlay.state = MyTranscriptionsOverlay::State::loading;
    historyOverlay.error = {};
    historyOverlay.panel.rebuild (MyTranscriptionsOverlay::State::loading, {}, {});
    historyOverlay.showStatus ({});

    historyOverlay.setVisible (true);
    accountMenu.setVisible (false);
    resized();

    // The list belongs to the account that asked; after a sign-out or another sign-in it is dropped.
    processor.api.fetchUserConversions (
        [safeThis = juce::Component::SafePointer<QuavrelEditor> (this),
         generation = accountGeneration] (qv::ApiClient::UserConversionsResult result)
        {
            if (safeThis == nullptr || safeThis->accountGeneration != generation)
                return;

            auto& overlay = safeThis->historyOverlay;

            if (result.httpStatus == 401)
            {
                safeThis->signOut (SignOutSite::unauthorized);
            }
            else if (result.ok)
            {
                safeThis->accountMenu.myTranscriptionsItem.badgeCount = (int) result.items.size();
                safeThis->accountMenu.myTranscriptionsItem.repaint();

                overlay.items = std::move (result.items);
                overlay.state = overlay.items.empty() ? MyTranscriptionsOverlay::State::empty
                                                      : MyTranscriptionsOverlay::State::list;
                overlay.error = {};
                overlay.panel.rebuild (overlay.state, {}, overlay.items);
            }
            else
            {
                overlay.setError ("Couldn't load your transcriptions.");
            }
        });
}

void QuavrelEditor::fetchHistoryMidi (const qv::ConversionHistoryItem& item, std::function<void (juce::File)> done)
{
    // The overlay asks for a file only to drag a row out; playing prepares it without this line.
    logHistoryAction ("drag-out", item.id);
    prepareHistoryMidi (*this, item, std::move (done));
}

void QuavrelEditor::playHistoryItem (const qv::ConversionHistoryItem& item)
{
    auto& engine = processor.playback;

    if (item.id == playingHistoryConvId && engine.isPlaying())
    {
        logHistoryAction ("pause", item.id);
        engine.pause();
        return;
    }

    logHistoryAction ("play", item.id);

    prepareHistoryMidi (*this, item,
                        [safeThis = juce::Component::SafePointer<QuavrelEditor> (this), item] (juce::File file)
                        {
                            if (safeThis == nullptr || file == juce::File() || !file.existsAsFile())
                                return;

                            // The same file, program and drums flag again changes nothing, so a paused item resumes.
                            auto& player = safeThis->processor.playback;
                            player.setMidiFile (file, qv::PlaybackEngine::gmProgramFor (item.appName),
                                                item.appName == "drumzeph");
                            safeThis->playingHistoryConvId = item.id;

                            if (safeThis->hasAudioOutput())
                                player.play();
                            else
                                safeThis->reportNoAudioOutput();

                            auto& bar = safeThis->historyOverlay.panel.nowPlaying;
                            bar.appName = item.appName;
                            bar.title = item.title;
                            bar.subtitle = qv::historyRowLabel (item);
                            bar.isFullSong = !item.isFree;
                            bar.repaint();

                            if (!bar.isVisible())
                            {
                                bar.setVisible (true);
                                safeThis->historyOverlay.panel.layout();
                            }
                        });
}

juce::String QuavrelEditor::historyPlayingId() const
{
    return processor.playback.isPlaying() ? playingHistoryConvId : juce::String();
}

MyTranscriptionsOverlay::PlayerState QuavrelEditor::historyPlayerState() const
{
    const auto& engine = processor.playback;
    MyTranscriptionsOverlay::PlayerState state;
    state.positionSeconds = engine.getSampleRate() > 0.0 ? engine.positionSeconds() : 0.0;
    state.lengthSeconds = engine.lengthSeconds();
    state.playing = engine.isPlaying();
    return state;
}

void QuavrelEditor::toggleHistoryPlayback()
{
    auto& engine = processor.playback;

    if (engine.isPlaying())
        engine.pause();
    else if (hasAudioOutput())
        engine.play();
    else
        reportNoAudioOutput();
}

void QuavrelEditor::nudgeHistoryPlayback (double seconds)
{
    auto& engine = processor.playback;

    if (engine.getSampleRate() > 0.0)
        engine.seek (juce::jlimit (0.0, engine.lengthSeconds(), engine.positionSeconds() + seconds));
}

void QuavrelEditor::seekHistoryPlayback (double proportion)
{
    auto& engine = processor.playback;

    if (engine.getSampleRate() > 0.0)
        engine.seek (juce::jlimit (0.0, engine.lengthSeconds(), proportion * engine.lengthSeconds()));
}

void QuavrelEditor::releaseHistoryPlayer()
{
    playingHistoryConvId = {};
    forgetNoOutputMessage();

    // The bar reads its length and state from the player: beside another score it would mix two items.
    hideNowPlaying (historyOverlay);
}

void QuavrelEditor::closeHistoryPlayer()
{
    restoreSessionPlayback();
    hideNowPlaying (historyOverlay);
}

void QuavrelEditor::closeHistoryOverlay()
{
    historyOverlay.setVisible (false);
    restoreSessionPlayback();
    hideNowPlaying (historyOverlay);
    resized();
}

void QuavrelEditor::openHistoryFormatMenu (const qv::ConversionHistoryItem& item)
{
    logHistoryAction ("format menu", item.id);
    openFormatMenu (item.id, item.appName, item.title, {});
}

void QuavrelEditor::unlockHistoryItem (const qv::ConversionHistoryItem& item)
{
    logHistoryAction ("unlock requested", item.id);

    historyOverlay.setVisible (false);
    restoreSessionPlayback();
    resized();

    // The session acts only from a settled state; while a run is busy this does nothing.
    processor.session.requestFullFor (item.id, item.title, qv::unlockOptionsFor (item));
}
