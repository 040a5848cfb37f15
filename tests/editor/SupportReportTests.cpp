/*
 * Checks the plain-text support report and the zip archive that carries it together with the logs.
 * The report tests fill a set of values, build the text and compare it line by line, down to how
 * numbers are printed. The archive tests work in a temporary home: they write log files, have the
 * archive written, then reopen it from disk and compare entry names, order and bytes. The failure
 * cases start from an existing file at the destination, which has to survive a write that cannot
 * finish.
 */
#include "editor/SupportReport.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// Holds its own copy of the bytes, so it stays valid after the ZipFile and its stream are gone.
struct Entry
{
    juce::String name;
    juce::MemoryBlock data;
};

// Lists entries in the order the archive stores them, which the tests compare by index. An entry
// whose stream can't be opened is kept with empty data, so the count stays true and the comparison
// of contents fails instead. A file that is no zip gives an empty list.
std::vector<Entry> unzip (const juce::File& archive)
{
    std::vector<Entry> entries;
    juce::ZipFile zip (archive);

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        Entry entry { zip.getEntry (i)->filename, {} };

        if (in != nullptr)
            in->readIntoMemoryBlock (entry.data);

        entries.push_back (std::move (entry));
    }

    return entries;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace

TEST (SupportReport, TwelveLinesInOrder)
{
    qv::SupportReportValues values;
    // The current time can't be known in advance, so this line is matched by pattern and then
    // removed before the exact comparison.
    values.generatedAtMs = juce::Time::currentTimeMillis();
    values.wrapper = "Standalone";
    values.host = "Unknown";
    values.operatingSystem = "Linux Debian GNU/Linux 12 (bookworm)";
    values.env = "local";
    values.sessionState = 2;

    const auto text = qv::buildSupportReport (values);
    EXPECT_FALSE (text.containsChar ('\r'));
    ASSERT_TRUE (text.endsWithChar ('\n'));

    // The final newline is dropped first, because fromLines would turn it into a thirteenth, empty
    // line.
    auto lines = juce::StringArray::fromLines (text.dropLastCharacters (1));
    ASSERT_EQ (lines.size(), 12);

    // Local time with milliseconds and the offset, as the log lines carry it.
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(),
                                   std::regex (R"(generatedAt: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << lines[1];
    lines.remove (1);

    // Values not set above still get their line: both numbers read 0, the account is empty after
    // the colon, and the connection counts as signed out.
    const juce::StringArray expected { juce::String::fromUTF8 (u8"Corvane \u2014 support report"),
                                       "pluginVersion: 0.26.2",
                                       "wrapper: Standalone",
                                       "host: Unknown",
                                       "os: Linux Debian GNU/Linux 12 (bookworm)",
                                       "sampleRate: 0",
                                       "bufferSize: 0",
                                       "env: local",
                                       "accountId: ",
                                       "connectionState: signed out",
                                       "sessionState: processing" };
    EXPECT_EQ (lines, expected);

    values.sampleRate = 48000.0;
    values.bufferSize = 512;
    values.accountId = "usr0001";
    values.signedIn = true;
    // 42 matches no session state; the line must stay and show a question mark. The indices below
    // count generatedAt again, so sampleRate is at 6.
    values.sessionState = 42;
    const auto later = juce::StringArray::fromLines (qv::buildSupportReport (values));
    EXPECT_EQ (later[6], "sampleRate: 48000");
    EXPECT_EQ (later[7], "bufferSize: 512");
    EXPECT_EQ (later[9], "accountId: usr0001");
    EXPECT_EQ (later[10], "connectionState: signed in");
    EXPECT_EQ (later[11], "sessionState: ?");
}

// Six significant digits, as a C++ stream prints by default: 44100.5 has exactly six and stays
// whole, while 1234567 has seven and becomes 1.23457e+06.
TEST (SupportReport, NumbersInTheStreamsGeneralFormat)
{
    const std::vector<std::pair<double, juce::String>> cases {
        { 0.0, "0" }, { 44100.0, "44100" }, { 48000.0, "48000" }, { 44100.5, "44100.5" }, { 1234567.0, "1.23457e+06" },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (qv::formatGeneralNumber (value), expected);
}

// The members are initialised in the order they are declared, so home must come first: the paths
// are derived from it. SetUp creates just the folder; each test writes the logs it needs.
class LogArchive : public ::testing::Test
{
protected:
    qvtest::TempHome home;
    juce::File logs = home.home().getChildFile ("logs");
    juce::File log = logs.getChildFile ("corvane.log");
    juce::File destination = home.home().getChildFile ("Corvane-logs.zip");

    void SetUp() override { logs.createDirectory(); }
};

TEST_F (LogArchive, EntriesInOrderAndByteForByte)
{
    log.replaceWithText ("current line\n");
    const auto rotated = log.getSiblingFile ("corvane.log.1");
    rotated.replaceWithText ("older line\n");
    destination.replaceWithText ("an old archive");

    ASSERT_TRUE (qv::writeLogArchive (destination, log, "report\n"));

    const auto entries = unzip (destination);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].name, "corvane.log.1");
    EXPECT_EQ (entries[0].data, bytesOf (rotated));
    EXPECT_EQ (entries[1].name, "corvane.log");
    EXPECT_EQ (entries[1].data, bytesOf (log));
    EXPECT_EQ (entries[2].name, "report.txt");
    EXPECT_EQ (entries[2].data.toString(), "report\n");
}

// The second write also shows that an earlier archive is replaced, not added to: two entries
// become one. Having no log at all is still a success, with the report alone.
TEST_F (LogArchive, MissingLogsAreLeftOut)
{
    log.replaceWithText ("only the current one\n");
    ASSERT_TRUE (qv::writeLogArchive (destination, log, "r"));
    auto entries = unzip (destination);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].name, "corvane.log");
    EXPECT_EQ (entries[1].name, "report.txt");

    log.deleteFile();
    ASSERT_TRUE (qv::writeLogArchive (destination, log, "r"));
    entries = unzip (destination);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "report.txt");
}

TEST_F (LogArchive, AFailureLeavesTheOldArchiveWhole)
{
    log.replaceWithText ("line\n");
    destination.replaceWithText ("an old archive");

    // An archive under a stream's 16 KB buffer as well as one over it.
    for (const size_t size : { 3000, 300000 })
    {
        juce::MemoryBlock noise (size);
        // Random bytes hardly compress, so the archive stays far above the limit of 1000 even for
        // the small size; repetitive text could shrink below it. The fixed seed gives the same
        // bytes on each run.
        juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());
        log.replaceWithData (noise.getData(), noise.getSize());

        // Set after the log is written, since the log itself is larger than the limit, and
        // confined to this round so the next log can be written.
        qvtest::FileSizeLimit diskFull (1000);
        EXPECT_FALSE (qv::writeLogArchive (destination, log, "r")) << size;
    }

    EXPECT_FALSE (qv::writeLogArchive (home.home().getChildFile ("missing/logs.zip"), log, "r"));

    EXPECT_EQ (destination.loadFileAsString(), "an old archive");
    // The one zip is the old archive: a failed attempt must not leave a partial one beside it.
    EXPECT_EQ (home.home().findChildFiles (juce::File::findFiles, false, "*.zip").size(), 1);
}
