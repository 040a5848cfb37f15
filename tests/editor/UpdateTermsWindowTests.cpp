// The version answer, the terms gate, onboarding and the log export, in a real window.
#include "core/AppConfig.h"
#include "core/Log.h"
#include "tests/editor/FileSizeLimit.h"
#include "tests/editor/WindowFixture.h"

using namespace qvtest;

namespace
{
class GatesWindow : public WindowFixture
{
protected:
    // A fatal failure here skips the test body, so a hub that did not start is reported as such
    // and not as a wrong window.
    void SetUp() override { ASSERT_TRUE (hub.isRunning()); }

    // Puts the answer straight into the processor and applies it, without a request to the hub. A
    // window must be open.
    void answer (bool ok, const juce::String& minSupported, const juce::String& latest,
                 const juce::String& url = "https://www.corvane.example/download")
    {
        processor->appVersion = qv::AppVersionResult { ok, minSupported, latest, url };
        editor->applyAppVersion();
    }

    juce::var config() const { return juce::JSON::parse (qv::AppConfig::configFile()); }
};
} // namespace

TEST_F (GatesWindow, VersionAnswerShowsGateOrBanner)
{
    struct Case
    {
        bool ok;
        const char* minSupported;
        const char* latest;
        bool dismissed;
        bool gate, banner;
    };

    // Measured against the running 0.26.2. A minimum of 0.27 is above it: the gate shows, and the
    // banner stays away although 0.27.1 is newer. "v0.26.2" is equal once its v is ignored, so
    // nothing shows. 0.26.10 is newer because parts compare as numbers, 10 over 2; as text it
    // would sort lower. The same answer after a dismissal shows nothing, and a failed answer is
    // ignored even with 9.0 in it.
    const Case cases[] = {
        { true, "0.27", "0.27.1", false, true, false },
        { true, "v0.26.2", "0.26.2", false, false, false },
        { true, "0.20", "0.26.10", false, false, true },
        { true, "0.20", "0.26.10", true, false, false },
        { false, "9.0", "9.0", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minSupported) + " " + c.latest);
        // The answer and the dismissal live on the processor, so each case needs a fresh one. It
        // also needs the recording launcher again, as the fixture gave that to its first processor
        // alone.
        processor = std::make_unique<QuavrelProcessor>();
        processor->auth.setUrlLauncher (&launcher);
        processor->updateBannerDismissed = c.dismissed;
        open();

        answer (c.ok, c.minSupported, c.latest);
        EXPECT_EQ (editor->updateGate.isVisible(), c.gate);
        EXPECT_EQ (editor->updateBanner.isVisible(), c.banner);
        EXPECT_EQ (editor->login.isEnabled(), ! c.gate);
        EXPECT_EQ (editor->footer.isEnabled(), ! c.gate);
        // The gate must stay usable while the login and the footer are disabled, or its download
        // button could not be clicked.
        EXPECT_TRUE (editor->updateGate.isEnabled());
        // The window refers to the processor, so it has to go before the next round replaces that.
        editor.reset();
    }
}

TEST_F (GatesWindow, AVersionCheckCutOffByTheRunsCancelsIsAskedAgain)
{
    using State = qv::TranscriptionSession::State;
    const auto checks = [this] { return requestsEndingWith ("/app-version").size(); };
    const auto wav = writeToneWav (home.tempDir().getChildFile ("take.wav"), {{440.0, 0.5}});

    struct Case
    {
        const char* action;
        State state;
        std::function<void (QuavrelEditor&)> act;
    };

    const Case cases[] = {
        {"Cancel", State::processing, [] (QuavrelEditor& w) { w.footer.onCancel(); }},
        {"a new input", State::failed,
         [wav] (QuavrelEditor& w) { w.acceptPendingFile (wav, "Take", qv::PendingInput::Source::droppedFile); }},
        {"Try again", State::failed, [] (QuavrelEditor& w) { w.footer.onTryAgain(); }},
        {"New transcription", State::done, [] (QuavrelEditor& w) { w.footer.onNewTranscription(); }},
    };

    // 0.27 is above the running version, so the gate appears once a check is answered; the test
    // uses it as the sign of that.
    hub.setAppVersion (R"({"minSupported": "0.27"})");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);

        // A processor of its own: a check that answered is never asked again. Each action cuts
        // off every request; left failed, the check would leave this window without its gate.
        editor.reset();
        processor = std::make_unique<QuavrelProcessor>();
        processor->auth.setUrlLauncher (&launcher);
        // The count of checks has to start from zero for each action.
        hub.clearJournal();
        hub.fault ("GET", "/api/desktop/app-version", R"({"action": "silence", "silenceMs": 0})");

        auto& window = openSignedIn();
        // Waits until the hub has recorded the first check, so that the action cuts off a request
        // already under way.
        ASSERT_TRUE (pumpUntil ([&] { return checks() == 1; }));
        processor->session.setState (c.state, "state");

        c.act (window);
        EXPECT_TRUE (pumpUntil ([&] { return window.updateGate.isVisible(); }));
        // Exactly two: the one cut off and one repeat.
        EXPECT_EQ (checks(), 2);
    }
}

TEST_F (GatesWindow, GateBannerAndQuickTour)
{
    open();
    answer (true, "0.20", "0.30");
    ASSERT_TRUE (editor->updateBanner.isVisible());
    // Opens the default page from answer(), the one address expected in the launcher's list at the
    // end.
    editor->updateBanner.onDownload();
    editor->dismissUpdateBanner();
    EXPECT_FALSE (editor->updateBanner.isVisible());
    EXPECT_TRUE (processor->updateBannerDismissed);

    // A later window of the same processor keeps it dismissed.
    editor.reset();
    open();
    answer (true, "0.20", "0.30");
    EXPECT_FALSE (editor->updateBanner.isVisible());

    // Under the gate the tour never opens; an address from the service that is not a web page is refused.
    editor->onboarding.setVisible (false);
    // A minimum of 1.0 raises the gate. The tour was hidden by hand first, because a fresh home
    // opens it with the window and the check below would then fail whatever the menu did.
    answer (true, "1.0", "1.0", "file:///usr/bin/xterm");
    editor->accountMenu.onQuickTour();
    EXPECT_FALSE (editor->onboarding.isVisible());
    editor->updateGate.onDownload();
    // The list still holds just the banner's page, so the file address was not opened; the refusal
    // leaves one log line.
    EXPECT_EQ (launcher.opened, juce::StringArray ("https://www.corvane.example/download"));
    EXPECT_EQ (home.countLogLines ("refused to open"), 1);
}

TEST_F (GatesWindow, TermsAndOnboardingAreRememberedBesideOtherSettings)
{
    qv::AppConfig::configFile().getParentDirectory().createDirectory();
    // Two keys that neither the terms nor the onboarding own, one of them nested; both must
    // survive the write made by agreeing.
    qv::AppConfig::configFile().replaceWithText (R"({"hubUrl": "keep me", "lastModeByInstrument": {"pianozeph": 2}})");
    open();
    EXPECT_TRUE (editor->onboarding.isVisible());
    EXPECT_FALSE (editor->termsAccepted);

    editor->termsGate.setVisible (true);
    editor->termsGate.onDisagree();
    EXPECT_FALSE (editor->termsGate.isVisible());
    // Disagreeing closes the gate but stores nothing, not even a false.
    EXPECT_FALSE (config().hasProperty ("termsAccepted"));

    editor->termsGate.setVisible (true);
    editor->termsGate.onAgree();
    EXPECT_TRUE (editor->termsAccepted);
    EXPECT_FALSE (editor->termsGate.isVisible());
    EXPECT_TRUE ((bool) config()["termsAccepted"]);
    EXPECT_EQ (config()["hubUrl"].toString(), "keep me");
    EXPECT_EQ ((int) config()["lastModeByInstrument"]["pianozeph"], 2);

    editor->termsGate.onOpenTerms();
    EXPECT_EQ (launcher.opened, juce::StringArray (QV_WEBSITE_URL "/en/legal/terms-and-conditions/"));

    // A file that holds no object is kept aside, and a new one holds the one key.
    qv::AppConfig::configFile().replaceWithText ("[1, 2]");
    editor->onboarding.onDone();
    EXPECT_FALSE (editor->onboarding.isVisible());
    // Comparing the whole text shows that termsAccepted was not carried over from memory into the
    // new file.
    EXPECT_EQ (juce::JSON::toString (config(), true), R"({"onboardingSeen": true})");
    EXPECT_EQ (qv::AppConfig::configFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "config.json.unreadable-*"), 1);

    // A disk too full for the settings: the window says so and the file stays as it was.
    const auto saved = qv::AppConfig::configFile().loadFileAsString();
    {
        // The settings text is 24 characters long, so a limit of 10 is sure to stop it. The block
        // ends before the checks, so the limit covers the save alone.
        FileSizeLimit diskFull (10);
        editor->onboarding.onDone();
    }
    EXPECT_TRUE (statusShows ("Save failed"));
    EXPECT_EQ (qv::AppConfig::configFile().loadFileAsString(), saved);

    // Reopening the tour from the menu leaves the stored key alone, which is why the next window
    // starts without it.
    editor->accountMenu.onQuickTour();
    EXPECT_TRUE (editor->onboarding.isVisible());
    EXPECT_EQ (juce::JSON::toString (config(), true), R"({"onboardingSeen": true})");

    // open() builds the new window before the assignment destroys the old one, so without this
    // reset two windows would share the processor for a moment.
    editor.reset();
    open();
    EXPECT_FALSE (editor->onboarding.isVisible());
}

TEST_F (GatesWindow, LogExportWritesTheArchiveAndSaysSo)
{
    // Makes sure a log file exists; a missing one is left out, and the archive would then have one
    // entry instead of two.
    qv::logMessage ("a line for the archive");
    openSignedIn();

    const auto report = editor->buildSupportReport();
    const auto lines = juce::StringArray::fromLines (report);
    // No plugin wrapper created this processor, so its type is undefined. The indices count the
    // title as 0 and generatedAt as 1.
    EXPECT_EQ (lines[3], "wrapper: Undefined");
    EXPECT_EQ (lines[8], "env: local");
    EXPECT_EQ (lines[9], "accountId: usr0001");
    EXPECT_EQ (lines[10], "connectionState: signed in");
    EXPECT_EQ (lines[11], "sessionState: idle");

    const auto destination = home.home().getChildFile ("Corvane-logs.zip");
    // The outcome is shown through the message loop, so the test pumps until the status appears
    // before it opens the archive.
    editor->exportLogsTo (destination, report, qv::logFile());
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Logs exported"); }));

    juce::ZipFile zip (destination);
    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->filename, "corvane.log");
    EXPECT_EQ (zip.getEntry (1)->filename, "report.txt");

    editor->exportLogsTo (home.home().getChildFile ("missing/x.zip"), report, qv::logFile());
    ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Log export failed"); }));

    // An archive smaller than a stream's buffer on a disk that fills up: the old one stays whole.
    juce::MemoryBlock exported;
    ASSERT_TRUE (destination.loadFileAsData (exported));
    // Guards the premise of this step: an archive that fits in the buffer may not hit the full
    // disk until it is flushed, so the failure shows late.
    ASSERT_LT (exported.getSize(), 16384u);
    // The failure message from the previous export may still be showing and would satisfy the next
    // wait at once.
    editor->transientStatus.setVisible (false);
    {
        FileSizeLimit diskFull (200);
        editor->exportLogsTo (destination, report, qv::logFile());
        // The wait stays inside the block so that the limit still holds while the export runs.
        ASSERT_TRUE (pumpUntil ([&] { return statusShows ("Log export failed"); }));
    }
    juce::MemoryBlock after;
    ASSERT_TRUE (destination.loadFileAsData (after));
    EXPECT_EQ (after, exported);
}

TEST_F (GatesWindow, LogExportDialogProposesTheDesktop)
{
    open();
    editor->beginLogExport();
    ASSERT_TRUE (pumpUntil ([&] { return findFileDialog ("Export logs") != nullptr; }));
    auto* browser = findChild<juce::FileBrowserComponent> (*findFileDialog ("Export logs"));
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), home.home()); // no Desktop folder: the home folder

    cancelFileDialog ("Export logs");
    // Leaves time for a late status to appear, as a check straight after the cancel could pass too
    // early. Cancelling is neither a success nor a failure, so nothing is shown.
    pumpFor (200);
    EXPECT_FALSE (editor->transientStatus.isVisible());
}
