/*
 * Drives the sign-in panel through its buttons and fields, with a real AuthManager behind it and a
 * scripted service client in place of the network. A test clicks, checks the panel while the
 * request is open, hands over the answer and checks the panel again; scripted answers run at once,
 * so the message loop is pumped only for timers, key presses and late effects. The browser path
 * goes from a start answer to an opened page to repeated polls, and several tests end it in
 * unusual ways. The password test uses the real client with a local hub instead, and the closing
 * tests cover the header logo and the avatar button.
 */
#include "service/ApiClient.h"
#include "service/AuthManager.h"
#include "service/KeychainStore.h"
#include "ui/Palette.h"
#include "ui/SignIn.h"

#include "tests/support/KeyringSession.h"
#include "tests/support/Localhub.h"
#include "tests/support/RecordingLauncher.h"
#include "tests/support/SecretStores.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestKit.h"
#include "tests/ui/ScriptedApiClient.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Valid only while a test is running, since current_test_info() is null otherwise. The fixture's
// members are built inside that time.
juce::String testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

/** A left-button release as JUCE delivers it: the event still carries the released button. */
void releaseAt (juce::Component& component, juce::Point<float> position,
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    // Only the release is sent, with no press before it, so these checks depend on the component's
    // mouse-up handling alone.
    qvtest::mouse (component, qvtest::Mouse::up, position, mods);
}

/** The children of the panel that are visible, by what they read. */
juce::StringArray visibleParts (LoginComponent& login)
{
    // The order here is the order of the names in the result, and juce::StringArray compares in
    // order, so formParts and waitingParts must list theirs the same way.
    const std::pair<juce::Component*, const char*> parts[] = {
        {&login.title, "title"},          {&login.subtitle, "subtitle"},   {&login.browserButton, "browser"},
        {&login.orLabel, "or"},           {&login.emailField, "email"},    {&login.passwordField, "password"},
        {&login.signInButton, "signIn"},  {&login.signupLink, "signup"},   {&login.errorLabel, "error"},
        {&login.waitingLabel, "waiting"}, {&login.cancelButton, "cancel"},
    };

    juce::StringArray visible;

    // isVisible() reads the child's own flag. It therefore works for a panel that is not on the
    // desktop, where isShowing() would be false throughout.
    for (const auto& [part, name] : parts)
        if (part->isVisible())
            visible.add (name);

    return visible;
}

// The error label belongs to both states: it stays visible with an empty text and is not hidden
// when there is nothing to report.
const juce::StringArray formParts{"title",    "subtitle", "browser", "or",   "email",
                                  "password", "signIn",   "signup",  "error"};
const juce::StringArray waitingParts{"title", "subtitle", "error", "waiting", "cancel"};

class SignInTest : public ::testing::Test
{
protected:
    // Declared first, so the temporary home exists before the members below are built and outlives
    // them.
    qvtest::TempHome home;
    qvtest::KeyringSession keyring;
    qvtest::ScriptedApiClient api;
    // The test's name is part of the service name, so a token stored by one test is not found by
    // another.
    qv::KeychainStore keychain{"test.corvane.signin." + testName()};
    qv::AuthManager auth{api, keychain};
    qvtest::RecordingLauncher launcher;
    // Built in SetUp on top of auth and declared after it, so the panel is destroyed before the
    // manager it works with.
    std::unique_ptr<LoginComponent> login;
    int signedInCalls = 0;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // keyring.
        ASSERT_TRUE (keyring.isRunning());
        auth.setUrlLauncher (&launcher);
        // Ten milliseconds between polls, so the waits for the next poll stay short.
        auth.pollIntervalMs = 10;
        login = std::make_unique<LoginComponent> (auth);
        login->setBounds (0, 0, 800, 600);
        login->onSignedIn = [this] { ++signedInCalls; };
    }

    /** Clicks "Sign in with browser" and lets the manager reach its first poll. */
    void startBrowserSignInUntilPolling()
    {
        // Counted from the present value because a test may start more than one browser sign-in.
        // The ASSERTs below leave only this helper when they fail; the calling test carries on.
        const auto pollsBefore = api.pollCalls;
        qvtest::click (login->browserButton);
        ASSERT_TRUE (api.answerStart ({true, "rid-1234", {}}));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return api.pollCalls > pollsBefore; }));
    }
};
} // namespace

TEST_F (SignInTest, LaysOutOneCentredColumn)
{
    // In a panel 800 wide the 360 px column starts at (800 - 360) / 2 = 220 and the 140 px cancel
    // button at 330. The waiting label has the browser button's exact bounds, which works because
    // the two are not shown together.
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        {&login->browserButton, {220, 230, 360, 40}}, {&login->waitingLabel, {220, 230, 360, 40}},
        {&login->emailField, {220, 310, 360, 36}},    {&login->passwordField, {220, 356, 360, 36}},
        {&login->signInButton, {220, 406, 360, 40}},  {&login->signupLink, {220, 454, 360, 22}},
        {&login->errorLabel, {220, 482, 360, 36}},    {&login->cancelButton, {330, 284, 140, 36}},
    };

    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();

    EXPECT_EQ (login->logoBounds.getY(), 74);
    EXPECT_EQ (login->logoBounds.getHeight(), 34);
    EXPECT_EQ (login->logoBounds.getCentreX(), 400);
}

// The nine rows add up to 302 px. At 366 high that leaves 64 px for the gaps, and the 34 px logo
// is given up. At 400 it is given up as well, since keeping it would again leave only 64 px; at
// 420 it stays, with 84 px for the gaps.
TEST_F (SignInTest, AShortPanelKeepsEveryRowAndTheErrorLineWhole)
{
    // The smallest window, with and without the update banner above the panel, and a short host.
    const std::tuple<int, int, bool> cases[] = {{460, 420, true}, {460, 366, false}, {800, 400, false}};

    for (const auto& [w, h, logoShows] : cases)
    {
        login->setSize (w, h);
        EXPECT_EQ (!login->logoBounds.isEmpty(), logoShows) << w << " x " << h;

        // Top to bottom, each row whole, none over the next, all inside the panel.
        const std::pair<juce::Component*, int> column[] = {
            {&login->title, 28},        {&login->subtitle, 44},   {&login->browserButton, 40},
            {&login->orLabel, 20},      {&login->emailField, 36}, {&login->passwordField, 36},
            {&login->signInButton, 40}, {&login->signupLink, 22}, {&login->errorLabel, 36},
        };
        // Holds the bottom of the row before. Without a logo it starts at 0, so the title only has
        // to lie inside the panel.
        auto above = login->logoBounds.isEmpty() ? 0 : login->logoBounds.getBottom();

        for (const auto& [child, height] : column)
        {
            EXPECT_EQ (child->getHeight(), height) << w << " x " << h;
            EXPECT_GE (child->getY(), above) << w << " x " << h;
            above = child->getBottom();
        }

        EXPECT_LE (above, h) << w << " x " << h;

        // The refusal is drawn, in its colour, inside its line.
        login->errorLabel.setText ("Incorrect email or password", juce::dontSendNotification);
        const auto image = qvtest::render (*login);
        EXPECT_TRUE (qvtest::textPresent (image, login->errorLabel.getBounds(), cvn::errorText, 20)) << w << " x " << h;
        // Emptied again so that the next size starts without a refusal on screen.
        login->errorLabel.setText ({}, juce::dontSendNotification);
    }
}

TEST_F (SignInTest, LogoWidthFollowsTheDrawablesProportions)
{
    // The height is fixed at 34, so 300 x 100 gives 34 * 3 = 102 and 200 x 50 gives 34 * 4 = 136.
    // A drawable without a size has no proportions to follow and gets 102, the same as no drawable
    // at all.
    const std::tuple<float, float, int> cases[] = {{300.0f, 100.0f, 102}, {200.0f, 50.0f, 136}, {0.0f, 0.0f, 102}};

    for (const auto& [width, height, expectedWidth] : cases)
    {
        auto box = std::make_unique<juce::DrawableRectangle>();
        box->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (width, height)));
        login->logo = std::move (box);
        // Replacing the drawable does not lay the panel out again, and setting the same size would
        // not call resized() either, so it is called by hand.
        login->resized();
        EXPECT_EQ (login->logoBounds.getWidth(), expectedWidth) << width << " x " << height;
    }

    login->logo.reset();
    login->resized();
    EXPECT_EQ (login->logoBounds.getWidth(), 102);
}

TEST_F (SignInTest, EmailRefusalsShowTheirTextAndReEnableTheForm)
{
    const std::pair<const char*, juce::String> cases[] = {
        {"WRONG_PASSWORD", "Incorrect email or password"},
        {"USER_NOT_FOUND", "No account found with this email"},
        {"SOCIAL_LOGIN_REQUIRED",
         utf8 (u8"This account uses Google sign-in \u2014 use \u201cSign in with browser\u201d above")},
    };

    // The same panel runs through all the cases. From the second one on, the previous refusal is
    // still showing at the click, so the check for an empty error line proves that a new attempt
    // clears it.
    for (const auto& [code, text] : cases)
    {
        login->emailField.setText ("me@example.com");
        login->passwordField.setText ("secret");
        qvtest::click (login->signInButton);

        EXPECT_FALSE (login->signInButton.isEnabled()) << code;
        EXPECT_FALSE (login->browserButton.isEnabled()) << code;
        EXPECT_EQ (login->errorLabel.getText(), "") << code;

        ASSERT_TRUE (api.answerLogin (qvtest::ScriptedApiClient::refused (code)));
        EXPECT_EQ (login->errorLabel.getText(), text);
        EXPECT_TRUE (login->signInButton.isEnabled()) << code;
        EXPECT_TRUE (login->browserButton.isEnabled()) << code;
        // What was typed survives a refusal, so a mistake can be corrected without starting over.
        EXPECT_EQ (login->emailField.getText(), "me@example.com");
        EXPECT_EQ (login->passwordField.getText(), "secret");
    }

    EXPECT_EQ (signedInCalls, 0);
    EXPECT_FALSE (auth.signedIn);
}

TEST_F (SignInTest, AnEmptyFieldIsNamedAndNothingIsSent)
{
    // An e-mail of spaces alone counts as missing.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"", "", "Enter your email and password"},
        {"   ", "secret", "Enter your email"},
        {"me@example.com", "", "Enter your password"},
    };

    for (const auto& [email, password, message] : cases)
    {
        login->emailField.setText (email);
        login->passwordField.setText (password);
        qvtest::click (login->signInButton);
        EXPECT_EQ (login->errorLabel.getText(), message);
        EXPECT_TRUE (login->signInButton.isEnabled()) << message;
        EXPECT_TRUE (login->browserButton.isEnabled()) << message;
    }

    EXPECT_EQ (api.loginCalls, 0);

    // Both filled: sent as typed, and a success signs in once.
    login->passwordField.setText (" secret ");
    qvtest::click (login->signInButton);
    EXPECT_EQ (api.loginCalls, 1);
    EXPECT_EQ (api.lastEmail, "me@example.com");
    EXPECT_EQ (api.lastPassword, " secret ");
    EXPECT_EQ (login->errorLabel.getText(), "");

    ASSERT_TRUE (api.answerLogin (qvtest::ScriptedApiClient::accepted ("token-1")));
    // Gives anything still queued a chance to run, so the count of 1 also rules out a second,
    // delayed call.
    qvtest::pumpFor (50);
    EXPECT_EQ (signedInCalls, 1);
    EXPECT_TRUE (auth.signedIn);
    EXPECT_TRUE (login->signInButton.isEnabled());
}

TEST_F (SignInTest, ReturnSignsInAndTheButtonSaysItIsSigningIn)
{
    // A text field reports Return through the message loop.
    const auto pressReturn = [] (juce::TextEditor& field)
    {
        qvtest::pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
        qvtest::pumpFor (50);
    };
    // Keyboard focus needs a component that is really on the desktop.
    qvtest::showOnDesktop (*login);

    // Return in the e-mail field goes on to the password while there is none.
    login->emailField.setText ("me@example.com");
    pressReturn (login->emailField);
    EXPECT_EQ (api.loginCalls, 0);
    EXPECT_TRUE (login->passwordField.hasKeyboardFocus (false));

    // From either field once both are filled; a Return during the request sends nothing more.
    for (auto* field : {&login->passwordField, &login->emailField})
    {
        login->passwordField.setText ("secret");
        const auto calls = api.loginCalls;
        pressReturn (*field);
        EXPECT_EQ (api.loginCalls, calls + 1);
        EXPECT_EQ (login->signInButton.getButtonText(), juce::String::fromUTF8 (u8"Signing in\u2026"));
        EXPECT_FALSE (login->signInButton.isEnabled());

        pressReturn (*field);
        EXPECT_EQ (api.loginCalls, calls + 1);

        ASSERT_TRUE (api.answerLogin (qvtest::ScriptedApiClient::refused ("WRONG_PASSWORD")));
        EXPECT_EQ (login->signInButton.getButtonText(), "Sign in");
        EXPECT_TRUE (login->signInButton.isEnabled());
    }

    login->removeFromDesktop();
}

TEST_F (SignInTest, BrowserWaitShowsOnlyTheWaitAndCancelBringsTheFormBack)
{
    EXPECT_EQ (visibleParts (*login), formParts);
    // Left over from an earlier attempt; starting the browser sign-in has to clear it.
    login->errorLabel.setText ("an old failure", juce::dontSendNotification);

    startBrowserSignInUntilPolling();
    EXPECT_EQ (visibleParts (*login), waitingParts);
    EXPECT_EQ (login->errorLabel.getText(), "");
    // The id from the start answer ends up in the opened page's address, and the page is opened
    // once.
    EXPECT_EQ (launcher.opened, juce::StringArray{"https://hub.corvane.example/api/desktop-auth/page?rid=rid-1234"});

    qvtest::click (login->cancelButton);
    EXPECT_EQ (visibleParts (*login), formParts);
    EXPECT_FALSE (auth.browserSignInActive);

    // The browser finishing after the cancel signs nobody in.
    api.answerPoll ({qv::DesktopAuthPoll::signedIn, "token-late", {}});
    // The scripted client drops nothing on a cancel, so the answer just given still reached the
    // manager's callback. The pump lets any delayed effect show itself.
    qvtest::pumpFor (50);
    EXPECT_EQ (signedInCalls, 0);
    EXPECT_FALSE (auth.signedIn);
    EXPECT_EQ (api.token, "");
}

TEST_F (SignInTest, BrowserCompletionRestoresTheFormFirst)
{
    startBrowserSignInUntilPolling();
    ASSERT_TRUE (api.answerPoll ({qv::DesktopAuthPoll::expired, {}, {}}));
    EXPECT_EQ (visibleParts (*login), formParts);
    EXPECT_EQ (login->errorLabel.getText(), utf8 (u8"Sign-in timed out \u2014 try again"));

    juce::StringArray partsWhenSignedIn;
    // Replaces the fixture's counter and notes the visible parts from inside the callback. This
    // proves the order: the form is back before onSignedIn runs, so a handler that hides or
    // replaces the panel does not leave it stuck in the waiting state.
    login->onSignedIn = [&] { partsWhenSignedIn = visibleParts (*login); };
    // A second attempt on the same panel, which shows that a timeout leaves it able to start
    // again.
    startBrowserSignInUntilPolling();
    ASSERT_TRUE (api.answerPoll ({qv::DesktopAuthPoll::signedIn, "token-2", {}}));
    EXPECT_EQ (partsWhenSignedIn, formParts);
    EXPECT_TRUE (auth.signedIn);
}

TEST_F (SignInTest, EmailSuccessEndsABrowserSignInLeftPolling)
{
    startBrowserSignInUntilPolling();

    // The screen is shown again (after a sign-out, say) while the browser sign-in still polls.
    login->setVisible (false);
    login->setVisible (true);
    // Showing the panel again resets only what it displays; the manager's browser sign-in goes on,
    // so both ways of signing in are open at this point.
    EXPECT_EQ (visibleParts (*login), formParts);
    EXPECT_TRUE (auth.browserSignInActive);

    login->emailField.setText ("me@example.com");
    login->passwordField.setText ("secret");
    qvtest::click (login->signInButton);
    ASSERT_TRUE (api.answerLogin (qvtest::ScriptedApiClient::accepted ("token-email")));
    EXPECT_EQ (signedInCalls, 1);
    EXPECT_FALSE (auth.browserSignInActive);

    api.answerPoll ({qv::DesktopAuthPoll::signedIn, "token-browser", {}});
    // The browser's approval arrives after the e-mail sign-in has won. It must neither report a
    // second sign-in nor replace the token.
    qvtest::pumpFor (50);
    EXPECT_EQ (signedInCalls, 1);
    EXPECT_EQ (api.token, "token-email");
}

TEST_F (SignInTest, ABrowserSignInOutlivesItsPanel)
{
    // Approved with no panel left (the window was closed): the account is signed in all the same.
    startBrowserSignInUntilPolling();
    login.reset();
    EXPECT_TRUE (auth.browserSignInActive);
    ASSERT_TRUE (api.answerPoll ({qv::DesktopAuthPoll::signedIn, "token-approved", {}}));
    // The manager completes and stores the sign-in on its own; the panel only reports it. No panel
    // exists here, so signedInCalls stays at 0.
    EXPECT_TRUE (auth.signedIn);
    EXPECT_EQ (qvtest::storedToken (keychain), "token-approved");

    // A new panel finding a sign-in under way waits for it, and its own completion is called.
    auth.signOut();
    // The first sign-in is over, so resuming finds nothing to wait for: the form stays and no new
    // start request goes out.
    login = std::make_unique<LoginComponent> (auth);
    login->onSignedIn = [this] { ++signedInCalls; };
    login->resumeBrowserSignIn();
    EXPECT_EQ (visibleParts (*login), formParts);
    EXPECT_EQ (api.startCalls, 1);

    startBrowserSignInUntilPolling();
    // The new panel is built before the assignment destroys the old one, so for a moment both
    // exist. Destroying the old panel must neither end the sign-in nor detach the new panel, which
    // takes over the wait below.
    login = std::make_unique<LoginComponent> (auth);
    login->onSignedIn = [this] { ++signedInCalls; };
    login->resumeBrowserSignIn();
    EXPECT_EQ (visibleParts (*login), waitingParts);
    EXPECT_EQ (api.startCalls, 2);

    ASSERT_TRUE (api.answerPoll ({qv::DesktopAuthPoll::signedIn, "token-again", {}}));
    // Only the new panel's handler has run: the approval without a panel added nothing, and the
    // replaced panel did not report this one.
    EXPECT_EQ (signedInCalls, 1);
    EXPECT_EQ (visibleParts (*login), formParts);
    EXPECT_EQ (qvtest::storedToken (keychain), "token-again");
}

TEST_F (SignInTest, ShowingThePanelAgainUnsticksAnUnansweredSignIn)
{
    login->emailField.setText ("me@example.com");
    login->passwordField.setText ("secret");
    qvtest::click (login->signInButton);
    ASSERT_FALSE (login->signInButton.isEnabled());
    login->errorLabel.setText ("old", juce::dontSendNotification);

    // The answer is dropped (a sign-out cancelled every request) and the screen comes back.
    login->setVisible (false);
    login->setVisible (true);

    // No answer ever comes, so showing the panel is what enables the buttons again. Unlike a
    // refusal, it also empties both fields, so a password does not stay behind on a screen that
    // was left.
    EXPECT_TRUE (login->signInButton.isEnabled());
    EXPECT_TRUE (login->browserButton.isEnabled());
    EXPECT_EQ (login->emailField.getText(), "");
    EXPECT_EQ (login->passwordField.getText(), "");
    EXPECT_EQ (login->errorLabel.getText(), "");
}

TEST_F (SignInTest, SignupLinkOpensItsPageOnlyFromTheLinkText)
{
    login->signupUrl = qv::signupPageUrl ("https://hub.corvane.example");
    // Rendered before the link's area is read; the ASSERT stops the test if there is no area,
    // since the positions below are derived from it.
    qvtest::render (*login);
    auto& link = login->signupLink;
    const auto area = link.linkArea;
    ASSERT_FALSE (area.isEmpty());

    // The link follows the half-open rule of juce::Rectangle::contains, where left and top edges
    // are inside while right and bottom are not. The y of 11 is the middle of the 22 px row, so
    // those two presses differ from a hit only in x.
    const std::pair<juce::Point<float>, bool> presses[] = {
        {{area.getX() - 4.0f, 11.0f}, false}, // on the prefix
        {area.getTopLeft(), true},            // left and top edges belong to the link
        {area.getCentre(), true},
        {{area.getRight(), 11.0f}, false},             // the right edge does not
        {{area.getCentreX(), area.getBottom()}, false} // nor the bottom one
    };

    for (const auto& [position, opens] : presses)
    {
        launcher.opened.clear();
        releaseAt (link, position);
        EXPECT_EQ (launcher.opened,
                   opens ? juce::StringArray{"https://hub.corvane.example/auth/signup"} : juce::StringArray())
            << position.toString();
    }

    launcher.opened.clear();
    // Two releases share the check below: the right button with an address set, then the left
    // button with none. Neither may open a page.
    releaseAt (link, area.getCentre(), juce::ModifierKeys::rightButtonModifier);
    login->signupUrl.clear();
    releaseAt (link, area.getCentre());
    EXPECT_TRUE (launcher.opened.isEmpty());
}

TEST_F (SignInTest, SignupLinkDrawsThePrefixFaintAndTheLinkInTheAccent)
{
    const auto image = qvtest::render (login->signupLink);
    const auto area = login->signupLink.linkArea.toNearestInt();
    EXPECT_TRUE (qvtest::textPresent (image, area, cvn::accent));
    // Cuts the image off at the link's left edge, so only the prefix is searched for the faint
    // colour.
    EXPECT_TRUE (qvtest::textPresent (image, image.getBounds().withRight (area.getX()), cvn::textFaint));
}

TEST_F (SignInTest, ThePasswordNeverReachesTheLog)
{
    // The locals go away in reverse order: panel, manager, client, then the hub they talk to.
    qvtest::Localhub hub;
    qv::ApiClient realApi{hub.hubUrl()};
    qv::AuthManager realAuth{realApi, keychain};
    LoginComponent panel{realAuth};
    const juce::String password = "pw-Zq8vX1-not-for-logs";

    panel.emailField.setText ("ada@example.com");
    panel.passwordField.setText (password);
    qvtest::click (panel.signInButton);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return panel.errorLabel.getText().isNotEmpty(); }));

    EXPECT_EQ (panel.errorLabel.getText(), "Incorrect email or password");
    // Shows that the failed attempt was logged at all; without this, an empty log would satisfy
    // the check for the password too.
    EXPECT_GT (home.countLogLines ("auth: login failed"), 0);
    EXPECT_EQ (home.countLogLines (password), 0);
}

//==============================================================================
TEST (HeaderLogoTest, ReportsLeftClicksInsideOnly)
{
    HeaderLogoComponent logo;
    logo.setSize (120, 24);
    int clicks = 0;
    logo.onClick = [&] { ++clicks; };

    releaseAt (logo, {10.0f, 10.0f});
    releaseAt (logo, {10.0f, 10.0f}, juce::ModifierKeys::rightButtonModifier);
    // Outside the 120 px width, so the release does not count. Together with the ignored right
    // button that leaves one click of three.
    releaseAt (logo, {130.0f, 10.0f});

    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (logo.getTitle(), "Corvane");
    EXPECT_NE (qvtest::render (logo).getBounds(), juce::Rectangle<int>());
    EXPECT_FALSE (qvtest::inkBounds (qvtest::render (logo), cvn::windowBg).isEmpty());
}

TEST (AvatarTest, DrawsTheInitialInTheDiscAndHoverChangesOnlyThePill)
{
    AccountAvatarButton avatar;
    // Taken before hover() changes the button's state, so the two images differ only by the hover.
    const auto normal = qvtest::render (avatar, 60, 36);
    qvtest::hover (avatar);
    const auto hovered = qvtest::render (avatar);

    // The disc sits at (4.5, 5, 26, 26): its initial in white, the gradient around it.
    EXPECT_TRUE (qvtest::textPresent (normal, {5, 5, 26, 26}, cvn::ctaText, 8, 60));
    // The point is about 11 px from the disc's centre at (17.5, 18), within its radius of 13, so
    // this compares the gradient in both states.
    EXPECT_EQ (qvtest::pixel (normal, 10, 10), qvtest::pixel (hovered, 10, 10));

    // The pill between the disc and the chevron.
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (normal, 38, 10), qvtest::over (cvn::windowBg, cvn::fillGlass03)));
    EXPECT_TRUE (qvtest::isNear (qvtest::pixel (hovered, 38, 10), qvtest::over (cvn::windowBg, cvn::fillGlass07)));

    // The chevron, centred at (47, 18).
    EXPECT_GT (qvtest::countNear (normal, {43, 15, 9, 6}, cvn::iconMuted, 40), 3);
}
