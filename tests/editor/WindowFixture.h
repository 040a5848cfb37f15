#pragma once

#include "editor/QuavrelEditor.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/Localhub.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvtest
{
/** One processor on a private localhub, in a private HOME and keyring, with a window made on
    demand; the pages it would open are recorded instead. */
class WindowFixture : public ::testing::Test
{
public:
    TempHome home;
    KeyringSession keyring;
    Localhub hub;
    ScopedEnv hubUrl { "QV_HUB_URL", hub.hubUrl() };
    std::unique_ptr<QuavrelProcessor> processor = std::make_unique<QuavrelProcessor>();
    std::unique_ptr<QuavrelEditor> editor;
    RecordingLauncher launcher;

    WindowFixture() { processor->auth.setUrlLauncher (&launcher); }

    ~WindowFixture() override
    {
        editor.reset();
        processor->auth.setUrlLauncher (nullptr);
    }

    /** Signs the processor in as that account (the token only in memory), then opens a window. */
    QuavrelEditor& openSignedIn (const juce::String& email = "ada@example.com")
    {
        processor->auth.applyToken (hub.tokenFor (email));
        return open();
    }

    QuavrelEditor& open()
    {
        editor = std::make_unique<QuavrelEditor> (*processor);
        return *editor;
    }

    /** Runs an operation of the service client and the message loop until it has answered. */
    template <typename Result>
    Result await (const std::function<void (std::function<void (Result)>)>& start)
    {
        auto answer = std::make_shared<std::optional<Result>>();
        start ([answer] (Result r) { *answer = std::move (r); });
        EXPECT_TRUE (pumpUntil ([answer] { return answer->has_value(); })) << "no answer";
        return answer->value_or (Result {});
    }

    /** A finished free preview of that app by the signed-in account, its MIDI made on the service. */
    juce::String finishedPreview (const juce::String& appName = "pianozeph", const juce::String& title = "Tune")
    {
        qv::ConversionOptions options;
        options.appName = appName;
        options.isFree = true;

        auto& api = processor->api;
        const auto created = await<qv::CreateResult> ([&] (auto cb) { api.createConversion (title, options, cb); });
        const auto wav = writeToneWav (home.tempDir().getChildFile ("tune.wav"), { { 440.0, 0.5 }, { 523.25, 0.5 } });
        await<qv::UploadResult> ([&] (auto cb) { api.uploadAudio (created.conversionId, wav, cb); });
        await<qv::TriggerResult> ([&] (auto cb) { api.triggerTranscription (created.conversionId, cb); });
        hub.clearJournal();
        return created.conversionId;
    }

    /** Journal entries whose path ends with the text, oldest first. */
    juce::Array<juce::var> requestsEndingWith (const juce::String& pathEnd) const
    {
        juce::Array<juce::var> found;
        const auto journal = hub.journal();

        if (const auto* entries = journal.getArray())
            for (const auto& entry : *entries)
                if (entry["path"].toString().endsWith (pathEnd))
                    found.add (entry);

        return found;
    }

    /** The artefact types asked for through signed download URLs, in order. */
    juce::StringArray askedArtefacts() const
    {
        juce::StringArray types;

        for (const auto& entry : requestsEndingWith ("/dl-signed-url"))
            types.add (entry["query"]["where"].toString());

        return types;
    }

    bool signedOut() const { return ! processor->auth.signedIn && processor->api.accountId().isEmpty(); }

    bool statusShows (const juce::String& text) const
    {
        return editor->transientStatus.isVisible() && editor->transientStatus.getText() == text;
    }
};

/** The save dialog JUCE shows (its own, with no desktop helper installed) whose title is given,
    or null. */
inline juce::FileChooserDialogBox* findFileDialog (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            if (box->getName() == title && box->isVisible())
                return box;

    return nullptr;
}

template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            if (matches == nullptr || matches (*typed))
                return typed;

        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }

    return nullptr;
}

/** Clicks the first button with that text in any window on the desktop; false when none shows. */
inline bool clickDesktopButton (const juce::String& text, int timeoutMs = 10000)
{
    const auto find = [&text]() -> juce::TextButton*
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* found = findChild<juce::TextButton> (*desktop.getComponent (i),
                                                           [&text] (juce::TextButton& b) { return b.getButtonText() == text && b.isShowing(); }))
                return found;

        return nullptr;
    };

    if (! pumpUntil ([&] { return find() != nullptr; }, timeoutMs))
        return false;

    find()->triggerClick();
    pumpFor (50);
    return true;
}

/** Types a path into the open dialog and confirms it (and an overwrite), as a user would; false
    when no dialog showed. */
inline bool confirmFileDialog (const juce::String& title, const juce::File& path)
{
    if (! pumpUntil ([&] { return findFileDialog (title) != nullptr; }, 10000))
        return false;

    auto* box = findFileDialog (title);
    auto* browser = findChild<juce::FileBrowserComponent> (*box);

    if (browser == nullptr)
        return false;

    browser->setRoot (path.getParentDirectory());
    browser->setFileName (path.getFileName());

    auto* save = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; });

    if (save == nullptr)
        return false;

    const auto overwriting = path.exists();
    save->triggerClick();

    if (overwriting && ! clickDesktopButton ("Overwrite"))
        return false;

    return pumpUntil ([&] { return findFileDialog (title) == nullptr; }, 10000);
}

inline void cancelFileDialog (const juce::String& title)
{
    if (pumpUntil ([&] { return findFileDialog (title) != nullptr; }, 10000))
        if (auto* cancel = findChild<juce::TextButton> (*findFileDialog (title),
                                                        [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; }))
            cancel->triggerClick();

    pumpUntil ([&] { return findFileDialog (title) == nullptr; }, 10000);
}
} // namespace qvtest
