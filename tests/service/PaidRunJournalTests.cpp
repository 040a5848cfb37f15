// The record of paid runs kept on disk until they are followed to their result.
#include "service/PaidRunJournal.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Every record starts at stage "created", so a different stage read back later must come from
// setStage.
qv::PaidRunRecord record (const char* id, const char* account, const char* title = "Take")
{
    qv::PaidRunRecord r;
    r.conversionId = id;
    r.accountId = account;
    r.title = title;
    r.options.appName = "guitarzeph";
    r.options.guitarType = "electric";
    r.audioPath = "/music/take.wav";
    r.stage = "created";
    return r;
}
} // namespace

TEST (PaidRunJournal, KeepsEachAccountsRunsApartAcrossInstances)
{
    qvtest::TempHome home;
    // Both are default-constructed and so use the same storage. Each value written through one and
    // read through the other shows that a read sees the other instance's writes, not just a copy
    // of its own.
    qv::PaidRunJournal first, second; // two instances of the plug-in for the same user

    first.put (record ("cnv1", "ada"));
    second.put (record ("cnv2", "bob"));
    first.put (record ("cnv3", "ada", "Later take"));
    second.setStage ("cnv3", "uploaded");

    const auto ada = second.latestFor ("ada");
    ASSERT_TRUE (ada.has_value());
    // Ada has two records by now, cnv1 and cnv3. latestFor picks the one put last, even if both
    // were saved within the same millisecond.
    EXPECT_EQ (ada->conversionId, "cnv3");
    EXPECT_EQ (ada->title, "Later take");
    EXPECT_EQ (ada->stage, "uploaded");
    EXPECT_EQ (ada->options.appName, "guitarzeph");
    EXPECT_EQ (ada->options.guitarType, "electric");
    EXPECT_EQ (ada->audioPath, "/music/take.wav");
    EXPECT_EQ (first.latestFor ("bob")->conversionId, "cnv2");
    // An empty account id, which a signed-out client has, matches no record rather than any
    // record.
    EXPECT_FALSE (first.latestFor ("").has_value());
    EXPECT_FALSE (first.latestFor ("sol").has_value());

    second.remove ("cnv3");
    // Removing cnv3 uncovers the older cnv1: remove takes out one record, not everything the
    // account has.
    EXPECT_EQ (first.latestFor ("ada")->conversionId, "cnv1");
}

TEST (PaidRunJournal, ReadsOnlyWhatIsSoundAndForgetsWhatIsOld)
{
    qvtest::TempHome home;
    const auto file = home.tempDir().getChildFile ("runs.json");
    qv::PaidRunJournal journal (file);

    struct Case
    {
        const char* name;
        juce::String text;
        bool found;
    };

    const auto now = juce::String (juce::Time::currentTimeMillis());
    // One second past the limit. Time that passes before the read only makes the record older, so
    // the case can't flip.
    const auto old = juce::String (juce::Time::currentTimeMillis() - qv::PaidRunJournal::keepForMs - 1000);

    const Case cases[] = {
        {"sound", R"({"runs":[{"conversionId":"cnv9","accountId":"ada","savedAtMs":)" + now + "}]}", true},
        {"older than kept", R"({"runs":[{"conversionId":"cnv9","accountId":"ada","savedAtMs":)" + old + "}]}", false},
        {"id that can't name a folder", R"({"runs":[{"conversionId":"../x","accountId":"ada","savedAtMs":)" + now + "}]}",
         false},
        {"no account", R"({"runs":[{"conversionId":"cnv9","savedAtMs":)" + now + "}]}", false},
        {"not JSON", "{\"runs\":[{\"conversionId\":\"cnv9\"", false},
        {"not a list", R"({"runs":{"conversionId":"cnv9"}})", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Replacing the whole text also discards the "bob" record that the previous case added, so
        // the cases don't depend on their order.
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (journal.latestFor ("ada").has_value(), c.found);

        // A write keeps what could be read and adds the new record.
        journal.put (record ("cnv10", "bob"));
        EXPECT_EQ (journal.latestFor ("ada").has_value(), c.found);
        EXPECT_TRUE (journal.latestFor ("bob").has_value());
    }
}
