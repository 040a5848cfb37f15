// The format menu's download chains in a real window against localhub, through to the save dialog.
#include "core/UserFolders.h"
#include "editor/ArtifactFormats.h"
#include "editor/FileReplace.h"
#include "editor/HistoryFiles.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/editor/WindowFixture.h"

using namespace qvtest;
using qv::Format;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

class ArtifactDownload : public WindowFixture
{
protected:
    juce::String id;

    void SetUp() override
    {
        ASSERT_TRUE (hub.isRunning());
        openSignedIn();
        id = finishedPreview ("pianozeph", "My Song");
        home.home().getChildFile ("Desktop").createDirectory();
    }

    void openMenu (const juce::String& appName = "pianozeph")
    {
        editor->openFormatMenu (id, appName, "My Song", {});
        ASSERT_TRUE (editor->formatMenu.isVisible());
    }

    void pick (Format format) { editor->formatMenu.onPick (format); }

    const FormatMenuComponent::Row& row (Format format) const
    {
        for (const auto& r : editor->formatMenu.rows)
            if (r.format == format)
                return r;

        throw std::runtime_error ("no row");
    }

    juce::File desktopFile (const juce::String& name) const { return qv::desktopFolder().getChildFile (name); }
};
} // namespace

TEST_F (ArtifactDownload, DirectFormatIsSavedWhereTheUserSays)
{
    openMenu();
    ASSERT_EQ (editor->formatMenu.rows.size(), 4u);

    pick (Format::midiQuantized);
    EXPECT_EQ (row (Format::midiQuantized).status, utf8 (u8"Downloading\u2026"));
    EXPECT_TRUE (row (Format::midiQuantized).busy);
    EXPECT_TRUE (editor->formatMenu.isTimerRunning());

    // The menu closes before the dialog, which proposes the Desktop name.
    ASSERT_TRUE (pumpUntil ([&] { return findFileDialog ("Download MIDI (quantized)") != nullptr; }));
    EXPECT_FALSE (editor->formatMenu.isVisible());
    EXPECT_FALSE (editor->artifactDownloadActive);
    auto* browser = findChild<juce::FileBrowserComponent> (*findFileDialog ("Download MIDI (quantized)"));
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), qv::desktopFolder());
    EXPECT_TRUE (browser->getHighlightedFile().getFileName().isEmpty() ||
                 browser->getHighlightedFile().getFileName() == "My Song-piano-quantized.mid");

    const auto target = desktopFile ("saved.mid");
    ASSERT_TRUE (confirmFileDialog ("Download MIDI (quantized)", target));
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Saved saved.mid"); }));
    EXPECT_TRUE (target.loadFileAsString().startsWith ("MThd"));
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("midi"));

    // Raw MIDI of the piano app is its separated rendering; a cancelled dialog writes nothing.
    openMenu();
    pick (Format::midiRaw);
    cancelFileDialog ("Download MIDI (raw)");
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("midi", "separatedMidi"));
    EXPECT_EQ (qv::desktopFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (ArtifactDownload, ScoreIsGeneratedWhenMissingAndSavedOnce)
{
    openMenu();
    pick (Format::pdfScore);
    EXPECT_EQ (row (Format::pdfScore).status, utf8 (u8"Checking\u2026"));

    // The generation is seen in the journal: a fast build can pass "Generating your file…" before
    // any wait for it would look.
    ASSERT_TRUE (pumpUntil ([&] { return requestsEndingWith ("/generate").size() == 1; }));
    ASSERT_TRUE (confirmFileDialog ("Download PDF score", desktopFile ("score.pdf")));
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Saved score.pdf"); }));
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("pdf", "pdf"));
    EXPECT_EQ (requestsEndingWith ("/generate").size(), 1);

    // Now it exists: one download, no generation.
    hub.clearJournal();
    openMenu();
    pick (Format::pdfScore);
    ASSERT_TRUE (confirmFileDialog ("Download PDF score", desktopFile ("again.pdf")));
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("pdf"));
    EXPECT_TRUE (requestsEndingWith ("/generate").isEmpty());
}

TEST_F (ArtifactDownload, FailuresShowOnTheRowAndTheStatusLine)
{
    openMenu ("guitarzeph");
    ASSERT_EQ (editor->formatMenu.rows.size(), 5u);

    // A generation that fails reads like any other failed download, in the same red.
    const auto retry = utf8 (u8"Download failed \u2014 click to retry");
    hub.fault ("POST", "/api/conversion/*/generate", R"({"status": 500, "times": 1})");
    pick (Format::guitarPro);
    ASSERT_TRUE (pumpUntil ([&] { return !editor->artifactDownloadActive; }));
    EXPECT_EQ (row (Format::guitarPro).status, retry);
    EXPECT_TRUE (row (Format::guitarPro).failed);
    EXPECT_FALSE (row (Format::guitarPro).busy);
    EXPECT_FALSE (editor->formatMenu.isTimerRunning());
    EXPECT_TRUE (statusShows (utf8 (u8"Still generating \u2014 try again in a moment")));

    // A new pick starts over with the check.
    hub.clearJournal();
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})");
    pick (Format::guitarPro);
    ASSERT_TRUE (pumpUntil ([&] { return !editor->artifactDownloadActive; }));
    EXPECT_EQ (askedArtefacts().size(), 2); // the check, then the download after the generation
    hub.clearFaults();

    // The row picked says what happened, in front of the status line the open menu covers: a
    // failure invites another pick, a file the service doesn't have is not available.
    const std::tuple<Format, const char*, const char*, juce::String, bool> cases[] = {
        {Format::guitarPro, "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})", retry, true},
        {Format::musicXml, "/api/conversion/*/dl-signed-url", R"({"status": 500, "times": -1})", retry, true},
        {Format::midiQuantized, "/storage/*", R"({"action": "drop", "times": -1})", retry, true},
        {Format::pdfScore, "/api/conversion/*/dl-signed-url",
         R"({"status": 404, "body": {"code": "NOT_READY"}, "times": -1})", "Not available", false},
    };

    for (const auto& [format, path, fault, text, failed] : cases)
    {
        hub.fault ("GET", path, fault);
        pick (format);
        ASSERT_TRUE (pumpUntil ([&] { return !editor->artifactDownloadActive; })) << text;
        EXPECT_EQ (row (format).status, text) << (int) format;
        EXPECT_EQ (row (format).failed, failed) << (int) format;
        EXPECT_FALSE (row (format).busy);
        EXPECT_TRUE (statusShows ("Download failed"));
        EXPECT_TRUE (editor->formatMenu.isVisible());
        EXPECT_TRUE (editor->formatMenu.paintedTexts().contains (text));
        hub.clearFaults();
    }

    // Picked again once the service is back, the file is saved.
    pick (Format::musicXml);
    ASSERT_TRUE (confirmFileDialog ("Download MusicXML", desktopFile ("retried.musicxml")));
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Saved retried.musicxml"); }));
}

TEST_F (ArtifactDownload, APickWhileBusySendsNothing)
{
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"delayMs": 1500, "times": 1})");
    openMenu();
    pick (Format::musicXml);
    pick (Format::musicXml);
    pick (Format::midiRaw);
    EXPECT_EQ (row (Format::midiRaw).status, "");
    EXPECT_FALSE (row (Format::midiRaw).busy);

    cancelFileDialog ("Download MusicXML");
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("musicxml"));
}

TEST_F (ArtifactDownload, ACancelledChainNeverBlocksLaterDownloads)
{
    // The generation hangs; a cancel of every request (a run cancelled, a new input) swallows it.
    hub.fault ("POST", "/api/conversion/*/generate", R"({"action": "silence", "silenceMs": 0, "times": 1})");
    openMenu();
    pick (Format::pdfScore);
    ASSERT_TRUE (pumpUntil ([&] { return requestsEndingWith ("/generate").size() == 1; }));
    processor->api.cancelAll();
    pumpFor (300);
    EXPECT_TRUE (editor->artifactDownloadActive);

    // Opening the menu again forgets it.
    openMenu();
    EXPECT_FALSE (editor->artifactDownloadActive);
    EXPECT_FALSE (editor->formatMenu.isTimerRunning());
    pick (Format::midiQuantized);
    cancelFileDialog ("Download MIDI (quantized)");
    EXPECT_EQ (askedArtefacts(), juce::StringArray ("pdf", "midi"));
}

TEST_F (ArtifactDownload, AnAnswerOfAnAbandonedChainIsDropped)
{
    hub.fault ("GET", "/api/conversion/*/dl-signed-url", R"({"delayMs": 800, "times": 1})");
    openMenu();
    pick (Format::midiQuantized);
    editor->abandonArtifactDownload();
    EXPECT_FALSE (row (Format::midiQuantized).busy);

    pumpUntil ([&] { return requestsEndingWith ("/storage/").size() > 0; }, 3000);
    pumpFor (1500);
    EXPECT_EQ (findFileDialog ("Download MIDI (quantized)"), nullptr);
    EXPECT_TRUE (editor->formatMenu.isVisible());
    EXPECT_FALSE (editor->artifactDownloadActive);
}

TEST_F (ArtifactDownload, UnauthorizedSignsOut)
{
    struct Case
    {
        Format format;
        const char* faultMethod;
        const char* faultPath;
    };

    const Case cases[] = {
        {Format::midiQuantized, "GET", "/api/conversion/*/dl-signed-url"},
        {Format::pdfScore, "GET", "/api/conversion/*/dl-signed-url"},
        {Format::pdfScore, "POST", "/api/conversion/*/generate"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.faultPath);
        processor->auth.applyToken (hub.tokenFor ("ada@example.com"));
        hub.fault (c.faultMethod, c.faultPath, R"({"status": 401, "body": {"code": "UNAUTHORIZED"}})");

        openMenu();
        pick (c.format);
        ASSERT_TRUE (pumpUntil ([&] { return signedOut(); }));
        EXPECT_FALSE (editor->artifactDownloadActive);

        // Nothing will answer for the row any more, so no spinner is left running; nor is the
        // menu left over the sign-in screen, where a pick would go out without a token.
        EXPECT_FALSE (row (c.format).busy);
        EXPECT_FALSE (editor->formatMenu.isTimerRunning());
        EXPECT_FALSE (editor->formatMenu.isVisible());
        EXPECT_TRUE (editor->login.isVisible());
        hub.clearFaults();
    }
}

TEST_F (ArtifactDownload, SavingOverAFileReplacesItOnlyWhenTheWriteWorks)
{
    const auto target = desktopFile ("keep.mid");
    target.replaceWithText ("the user's old file");

    const juce::MemoryBlock midi ("MThd new bytes", 14);
    editor->saveArtifactBytes (midi, "My Song", "pianozeph", Format::midiRaw);
    ASSERT_TRUE (confirmFileDialog ("Download MIDI (raw)", target));
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Saved keep.mid"); }));
    EXPECT_EQ (target.loadFileAsString(), "MThd new bytes");

    // Nothing to write, or a disk that fills up: the old file stays whole.
    editor->saveArtifactBytes ({}, "My Song", "pianozeph", Format::midiRaw);
    ASSERT_TRUE (confirmFileDialog ("Download MIDI (raw)", target));
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Save failed"); }));

    // Most MIDI files fit a stream's 16 KB buffer, where a short write went by without an error.
    for (const size_t size : { 5000, 16383, 200000 })
    {
        juce::MemoryBlock midiFile (size);
        juce::Random (3).fillBitsRandomly (midiFile.getData(), midiFile.getSize());
        editor->saveArtifactBytes (midiFile, "My Song", "pianozeph", Format::midiRaw);
        {
            FileSizeLimit diskFull (1000);
            editor->transientStatus.setVisible (false);
            ASSERT_TRUE (confirmFileDialog ("Download MIDI (raw)", target)) << size;
            ASSERT_TRUE (pumpUntil ([&] { return editor->transientStatus.isVisible(); })) << size;
        }
        EXPECT_TRUE (statusShows ("Save failed")) << size;
    }

    EXPECT_EQ (target.loadFileAsString(), "MThd new bytes");
    EXPECT_EQ (qv::desktopFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (ArtifactDownload, ATitleAtTheCapSavesEveryFormatAndTheHistoryCopy)
{
    // 85 characters of three bytes: a safe stem of 255 bytes before any suffix.
    const auto title = juce::String::repeatedString (utf8 (u8"\u66f2"), 85);
    id = finishedPreview ("guitarzeph", title);

    qv::ConversionHistoryItem item;
    item.id = id;
    item.title = title;
    item.appName = "guitarzeph";
    item.hasResult = true;
    int handed = 0;
    juce::File cached;
    editor->fetchHistoryMidi (item,
                              [&] (juce::File f)
                              {
                                  ++handed;
                                  cached = f;
                              });
    ASSERT_TRUE (pumpUntil ([&] { return handed > 0; }));
    EXPECT_TRUE (qv::isReusableMidiFile (cached));

    for (const auto format : qv::menuFormatsFor ("guitarzeph"))
    {
        // The history row opens the menu with the conversion's own title, as here.
        editor->openFormatMenu (id, "guitarzeph", title, {});
        editor->transientStatus.setText ({}, juce::dontSendNotification);
        pick (format);

        const auto proposed = desktopFile (qv::savedArtifactFileName (title, "guitarzeph", format));
        ASSERT_TRUE (confirmFileDialog ("Download " + qv::formatLabel (format), proposed)) << qv::formatLabel (format);
        ASSERT_TRUE (pumpUntil ([&] { return editor->transientStatus.getText().startsWith ("Saved "); }))
            << qv::formatLabel (format);
        EXPECT_GT (proposed.getSize(), 0) << qv::formatLabel (format);
        EXPECT_TRUE (proposed.getFileName().startsWith (title.substring (0, 40))) << qv::formatLabel (format);
    }
}
