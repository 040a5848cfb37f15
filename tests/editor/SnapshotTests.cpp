// The diagnostics snapshot tells what the window shows, painted words included.
#include "editor/EditorSnapshot.h"
#include "tests/editor/EditorTestSupport.h"

using qvtest::EditorFixture;
using State = qv::TranscriptionSession::State;

namespace
{
// Returns the first component with that name, or a void var when none has it, so a caller checks
// isObject() before reading on. The snapshot must hold a "components" array: its pointer is
// dereferenced unchecked.
juce::var entryNamed (const juce::var& snapshot, const juce::String& name)
{
    for (const auto& entry : *snapshot["components"].getArray())
        if (entry["name"].toString() == name)
            return entry;

    return {};
}

// Serves component entries and painted texts alike, as both carry the same four keys; that is what
// lets the test below compare one box with the other.
juce::Rectangle<int> boxOf (const juce::var& entry)
{
    return {(int) entry["x"], (int) entry["y"], (int) entry["w"], (int) entry["h"]};
}

// Keeps the painted order and adds one string per item, so an index into the result is also an
// index into "painted". An entry without that array gives an empty list.
juce::StringArray paintedTexts (const juce::var& entry)
{
    juce::StringArray texts;

    if (const auto* painted = entry["painted"].getArray())
        for (const auto& text : *painted)
            texts.add (text["text"].toString());

    return texts;
}
} // namespace

TEST (EditorSnapshot, CarriesTheWordsAScreenPaintsInsideItsBox)
{
    EditorFixture f;
    auto& e = f.open();
    e.setSize (560, 540);
    const auto message = juce::String ("The service refused the file because its audio could not be decoded at all, "
                                       "so nothing was transcribed and no credit was used");
    f.processor->session.statusMessage = message;
    f.enterState (State::failed, message);
    ASSERT_TRUE (e.errorScreen.isVisible());

    const auto snapshot = EditorSnapshotWriter::describe (e);
    const auto screen = entryNamed (snapshot, "errorScreen");
    ASSERT_TRUE (screen.isObject());
    EXPECT_EQ (screen["text"].toString(), "") << "no label holds these words";

    // The title, and the message's two lines as one text, in the order they are painted.
    const auto texts = paintedTexts (screen);
    const auto title = texts.indexOf ("Transcription failed");
    const auto body = texts.indexOf (message);
    // indexOf gives -1 for a missing text, so the two checks together prove that both texts are
    // there, the title first.
    EXPECT_GE (title, 0) << texts.joinIntoString (" | ");
    EXPECT_GT (body, title) << texts.joinIntoString (" | ");

    for (const auto& painted : *screen["painted"].getArray())
    {
        const auto box = boxOf (painted);
        EXPECT_GT (box.getHeight(), 8) << painted["text"].toString();
        EXPECT_TRUE (boxOf (screen).contains (box)) << painted["text"].toString() << " at " << box.toString();
    }

    // The checks above don't stop the test, so a body of -1 must not be used as an index.
    if (body >= 0)
        EXPECT_GT (boxOf ((*screen["painted"].getArray())[body]).getHeight(), 24) << "two lines";

    // Squeezed to fit its two lines, it still reads word by word.
    const auto longer = message + ", and this part of it makes the lines narrower";
    f.processor->session.statusMessage = longer;
    f.enterState (State::failed, longer);
    const auto squeezed = paintedTexts (entryNamed (EditorSnapshotWriter::describe (e), "errorScreen"));
    EXPECT_TRUE (squeezed.contains (longer)) << squeezed.joinIntoString (" | ");
}

// Opened signed out, so that the login form is what gets described. Finding the email proves that
// field contents reach the snapshot; without it the password's absence would prove nothing. Its
// two words are searched for separately, as painted text might be split between them.
TEST (EditorSnapshot, APasswordIsNeverWrittenNotEvenAsPainted)
{
    EditorFixture f (false);
    auto& e = f.open();
    e.setSize (560, 540);
    e.login.emailField.setText ("ada@example.com");
    e.login.passwordField.setText ("correct horse");

    const auto text = juce::JSON::toString (EditorSnapshotWriter::describe (e));
    EXPECT_TRUE (text.contains ("ada@example.com"));
    EXPECT_FALSE (text.contains ("correct")) << text;
    EXPECT_FALSE (text.contains ("horse"));
}
