#include "editor/ArtifactFormats.h"
#include "editor/FileReplace.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using qv::Format;

TEST (ArtifactFormats, ServiceArtefactPerFormatAndApp)
{
    const std::vector<std::tuple<Format, juce::String, juce::String>> cases {
        { Format::midiQuantized, "pianozeph", "midi" },
        { Format::midiRaw, "pianozeph", "separatedMidi" },
        { Format::midiRaw, "guitarzeph", "midiNonQuantified" },
        { Format::midiRaw, "bandzeph", "midiNonQuantified" },
        { Format::musicXml, "pianozeph", "musicxml" },
        { Format::pdfScore, "pianozeph", "pdf" },
        { Format::guitarPro, "guitarzeph", "gp5" },
        { (Format) 9, "pianozeph", "midiNonQuantified" },
    };

    for (const auto& [format, app, expected] : cases)
        EXPECT_EQ (qv::artifactNameFor (format, app), expected) << (int) format << " " << app;

    EXPECT_EQ (qv::generationFormatFor (Format::pdfScore), "pdf");
    EXPECT_EQ (qv::generationFormatFor (Format::guitarPro), "gp5");
    EXPECT_TRUE (qv::generationFormatFor (Format::musicXml).isEmpty());
    EXPECT_TRUE (qv::generationFormatFor ((Format) 9).isEmpty());
}

TEST (ArtifactFormats, GuitarProOnlyForGuitarAndBass)
{
    for (const auto* app : { "guitarzeph", "basszeph" })
    {
        const auto formats = qv::menuFormatsFor (app);
        ASSERT_EQ (formats.size(), 5u) << app;
        EXPECT_EQ (formats.back(), Format::guitarPro);
    }

    for (const auto* app : { "pianozeph", "bandzeph", "drumzeph", "unknown" })
        EXPECT_EQ (qv::menuFormatsFor (app),
                   (std::vector<Format> { Format::midiQuantized, Format::midiRaw, Format::musicXml, Format::pdfScore }))
            << app;

    const auto pdf = qv::menuRowFor (Format::pdfScore);
    EXPECT_EQ (pdf.label, "PDF score");
    EXPECT_FALSE (pdf.direct);
    EXPECT_TRUE (pdf.status.isEmpty());
    EXPECT_FALSE (pdf.busy);
}

TEST (ArtifactFormats, ProposedFileNames)
{
    const std::vector<std::tuple<juce::String, juce::String, Format, juce::String>> cases {
        { "", "pianozeph", Format::midiQuantized, "transcription-piano-quantized.mid" },
        { "", "guitarzeph", Format::guitarPro, "transcription-guitar.gp5" },
        { "My Song", "pianozeph", Format::midiRaw, "My Song-piano.mid" },
        { "My Song", "bandzeph", Format::musicXml, "My Song-band.musicxml" },
        { "My Song", "pianozeph", Format::pdfScore, "My Song-piano.pdf" },
        { "a/b:c?d", "pianozeph", Format::pdfScore, "abcd-piano.pdf" },
        { "Song", "nozeph", (Format) 7, "Song-midi.bin" },
    };

    for (const auto& [title, app, format, expected] : cases)
        EXPECT_EQ (qv::savedArtifactFileName (title, app, format), expected) << title;

    // A long title in a wide script still gives a name the file system takes, cut between characters.
    juce::String longTitle;
    for (int i = 0; i < 82; ++i)
        longTitle += juce::String::fromUTF8 (u8"\u66f2");

    const auto name = qv::savedArtifactFileName (longTitle, "pianozeph", Format::midiQuantized);
    EXPECT_LE (name.getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (name.endsWith ("-piano-quantized.mid"));
    EXPECT_TRUE (name.startsWith (juce::String::fromUTF8 (u8"\u66f2\u66f2")));
}

TEST (ArtifactFormats, RowUpdateRunsTheSpinnerOnlyWhileARowIsBusy)
{
    FormatMenuComponent menu;

    for (auto f : qv::menuFormatsFor ("pianozeph"))
        menu.rows.push_back (qv::menuRowFor (f));

    qv::updateFormatRow (menu, Format::pdfScore, juce::String::fromUTF8 (u8"Checking\u2026"), true);
    EXPECT_TRUE (menu.isTimerRunning());
    EXPECT_EQ (menu.getTimerInterval(), 33);
    EXPECT_TRUE (menu.rows[3].busy);
    EXPECT_EQ (menu.rows[3].status, juce::String::fromUTF8 (u8"Checking\u2026"));
    EXPECT_TRUE (menu.rows[0].status.isEmpty());

    qv::updateFormatRow (menu, Format::pdfScore, "Try again", false);
    EXPECT_FALSE (menu.isTimerRunning());
    EXPECT_EQ (menu.rows[3].status, "Try again");
}

//==============================================================================
class FileReplace : public ::testing::Test
{
protected:
    qvtest::TempHome home;
    juce::File target = home.home().getChildFile ("Desktop/old.mid");

    void SetUp() override
    {
        target.getParentDirectory().createDirectory();
        target.replaceWithText ("old content");
    }

    int filesInFolder() const { return target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles); }
};

TEST_F (FileReplace, ReplacesTheWholeContent)
{
    const juce::MemoryBlock data ("MThd new", 8);
    ASSERT_TRUE (qv::replaceFileWithBytes (target, data));

    juce::MemoryBlock read;
    target.loadFileAsData (read);
    EXPECT_EQ (read, data);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (FileReplace, AFailedWriteKeepsTheOldFile)
{
    EXPECT_FALSE (qv::replaceFileWith (target, [] (juce::OutputStream& out)
                                       {
                                           out.writeString ("half of it");
                                           return false;
                                       }));
    EXPECT_FALSE (qv::replaceFileWithBytes (target, {}));

    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (FileReplace, AFullDiskKeepsTheOldFile)
{
    {
        qvtest::FileSizeLimit diskFull (4);
        juce::MemoryBlock big (100000, true);
        EXPECT_FALSE (qv::replaceFileWithBytes (target, big));
    }

    EXPECT_FALSE (qv::replaceFileWithBytes (target.getSiblingFile ("missing/x.mid"), juce::MemoryBlock ("new", 3)));
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (FileReplace, ANameOfEveryLengthUpToTheCapIsReplaced)
{
    // A name typed in the save dialog may use every byte the file system allows; the temporary
    // file beside it must still fit.
    for (const auto length : {240, 247, 248, 255})
    {
        const auto name = juce::String::repeatedString ("n", length - 4) + ".mid";
        const auto file = target.getSiblingFile (name);
        ASSERT_TRUE (qv::replaceFileWithBytes (file, juce::MemoryBlock ("MThd", 4))) << length;
        EXPECT_EQ (file.loadFileAsString(), "MThd") << length;
        ASSERT_TRUE (qv::replaceFileWithBytes (file, juce::MemoryBlock ("MThd two", 8))) << length;
        EXPECT_EQ (file.loadFileAsString(), "MThd two") << length;
        file.deleteFile();
    }

    EXPECT_EQ (filesInFolder(), 1);
}
