// Artefact downloads: the format menu, the download chains and the save dialog.
#include "editor/QuavrelEditor.h"

#include "core/UserFolders.h"
#include "editor/ArtifactFormats.h"
#include "editor/FileReplace.h"
#include "plugin/PluginProcessor.h"

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** An answer of a download chain that reaches the editor only while it lives and no cancel has
    abandoned the chain since it started. */
template <typename Result, typename Handler>
std::function<void (Result)> chainAnswer (QuavrelEditor& editor, Handler handler)
{
    // The generation is copied when the request is sent. If a chain starts at 3 and
    // abandonArtifactDownload raises the counter to 4, the late answer still carries 3 and is
    // dropped without running the handler. Handlers get the editor as a reference from here, so
    // they need not capture a pointer that could dangle.
    return [safeEditor = juce::Component::SafePointer<QuavrelEditor> (&editor),
            generation = editor.artifactDownloadGeneration, handler = std::move (handler)] (Result result)
    {
        if (safeEditor != nullptr && safeEditor->artifactDownloadGeneration == generation)
            handler (*safeEditor, result);
    };
}

/** What the picked row says when its download failed, the same for every format. */
void showRowFailure (QuavrelEditor& editor, qv::Format format)
{
    qv::updateFormatRow (editor.formatMenu, format, utf8 (u8"Download failed \u2014 click to retry"), false, true);
}

/** The end of a chain with the artefact's bytes: direct, or the last download after a generation. */
void finishArtifactDownload (QuavrelEditor& editor, const qv::DownloadResult& result, const juce::String& title,
                             const juce::String& appName, qv::Format format, bool clearRowWhenUnauthorized)
{
    // Every outcome below ends the chain, so the flag is cleared first; left set, it would make
    // beginArtifactDownload ignore the next pick.
    editor.artifactDownloadActive = false;

    if (result.unauthorized)
    {
        if (clearRowWhenUnauthorized)
            qv::updateFormatRow (editor.formatMenu, format, {}, false);

        editor.signOut (QuavrelEditor::SignOutSite::unauthorized);
    }
    else if (result.ok)
    {
        editor.formatMenu.close();
        editor.saveArtifactBytes (result.data, title, appName, format);
    }
    else if (result.httpStatus == 404)
    {
        // Unlike the other failures, this row text offers no retry.
        qv::updateFormatRow (editor.formatMenu, format, "Not available", false);
        editor.showTransientStatus ("Download failed");
    }
    else
    {
        // Said on the row the user just picked; the status line sits behind the open menu.
        showRowFailure (editor, format);
        editor.showTransientStatus ("Download failed");
    }
}
} // namespace

void QuavrelEditor::openFormatMenuForSession()
{
    // The button's bounds are relative to the footer, while the menu is laid over the whole
    // editor, so they are converted to editor coordinates.
    const auto anchor = getLocalArea (&footer, footer.downloadButton.getBounds());
    const auto& session = processor.session;
    openFormatMenu (session.conversionId, session.options.appName, session.title, anchor);
}

void QuavrelEditor::openFormatMenu (const juce::String& conversionId, const juce::String& appName,
                                    const juce::String& title, juce::Rectangle<int> anchor)
{
    // A chain whose answer a cancel swallowed would otherwise block every later pick.
    abandonArtifactDownload();

    // The rows depend on appName, so they are rebuilt on each opening. The abandon call above has
    // to come first, because it resets busy rows of the old list.
    formatMenu.rows.clear();

    for (const auto format : qv::menuFormatsFor (appName))
        formatMenu.rows.push_back (qv::menuRowFor (format));

    // An index kept from the previous list could point at a different row or past the end.
    formatMenu.hoveredRow = -1;

    if (formatMenu.getWidth() > 0)
        formatMenu.resized();

    formatMenu.repaint();

    // The conversion's details are captured by value, so a pick downloads the item the menu was
    // opened for, even if the session has moved on since.
    formatMenu.onPick = [this, conversionId, appName, title] (qv::Format format)
    { beginArtifactDownload (conversionId, appName, title, format, &formatMenu); };

    formatMenu.anchor = anchor;
    formatMenu.setBounds (getLocalBounds());
    formatMenu.setVisible (true);
    // The history window was added to the editor after this menu, so without this the menu would
    // open behind it.
    formatMenu.toFront (true);
    // setBounds lays out again only when the size changes. On a second opening at the same window
    // size, the new rows and anchor need this explicit call.
    formatMenu.resized();
    formatMenu.repaint();
}

void QuavrelEditor::abandonArtifactDownload()
{
    artifactDownloadActive = false;
    // The request itself is not stopped; raising the counter makes chainAnswer ignore whatever it
    // still delivers.
    ++artifactDownloadGeneration;

    // The loop walks a copy of the rows, so updating the menu's own list meanwhile cannot disturb
    // the iteration.
    for (const auto& row : std::vector<FormatMenuComponent::Row> (formatMenu.rows))
        if (row.busy)
            qv::updateFormatRow (formatMenu, row.format, {}, false);
}

// A direct format takes one request. Any other runs up to three: try the download, generate,
// download again. The handlers are defined last step first because each captures the one that
// follows it, by value, as they run after this method has returned.
void QuavrelEditor::beginArtifactDownload (const juce::String& conversionId, const juce::String& appName,
                                           const juce::String& title, qv::Format format, FormatMenuComponent*)
{
    // One chain at a time; a pick on any row meanwhile, the busy one included, sends nothing.
    if (artifactDownloadActive)
        return;

    artifactDownloadActive = true;
    const auto artifact = qv::artifactNameFor (format, appName);
    auto& api = processor.api;

    if (qv::formatIsDirect (format))
    {
        qv::updateFormatRow (formatMenu, format, utf8 (u8"Downloading\u2026"), true);
        api.downloadArtifact (conversionId, artifact,
                              chainAnswer<qv::DownloadResult> (
                                  *this,
                                  [title, appName, format] (QuavrelEditor& editor, const qv::DownloadResult& result)
                                  { finishArtifactDownload (editor, result, title, appName, format, false); }));
        return;
    }

    const auto onFinal = [title, appName, format] (QuavrelEditor& editor, const qv::DownloadResult& result)
    { finishArtifactDownload (editor, result, title, appName, format, true); };

    const auto onGenerated =
        [conversionId, artifact, format, onFinal] (QuavrelEditor& editor, const qv::GenerateResult& result)
    {
        if (result.ok)
        {
            qv::updateFormatRow (editor.formatMenu, format, utf8 (u8"Downloading\u2026"), true);
            // The chain goes on, so artifactDownloadActive stays set until onFinal clears it. The
            // new answer takes the current generation, which chainAnswer has just found unchanged.
            editor.processor.api.downloadArtifact (conversionId, artifact,
                                                   chainAnswer<qv::DownloadResult> (editor, onFinal));
            return;
        }

        // This failure does not pass through finishArtifactDownload, so the flag is cleared here.
        editor.artifactDownloadActive = false;

        if (result.unauthorized)
        {
            qv::updateFormatRow (editor.formatMenu, format, {}, false);
            editor.signOut (SignOutSite::unauthorized);
            return;
        }

        showRowFailure (editor, format);
        editor.showTransientStatus (utf8 (u8"Still generating \u2014 try again in a moment"));
    };

    // The artefact may exist already; only when it doesn't is it generated first.
    const auto onChecked =
        [title, appName, conversionId, format, onGenerated] (QuavrelEditor& editor, const qv::DownloadResult& result)
    {
        // The check is a real download: on success its bytes are saved straight away, with no
        // second request. Any failure other than an unauthorized one, not just a 404, leads to
        // generation.
        if (result.unauthorized || result.ok)
        {
            finishArtifactDownload (editor, result, title, appName, format, true);
            return;
        }

        qv::updateFormatRow (editor.formatMenu, format, utf8 (u8"Generating your file\u2026"), true);
        editor.processor.api.generateArtifact (conversionId, qv::generationFormatFor (format),
                                               chainAnswer<qv::GenerateResult> (editor, onGenerated));
    };

    qv::updateFormatRow (formatMenu, format, utf8 (u8"Checking\u2026"), true);
    api.downloadArtifact (conversionId, artifact, chainAnswer<qv::DownloadResult> (*this, onChecked));
}

void QuavrelEditor::saveArtifactBytes (const juce::MemoryBlock& data, const juce::String& title,
                                       const juce::String& appName, qv::Format format)
{
    const auto proposed = qv::desktopFolder().getChildFile (qv::savedArtifactFileName (title, appName, format));
    // The chooser is a member because launchAsync returns at once and the object must live until
    // the dialog is answered.
    fileChooser = std::make_unique<juce::FileChooser> ("Download " + qv::formatLabel (format), proposed,
                                                       "*" + qv::formatExtension (format));

    // The dialog outlives the caller's buffer.
    auto bytes = std::make_shared<const juce::MemoryBlock> (data);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting;

    fileChooser->launchAsync (
        flags,
        [safeThis = juce::Component::SafePointer<QuavrelEditor> (this), bytes] (const juce::FileChooser& chooser)
        {
            const auto destination = chooser.getResult();

            // An empty file means the dialog was cancelled, which ends quietly with no status
            // line.
            if (safeThis == nullptr || destination == juce::File())
                return;

            safeThis->showTransientStatus (qv::replaceFileWithBytes (destination, *bytes)
                                               ? "Saved " + destination.getFileName()
                                               : juce::String ("Save failed"));
        });
}
