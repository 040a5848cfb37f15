#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorSnapshot.h"

using qvtest::EditorFixture;

TEST (EditorSnapshot, FollowsTheWindowWhenTheHostMovesItsOwn)
{
    EditorFixture f;
    auto& editor = f.open();

    // The host's window, with the plug-in's window inside it as a host embeds it.
    juce::Component host;
    host.setBounds (100, 80, 600, 560);
    host.addToDesktop (0);
    host.setVisible (true);
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0, host.getPeer()->getNativeHandle());
    editor.setVisible (true);

    const auto screenPosition = [&editor]
    {
        const auto snapshot = EditorSnapshotWriter::describe (editor);
        return juce::Point<int> ((int) snapshot["screenX"], (int) snapshot["screenY"]);
    };

    EXPECT_TRUE (qvtest::pumpUntil ([&] { return screenPosition() == juce::Point<int> (100, 80); }, 5000))
        << screenPosition().toString();

    host.setTopLeftPosition (340, 210);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return screenPosition() == juce::Point<int> (340, 210); }, 5000))
        << screenPosition().toString();

    editor.removeFromDesktop();
}
