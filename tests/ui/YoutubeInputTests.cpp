/*
 * Drives a YoutubeInputComponent through its members and checks layout, link validation, button
 * state, pasting, keyboard input and painting. The tests that need to see what is fetched attach
 * Fetches, which records the arguments of onFetch in place of a real owner. Where an effect may
 * arrive through the message loop, pumpFor or pumpUntil runs before the outcome is checked. Cards
 * put on the desktop are taken off again at the end of their test.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "ui/Palette.h"
#include "ui/YoutubeInput.h"

#include <gtest/gtest.h>

namespace
{
// The id has eleven characters and includes both an underscore and a hyphen, so accepting this
// link shows that neither of them cuts the id short.
const juce::String videoLink ("https://youtu.be/abcDEF123_-");

juce::String notALink()
{
    return juce::String::fromUTF8 (u8"That doesn’t look like a YouTube video link.");
}

struct Fetches
{
    explicit Fetches (YoutubeInputComponent& card)
    {
        // The lambda holds this, so the recorder must stay in place for as long as the card may
        // call onFetch.
        card.onFetch = [this] (juce::String videoId, juce::String fetchedLink)
        {
            ids.add (videoId);
            links.add (fetchedLink);
        };
    }

    juce::StringArray ids, links;
};
} // namespace

TEST (YoutubeInput, LayoutKeepsTheControlRowCentred)
{
    YoutubeInputComponent card;
    EXPECT_EQ (card.contentTop, 26.0f);

    // The content (tile to status line, 202 high) is centred in the card (288 high inside).
    card.setSize (300, 300);
    // The space above the content is (288 - 202) / 2 = 43, and the 6 outside the inner area makes
    // it 49.
    EXPECT_EQ (card.contentTop, 49.0f);
    // The row runs from 26 to 274, which is 248 wide. The buttons take 78 and 94 and the two gaps
    // 8 each, so 60 are left for the field.
    EXPECT_EQ (card.linkField.getBounds(), juce::Rectangle<int> (26, 177, 60, 42));
    EXPECT_EQ (card.pasteButton.getBounds(), juce::Rectangle<int> (94, 177, 78, 42));
    EXPECT_EQ (card.fetchButton.getBounds(), juce::Rectangle<int> (180, 177, 94, 42));

    card.setSize (1000, 300);
    // In a wide card the row is 460 wide instead of filling it, and is centred: (1000 - 460) / 2 =
    // 270.
    EXPECT_EQ (card.linkField.getX(), 270);
    EXPECT_EQ (card.fetchButton.getRight() - card.linkField.getX(), 460);
}

TEST (YoutubeInput, SubmitValidatesTheLink)
{
    struct Case
    {
        juce::String typed;
        juce::String message; // empty: accepted
    };

    const Case cases[] = {
        { "", "Paste a YouTube link first." },
        { "   ", "Paste a YouTube link first." },
        { "https://example.com/watch?v=abcDEF123_-", notALink() },
        { "https://www.youtube.com/feed/trending", notALink() },
        { "  " + videoLink + "  ", {} },
    };

    for (const auto& c : cases)
    {
        YoutubeInputComponent card;
        Fetches fetches (card);
        // Passing false sends no change message, so submit is tested without any reaction to the
        // text change.
        card.linkField.setText (c.typed, false);
        card.submit();

        EXPECT_EQ (card.message, c.message) << c.typed;
        EXPECT_EQ (card.messageIsError, c.message.isNotEmpty()) << c.typed;

        if (c.message.isEmpty())
        {
            // Both are strings: the id must come first, the trimmed videoLink second.
            EXPECT_EQ (fetches.ids, juce::StringArray ("abcDEF123_-"));
            EXPECT_EQ (fetches.links, juce::StringArray (videoLink));
        }
        else
        {
            EXPECT_TRUE (fetches.ids.isEmpty()) << c.typed;
        }
    }
}

TEST (YoutubeInput, FetchEnablementAndClear)
{
    YoutubeInputComponent card;
    EXPECT_FALSE (card.fetchButton.isEnabled());

    struct Case
    {
        bool fetching;
        const char* text;
        bool enabled;
    };

    // Blank text counts as nothing to fetch, and a running fetch disables the button even when
    // there is text. The last row leaves fetching true and "x" in the field, which is the state
    // clear has to undo below.
    for (const auto& c : { Case { false, "  ", false }, Case { false, "x", true }, Case { true, "x", false } })
    {
        card.fetching = c.fetching;
        card.linkField.setText (c.text, false);
        card.refreshFetchEnablement();
        EXPECT_EQ (card.fetchButton.isEnabled(), c.enabled) << c.fetching << " '" << c.text << "'";
    }

    // A fetch that never got its answer is ended by clear.
    card.fetchButton.setButtonText (juce::String::fromUTF8 (u8"Fetching…"));
    card.pasteButton.setEnabled (false);
    card.linkField.setEnabled (false);
    card.message = "Checking";
    int changes = 0;
    card.linkField.onTextChange = [&] { ++changes; };
    card.clear();
    // A change message can be delivered late, so the loop runs for a moment; checking the counter
    // at once would miss such a callback.
    qvtest::pumpFor (50);

    EXPECT_EQ (changes, 0);
    EXPECT_FALSE (card.fetching);
    EXPECT_TRUE (card.message.isEmpty());
    EXPECT_EQ (card.fetchButton.getButtonText(), "Fetch");
    EXPECT_TRUE (card.pasteButton.isEnabled());
    EXPECT_TRUE (card.linkField.isEnabled());
    // Fetching is false by now, so a disabled button also shows that the "x" is gone from the
    // field.
    EXPECT_FALSE (card.fetchButton.isEnabled());
}

TEST (YoutubeInput, PasteFillsTheFieldThenSubmits)
{
    struct Case
    {
        juce::String clipboard;
        juce::String fieldBefore;
        juce::String fieldAfter;
        juce::String message;
        bool fetched;
    };

    // An empty clipboard leaves the field alone and submits what it holds, while a clipboard of
    // spaces empties the field. Tabs and line breaks inside the text become spaces. The last text
    // has 28 + 2200 = 2228 characters and is refused without touching the field, so "old" stays.
    const Case cases[] = {
        { "  " + videoLink + "  ", {}, videoLink, {}, true },
        { videoLink + "\r\n", {}, videoLink, {}, true },
        { {}, {}, {}, "Paste a YouTube link first.", false },
        { {}, videoLink, videoLink, {}, true },
        { "   ", "old", {}, "Paste a YouTube link first.", false },
        { "see\thttps://youtu.be/abcDEF123_-\nplease", {}, "see https://youtu.be/abcDEF123_- please", notALink(), false },
        { videoLink + juce::String::repeatedString (" x", 1100), "old", "old", notALink(), false },
    };

    for (const auto& c : cases)
    {
        YoutubeInputComponent card;
        Fetches fetches (card);
        card.linkField.setText (c.fieldBefore, false);
        card.readClipboard = [&c] { return c.clipboard; };

        qvtest::click (card.pasteButton);
        // Lines set by submit must survive the field's own late change message.
        qvtest::pumpFor (100);

        const auto where = c.clipboard.substring (0, 40);
        EXPECT_EQ (card.linkField.getText(), c.fieldAfter) << where;
        EXPECT_EQ (card.message, c.message) << where;
        EXPECT_EQ (fetches.ids.size(), c.fetched ? 1 : 0) << where;
    }
}

TEST (YoutubeInput, CheckingNoticeSurvivesThePaste)
{
    YoutubeInputComponent card;
    card.readClipboard = [] { return videoLink; };
    // Acts as an owner that starts checking inside the callback, so the notice is set while the
    // click is still being handled. A late change message from the field must not wipe it.
    card.onFetch = [&card] (juce::String, juce::String)
    {
        card.fetching = true;
        card.message = juce::String::fromUTF8 (u8"Checking the video…");
        card.messageIsError = false;
        card.refreshFetchEnablement();
    };

    qvtest::click (card.pasteButton);
    qvtest::pumpFor (100);
    EXPECT_EQ (card.message, juce::String::fromUTF8 (u8"Checking the video…"));
    EXPECT_FALSE (card.fetchButton.isEnabled());
}

TEST (YoutubeInput, TypingClearsTheErrorLine)
{
    YoutubeInputComponent card;
    card.setSize (500, 300);
    qvtest::showOnDesktop (card);
    card.submit();
    ASSERT_TRUE (card.messageIsError);

    const auto withError = qvtest::render (card);
    EXPECT_TRUE (qvtest::textPresent (withError, card.messageArea(), cvn::errorText));

    card.linkField.insertTextAtCaret ("h");
    // The insertion acts like typing, and its change message may come through the message loop, so
    // the test waits up to two seconds for the line to clear.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return card.message.isEmpty(); }, 2000));
    EXPECT_TRUE (card.fetchButton.isEnabled());

    card.message = "Checking";
    card.messageIsError = false;
    const auto withNotice = qvtest::render (card);
    EXPECT_GT (qvtest::countNear (withNotice, card.messageArea(), cvn::textMono, 12), 20);
    EXPECT_EQ (qvtest::countNear (withNotice, card.messageArea(), cvn::errorText, 40), 0);
    card.removeFromDesktop();
}

TEST (YoutubeInput, ReturnInTheFieldSubmits)
{
    struct Case
    {
        juce::String typed;
        juce::String fetchedId; // empty: refused with the message
        juce::String message;
    };

    for (const auto& c : {Case{videoLink, "abcDEF123_-", {}}, Case{"not a link", {}, notALink()}})
    {
        YoutubeInputComponent card;
        card.setSize (500, 300);
        qvtest::showOnDesktop (card);
        Fetches fetches (card);
        card.linkField.setText (c.typed, false);

        EXPECT_TRUE (qvtest::pressKey (card.linkField, juce::KeyPress (juce::KeyPress::returnKey)));
        // Either outcome ends the wait, so a wrong decision shows up in the comparisons below and
        // not as a timeout.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return !fetches.ids.isEmpty() || card.message.isNotEmpty(); }, 2000));

        EXPECT_EQ (fetches.ids, c.fetchedId.isEmpty() ? juce::StringArray() : juce::StringArray (c.fetchedId))
            << c.typed;
        EXPECT_EQ (card.message, c.message) << c.typed;
        card.removeFromDesktop();
    }
}

TEST (YoutubeInput, MessageFieldAndButtonsStayInsideTheBorder)
{
    struct Case
    {
        juce::String message;
        bool isError;
    };

    const Case cases[] = {
        {{}, false},
        {notALink(), true},
        {juce::String::fromUTF8 (u8"Checking the video…"), false},
        {juce::String::fromUTF8 (u8"We couldn’t fetch this video — it may be private, restricted, or unavailable. "
                                 u8"Try another link, or download the audio and drop the file instead."),
         true},
    };

    // 241 is what the window gives the card; a short window gives it less.
    for (const auto height : {241, 300, 200})
    {
        for (const auto& c : cases)
        {
            YoutubeInputComponent card;
            card.setSize (460, height);
            card.message = c.message;
            card.messageIsError = c.isError;
            const auto image = qvtest::render (card);
            const auto where = juce::String (height) + " '" + c.message + "'";
            // The bordered area starts 6 in from each side, and 2 more keep clear of its line. At
            // height 241 that leaves x from 8 to 452 and y from 8 to 233.
            const auto inside = juce::Rectangle<int> (6, 6, 448, height - 12).reduced (2);

            // The card keeps its whole height: its fill shows just above the bottom border.
            const auto fill = qvtest::over (cvn::windowBg, cvn::entryCardFill);
            // The sample is taken at the middle of the 460 wide card, 4 above the bordered area's
            // lower edge at height - 6.
            EXPECT_TRUE (qvtest::isNear (qvtest::pixel (image, 230, height - 10), fill, 3)) << where;

            for (auto* child :
                 std::initializer_list<juce::Component*>{&card.linkField, &card.pasteButton, &card.fetchButton})
                EXPECT_TRUE (inside.contains (child->getBounds())) << where;

            const auto line = card.messageArea();
            EXPECT_TRUE (inside.contains (line)) << where;
            EXPECT_GE (line.getY(), card.linkField.getBottom()) << where;

            // An error's colour is its own; a notice's is shared with the hint, so only its box is looked at.
            if (c.isError)
                EXPECT_TRUE (qvtest::textPresent (image, line, cvn::errorText)) << where;
            else if (c.message.isNotEmpty())
                EXPECT_GT (qvtest::countNear (image, line, cvn::textMono, 12), 20) << where;
        }
    }
}
