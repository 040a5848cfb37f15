#include "service/ApiClient.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/DropZone.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
// These are compared as whole strings with what the zone reports, so a change of wording there has
// to be made here too.
const juce::String oneFile ("Drop one file at a time");
const juce::String wrongType ("This file type isn't supported");
const juce::String running ("A transcription is already running");

using State = qv::TranscriptionSession::State;

/** A zone over a real session whose state the test sets, with its callbacks recorded. */
struct Zone
{
    Zone()
    {
        // The callbacks capture this, so a Zone has to stay where it was built.
        zone->onRejected = [this] (const juce::String& message) { rejected.add (message); };
        zone->onFileChosen = [this] (const juce::File& file) { chosen.add (file.getFullPathName()); };
        // No dialog opens: the flags and the completion callback are only stored, and the test
        // calls finish when it wants the dialog to answer.
        zone->launchChooser = [this] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> done)
        {
            launchedFlags = flags;
            finish = std::move (done);
        };
        zone->setSize (400, 300);
    }

    qvtest::TempHome home;
    qv::ApiClient client { "http://127.0.0.1:9" };
    // Holds on to the client above and is used by the zone below, so the three must stay declared
    // in this order; destruction then runs the other way round.
    qv::TranscriptionSession session { client };
    // Held by pointer so that a test can destroy the zone while the session and the stored
    // callback live on.
    std::unique_ptr<DropZoneComponent> zone = std::make_unique<DropZoneComponent> (session);
    juce::StringArray rejected, chosen;
    int launchedFlags = 0;
    std::function<void (const juce::File&)> finish;
};

/** A button release at a point (the released button is in the event, as JUCE sends it). */
void release (juce::Component& component, juce::Point<float> at,
              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
{
    // The press position equals the release position and the click count is 1, so only the
    // position, the modifiers and the dragged flag can make the zone ignore the event.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &component, &component, now, at, now, 1, dragged);
    component.mouseUp (event);
}

void clickAt (juce::Component& component, juce::Point<float> at)
{
    qvtest::mouse (component, qvtest::Mouse::down, at);
    release (component, at);
}

juce::File makeFile (const juce::File& folder, const juce::String& name)
{
    auto file = folder.getChildFile (name);
    // One letter is no audio, so an accepted file shows that the zone goes by name and kind and
    // not by content.
    file.replaceWithText ("x");
    return file;
}
} // namespace

TEST (DropZone, DropsAreCheckedForCountTypeAndRun)
{
    Zone z;
    const auto folder = z.home.home().getChildFile ("drops");
    folder.createDirectory();
    const auto mp3 = makeFile (folder, "Song.MP3").getFullPathName();
    const auto wav = makeFile (folder, "take.wav").getFullPathName();
    const auto mp2 = makeFile (folder, "song.mp2").getFullPathName();
    const auto text = makeFile (folder, "notes.txt").getFullPathName();
    const auto bare = makeFile (folder, "noextension").getFullPathName();
    const auto wavFolder = folder.getChildFile ("x.wav");
    wavFolder.createDirectory();

    struct Case
    {
        juce::StringArray files;
        State state;
        juce::String refusal; // empty: accepted
    };

    // The order of the checks shows where two refusals compete: count comes first, then type, then
    // a running job. Two files during an upload get the count message, and a text file during
    // processing gets the type message. The upper-case extension of Song.MP3 must pass, while a
    // folder named x.wav must not.
    const Case cases[] = {
        { { wav, text }, State::idle, oneFile },
        { { wav, wav }, State::uploading, oneFile },
        { { mp3 }, State::idle, {} },
        { { mp2 }, State::idle, wrongType },
        { { bare }, State::idle, wrongType },
        { { wavFolder.getFullPathName() }, State::idle, wrongType },
        { { text }, State::processing, wrongType },
        { { wav }, State::uploading, running },
        { { wav }, State::processing, running },
        { { wav }, State::downloading, running },
        { { wav }, State::upgrading, running },
        { { wav }, State::previewReady, {} },
        { { wav }, State::outOfCredits, {} },
        { { wav }, State::done, {} },
        { { wav }, State::failed, {} },
    };

    for (const auto& c : cases)
    {
        z.rejected.clear();
        z.chosen.clear();
        z.session.state = c.state;
        // Even files that will be refused must be taken as a drag, or the drop would not arrive
        // and the user would see no reason. Only an empty list is turned away.
        EXPECT_TRUE (z.zone->isInterestedInFileDrag (c.files));
        z.zone->filesDropped (c.files, 10, 10);

        const auto where = c.files.joinIntoString (",") + " in state " + juce::String ((int) c.state);

        if (c.refusal.isEmpty())
        {
            EXPECT_EQ (z.chosen, juce::StringArray (c.files[0])) << where;
            EXPECT_TRUE (z.rejected.isEmpty()) << where;
        }
        else
        {
            EXPECT_EQ (z.rejected, juce::StringArray (c.refusal)) << where;
            EXPECT_TRUE (z.chosen.isEmpty()) << where;
        }
    }

    EXPECT_FALSE (z.zone->isInterestedInFileDrag ({}));
}

TEST (DropZone, ClickOpensTheChooserAndChecksWhatComesBack)
{
    Zone z;
    const auto folder = z.home.home().getChildFile ("picked");
    folder.createDirectory();
    const auto wav = makeFile (folder, "take.wav");
    const auto text = makeFile (folder, "notes.txt");

    EXPECT_EQ (DropZoneComponent::acceptedExtensions().size(), 23);
    EXPECT_TRUE (DropZoneComponent::chooserPatterns().startsWith ("*.mp3;*.wav;*.m4a;"));
    EXPECT_TRUE (DropZoneComponent::chooserPatterns().endsWith (";*.caf;*.wma"));

    // Only a plain left click inside the zone opens it.
    release (*z.zone, { 50, 50 }, juce::ModifierKeys::rightButtonModifier);
    // The zone is 400 px wide, so x = 450 is a release outside it.
    release (*z.zone, { 450, 50 });
    release (*z.zone, { 50, 50 }, juce::ModifierKeys::leftButtonModifier, true);
    EXPECT_EQ (z.finish, nullptr);

    z.session.state = State::processing;
    clickAt (*z.zone, { 50, 50 });
    // During a run the click is refused before a chooser opens. The single entry also shows that
    // the three ignored releases above reported nothing.
    EXPECT_EQ (z.rejected, juce::StringArray (running));
    EXPECT_EQ (z.finish, nullptr);

    struct Case
    {
        juce::File picked;
        State stateOnReturn;
        juce::String refusal;
        bool accepted;
    };

    const Case cases[] = {
        { juce::File(), State::idle, {}, false }, // cancelled
        { wav, State::idle, {}, true },
        { wav, State::uploading, running, false }, // a run started while the dialog was open
        { text, State::idle, wrongType, false },
        { folder, State::idle, wrongType, false },
    };

    for (const auto& c : cases)
    {
        z.rejected.clear();
        z.chosen.clear();
        // Cleared so that the check after the click proves this click asked for a chooser, not an
        // earlier one.
        z.finish = nullptr;
        z.session.state = State::idle;
        clickAt (*z.zone, { 50, 50 });
        ASSERT_NE (z.finish, nullptr);
        ASSERT_NE (z.zone->chooser, nullptr);
        EXPECT_EQ (z.launchedFlags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

        // Changed between opening and answering: the zone must look at the state again when the
        // file comes back, not rely on its check at the click.
        z.session.state = c.stateOnReturn;
        z.finish (c.picked);

        const auto where = c.picked.getFileName();
        EXPECT_EQ (z.chosen.size(), c.accepted ? 1 : 0) << where;
        EXPECT_EQ (z.rejected, c.refusal.isEmpty() ? juce::StringArray() : juce::StringArray (c.refusal)) << where;
    }

    // The zone gone before the dialog answers: nothing happens.
    z.session.state = State::idle;
    clickAt (*z.zone, { 50, 50 });
    z.chosen.clear();
    z.zone.reset();
    z.finish (wav);
    EXPECT_TRUE (z.chosen.isEmpty());
}

TEST (DropZone, IconOnlyWhenTallEnough)
{
    Zone z;
    const auto tileFill = qvtest::over (qvtest::over (cvn::windowBg, cvn::entryCardFill), cvn::indigo.withAlpha ((juce::uint8) 0x1F));

    // At 168 px the 108 px block with the icon leaves 30 px above it, and the title follows 64 px
    // lower, at 94. One pixel less drops the icon; the remaining 44 px block then starts at (167 -
    // 44) / 2 = 61.
    auto image = qvtest::render (*z.zone, 400, 168);
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 200 - 20, 30 + 6), tileFill, 3));
    EXPECT_TRUE (qvtest::textPresent (image, { 0, 94, 400, 22 }, cvn::textMain));

    image = qvtest::render (*z.zone, 400, 167);
    EXPECT_FALSE (qvtest::isNear (qvtest::pixel (image, 200 - 20, 30 + 6), tileFill, 3));
    EXPECT_TRUE (qvtest::textPresent (image, { 0, 61, 400, 23 }, cvn::textMain));
}

TEST (DropZone, ARefusalIsSaidInsideTheCardUnderTheInvitation)
{
    Zone z;
    z.zone->message = juce::String::fromUTF8 (
        u8"We couldn’t open “a rather long recording name from the field.wav” as audio — try another file.");

    // The window's smallest stage: the icon gives way, the invitation, its line and the refusal stay in the card.
    for (const auto& [w, h] : {std::pair{416, 188}, std::pair{516, 300}})
    {
        const auto image = qvtest::render (*z.zone, w, h);
        const auto showIcon = h >= 212;
        // A refusal adds 44 px, which raises the icon's limit from 168 to 212. At 188 px there is
        // no icon and top is (188 - 44 - 44) / 2 = 50; at 300 px it is (300 - 108 - 44) / 2 + 64 =
        // 138.
        const auto top = juce::jmax (14, (h - (showIcon ? 108 : 44) - 44) / 2) + (showIcon ? 64 : 0);

        EXPECT_TRUE (qvtest::textPresent (image, {0, top, w, 22}, cvn::textMain)) << w << "x" << h;
        EXPECT_TRUE (qvtest::textPresent (image, {24, top + 52, w - 48, 36}, cvn::warnAmber, 40)) << w << "x" << h;
        EXPECT_LE (top + 88, h - 8) << "inside the dashed border";
    }
}
