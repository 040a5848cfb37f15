/*
 * Builds the sign-in panel and two header controls, a clickable logo and an account pill. The
 * panel starts an e-mail or a browser sign-in on the shared account manager and gets the answer in
 * a callback, which ends in emailSignInFinished or browserSignInFinished and, on success, in
 * onSignedIn. Both callbacks hold a SafePointer, so an answer that arrives after the panel is gone
 * is dropped. Failures, missing fields and the sign-out reason share one label, errorLabel.
 * Becoming visible resets the form, so anything the panel should show on opening has to be set
 * after it is made visible.
 */
#include "ui/SignIn.h"

#include "service/UrlLauncher.h"
#include "ui/CvnLookAndFeel.h"
#include "ui/Fonts.h"
#include "ui/Logo.h"
#include "ui/Palette.h"

namespace
{
// For texts with characters outside ASCII, such as the dash and the ellipsis below.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** Slices rows off the top of a column; every row and gap takes at most what is left. */
struct ColumnSlicer
{
    int x, y, width, bottom;

    // With bottom 100 and y 80, a row of 36 comes back 20 high and the rows after it are empty at
    // y 100. The inner jmax matters when y starts below bottom: the height is then 0 and y does
    // not move back up.
    juce::Rectangle<int> row (int height)
    {
        const auto h = juce::jmin (juce::jmax (0, bottom - y), height);
        const juce::Rectangle<int> r (x, y, width, h);
        y += h;
        return r;
    }

    void gap (int height) { y += juce::jmin (juce::jmax (0, bottom - y), height); }
};

// dontSendNotification keeps the label from reporting this set-up text to its listeners as a
// change.
void setUpLabel (juce::Label& label, const juce::String& text, juce::Colour colour, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}
} // namespace

//==============================================================================
SignupLinkComponent::SignupLinkComponent() { setInterceptsMouseClicks (true, false); }

void SignupLinkComponent::paint (juce::Graphics& g)
{
    const auto font = cvn::uiFont (13.0f, cvn::FontWeight::regular);
    const auto w1 = cvn::textWidth (font, prefix);
    const auto w2 = cvn::textWidth (font, linkText);
    const auto h = (float) getHeight();
    // Centres the two texts as one line: at width 360 with widths of 110 each, the prefix starts
    // at 70 and the link at 180.
    const auto x0 = (float) getWidth() / 2.0f - (w1 + w2) / 2.0f;

    g.setFont (font);
    g.setColour (cvn::textFaint);
    g.drawText (prefix, juce::Rectangle<float> (x0, 0.0f, w1, h), juce::Justification::centredLeft, false);

    // mouseMove and mouseUp test against this rectangle, so the clickable area is the one last
    // painted. A new text or size takes effect for the mouse with the next paint.
    linkArea = {x0 + w1, 0.0f, w2, h};
    g.setColour (cvn::accent);
    g.drawText (linkText, linkArea, juce::Justification::centredLeft, false);
}

void SignupLinkComponent::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (linkArea.contains (e.position) ? juce::MouseCursor::PointingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void SignupLinkComponent::mouseUp (const juce::MouseEvent& e)
{
    // Rectangle::contains takes the left and top edges and leaves out the right and bottom ones.
    if (onClick != nullptr && e.mods.isLeftButtonDown() && linkArea.contains (e.position))
        onClick();
}

//==============================================================================
LoginComponent::LoginComponent (qv::AuthManager& authManager) : auth (authManager), logo (qv::createLogoDrawable())
{
    setUpLabel (title, "Sign in to transcribe", cvn::textMain, juce::Justification::centred);
    title.setFont (cvn::uiFont (22.0f, cvn::FontWeight::semiBold));

    setUpLabel (subtitle,
                utf8 (u8"Use your Corvane account. Previews are free \u2014 full transcriptions use credits."),
                cvn::textSecondary, juce::Justification::centredTop);
    subtitle.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    // Full horizontal scale makes the label wrap a long text instead of squeezing its letters.
    subtitle.setMinimumHorizontalScale (1.0f);

    for (auto* field : {&emailField, &passwordField})
    {
        field->setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
        CvnLookAndFeel::centreTextField (*field);
    }

    emailField.setTextToShowWhenEmpty ("Email", cvn::textFaint);
    passwordField.setTextToShowWhenEmpty ("Password", cvn::textFaint);
    passwordField.setPasswordCharacter ((juce::juce_wchar) 0x2022);

    signInButton.setButtonText ("Sign in");
    browserButton.setButtonText ("Sign in with browser");
    browserButton.setColour (juce::TextButton::buttonColourId, cvn::brandDark);
    browserButton.setColour (juce::TextButton::textColourOffId, cvn::ctaText);
    cancelButton.setButtonText ("Cancel");

    setUpLabel (orLabel, "or use email", cvn::textSecondary, juce::Justification::centred);
    setUpLabel (waitingLabel, utf8 (u8"Waiting for your browser\u2026"), cvn::textSecondary,
                juce::Justification::centred);
    setUpLabel (errorLabel, {}, cvn::errorText, juce::Justification::centred);
    orLabel.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    waitingLabel.setFont (cvn::uiFont (14.0f, cvn::FontWeight::regular));
    errorLabel.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));

    signupLink.prefix = "New to Corvane? ";
    signupLink.linkText = "Create an account";

    for (auto* child : std::initializer_list<juce::Component*>{&title, &subtitle, &browserButton, &orLabel, &emailField,
                                                               &passwordField, &signInButton, &signupLink, &errorLabel})
        addAndMakeVisible (child);

    // Added hidden: the panel opens on the form, and showBrowserWait swaps these two in.
    addChildComponent (waitingLabel);
    addChildComponent (cancelButton);

    signInButton.onClick = [this] { signInWithEmail(); };

    // Return signs in from the password field, and from the e-mail field once a password is
    // there too; without one it moves on to the password.
    passwordField.onReturnKey = [this] { signInWithEmail(); };
    emailField.onReturnKey = [this]
    {
        if (passwordField.isEmpty())
            passwordField.grabKeyboardFocus();
        else
            signInWithEmail();
    };
    emailField.onTextChange = [this] { dropSignOutReasonOnEdit(); };
    passwordField.onTextChange = [this] { dropSignOutReasonOnEdit(); };
    browserButton.onClick = [this] { signInWithBrowser(); };
    cancelButton.onClick = [this] { cancelBrowserWait(); };
    signupLink.onClick = [this] { openSignupPage(); };
}

// A browser sign-in outlives the panel: the account manager belongs to the processor, and the
// approval in the browser is the user's own. Only this panel's completion goes with it.
LoginComponent::~LoginComponent() = default;

// The e-mail is trimmed for the test, so one made of spaces counts as missing. The password is
// not, since spaces may belong to it.
juce::String LoginComponent::missingFieldsText() const
{
    const auto noEmail = emailField.getText().trim().isEmpty();
    const auto noPassword = passwordField.isEmpty();

    if (noEmail && noPassword)
        return "Enter your email and password";

    if (noEmail)
        return "Enter your email";

    return noPassword ? juce::String ("Enter your password") : juce::String();
}

void LoginComponent::signInWithEmail()
{
    // A Return pressed while a request runs starts no second one.
    if (!signInButton.isEnabled())
        return;

    // An empty field would only come back as the service's refusal: say what is missing instead.
    if (const auto missing = missingFieldsText(); missing.isNotEmpty())
    {
        errorLabel.setText (missing, juce::dontSendNotification);
        (emailField.getText().trim().isEmpty() ? emailField : passwordField).grabKeyboardFocus();
        return;
    }

    errorLabel.setText ({}, juce::dontSendNotification);
    setSigningIn (true);

    // The fields go exactly as typed; the password is never logged on the way.
    auth.login (emailField.getText(), passwordField.getText(),
                [safe = juce::Component::SafePointer<LoginComponent> (this)] (bool ok, juce::String message, int)
                {
                    if (auto* self = safe.getComponent())
                        self->emailSignInFinished (ok, message);
                });
}

void LoginComponent::setSigningIn (bool signingIn)
{
    signInButton.setEnabled (!signingIn);
    // One sign-in at a time: a browser sign-in started now could finish for another account.
    browserButton.setEnabled (!signingIn);

    const auto text = signingIn ? utf8 (u8"Signing in\u2026") : juce::String ("Sign in");

    if (signInButton.getButtonText() != text)
        signInButton.setButtonText (text);
}

// A refusal leaves both fields as they are, so the user can correct one and try again.
void LoginComponent::emailSignInFinished (bool ok, const juce::String& message)
{
    setSigningIn (false);

    if (!ok)
    {
        errorLabel.setText (message, juce::dontSendNotification);
        return;
    }

    // A browser sign-in left polling since the form was reset must not sign in a second time.
    if (browserSignInOurs && auth.browserSignInActive)
        auth.cancelBrowserSignIn();

    browserSignInOurs = false;
    showBrowserWait (false);

    // Comes last, when the buttons, the flag and the view are settled, so the handler finds the
    // panel in its resting state.
    if (onSignedIn != nullptr)
        onSignedIn();
}

void LoginComponent::signInWithBrowser()
{
    errorLabel.setText ({}, juce::dontSendNotification);
    // The view and the flag are set before the call. If the answer came while beginBrowserSignIn
    // was still running, setting them afterwards would undo browserSignInFinished and leave the
    // panel waiting for nothing.
    showBrowserWait (true);
    browserSignInOurs = true;

    auth.beginBrowserSignIn (
        [safe = juce::Component::SafePointer<LoginComponent> (this)] (bool ok, juce::String message)
        {
            if (auto* self = safe.getComponent())
                self->browserSignInFinished (ok, message);
        });
}

// Call it once the panel is visible, because resetForm, run on becoming visible, would switch the
// waiting view back to the form.
void LoginComponent::resumeBrowserSignIn()
{
    if (auth.browserSignInActive)
        signInWithBrowser();
}

void LoginComponent::browserSignInFinished (bool ok, const juce::String& message)
{
    // The completion has now been used, so the flag drops on failure too; otherwise a later e-mail
    // sign-in could cancel a browser sign-in that is not this panel's.
    browserSignInOurs = false;
    showBrowserWait (false);

    if (!ok)
    {
        errorLabel.setText (message, juce::dontSendNotification);
        return;
    }

    if (onSignedIn != nullptr)
        onSignedIn();
}

// Brings the form back itself instead of relying on a completion call, and writes no message,
// since the user chose to stop.
void LoginComponent::cancelBrowserWait()
{
    auth.cancelBrowserSignIn();
    browserSignInOurs = false;
    showBrowserWait (false);
}

// The title, subtitle and errorLabel stay visible in both states. The waiting label takes the
// browser button's row, and the cancel button covers the "or" row and part of what lies below, so
// the two sets must not be visible together.
void LoginComponent::showBrowserWait (bool waiting)
{
    for (auto* formChild : std::initializer_list<juce::Component*>{&browserButton, &orLabel, &emailField,
                                                                   &passwordField, &signInButton, &signupLink})
        formChild->setVisible (!waiting);

    waitingLabel.setVisible (waiting);
    cancelButton.setVisible (waiting);
}

// browserSignInOurs is deliberately not cleared here: emailSignInFinished needs it to stop a
// browser sign-in that is still running behind the form.
void LoginComponent::resetForm()
{
    emailField.clear();
    passwordField.clear();
    errorLabel.setText ({}, juce::dontSendNotification);
    signOutReason.clear();
    setSigningIn (false);
    showBrowserWait (false);
}

// Call it after the panel is shown, since the reset on becoming visible clears both the line and
// the stored reason. The copy lets dropSignOutReasonOnEdit tell this text from a later message.
void LoginComponent::showSignOutReason (const juce::String& reason)
{
    signOutReason = reason;
    errorLabel.setText (reason, juce::dontSendNotification);
}

void LoginComponent::dropSignOutReasonOnEdit()
{
    // The form is empty when the reason shows: the change posted by clearing it is no edit.
    if (signOutReason.isEmpty() || (emailField.isEmpty() && passwordField.isEmpty()))
        return;

    // If "Enter your password" has replaced the reason, the first edit leaves that message
    // standing and only forgets the reason. Later edits then return at the top.
    if (errorLabel.getText() == signOutReason)
        errorLabel.setText ({}, juce::dontSendNotification);

    signOutReason.clear();
}

void LoginComponent::openSignupPage()
{
    if (signupUrl.isNotEmpty())
        auth.urlLauncher().open (signupUrl);
}

void LoginComponent::visibilityChanged()
{
    // Shown again (after a sign-out, say): whatever answer was dropped meanwhile, start clean.
    if (isVisible())
        resetForm();
}

// The column needs 34 + 26 + 302 + 82 = 444 px, so with the top margin of 24 it has its natural
// size from a height of 468 on. From 500 on, top grows with the height and keeps the column near
// the middle. Below 468 the margins become 16 and 8, and the gaps share what the rows leave.
void LoginComponent::resized()
{
    constexpr int columnWidth = 360;
    constexpr int logoHeight = 34, logoGap = 26;
    // These sums must match the rows and gaps laid out below, in the same order; a row added there
    // but not here would push the error line out of a short panel.
    constexpr int rowsBelowLogo = 28 + 44 + 40 + 20 + 36 + 36 + 40 + 22 + 36;
    constexpr int gapsBelowTitle = 6 + 18 + 12 + 8 + 10 + 14 + 8 + 6;
    constexpr int naturalTop = 24, shortTop = 16, shortBottom = 8;

    const auto x = (getWidth() - columnWidth) / 2;
    auto top = juce::jmax (naturalTop, (getHeight() - 452) / 2);
    auto showLogo = true;
    auto gapScale = 1.0f;

    // Too short for the whole column: the gaps shrink, then the logo gives way, so that every
    // field and the error line keep their height.
    if (top + logoHeight + logoGap + rowsBelowLogo + gapsBelowTitle > getHeight())
    {
        top = shortTop;
        const auto room = getHeight() - shortTop - shortBottom;
        // Keeps the logo as long as the gaps can have at least half their size, which takes 34 +
        // 302 + 54 = 390 px of room, a height of 414. At 420 the scale is (396 - 336) / 108, about
        // 0.56. At 400 the logo goes, and the gaps are back at 74 / 82, about 0.9.
        showLogo = room >= logoHeight + rowsBelowLogo + (logoGap + gapsBelowTitle) / 2;
        const auto rows = rowsBelowLogo + (showLogo ? logoHeight : 0);
        const auto gaps = gapsBelowTitle + (showLogo ? logoGap : 0);
        // Under 302 px of room the rows alone do not fit: the scale stops at 0 and ColumnSlicer
        // cuts the lowest rows.
        gapScale = juce::jlimit (0.0f, 1.0f, (float) (room - rows) / (float) gaps);
    }

    ColumnSlicer column{x, top, columnWidth, getHeight()};
    // The cast rounds each gap down, so the scaled gaps together stay within the room left for
    // them.
    const auto gap = [&] (int size) { column.gap ((int) ((float) size * gapScale)); };

    auto logoWidth = 102;

    // Scales the width to the logo row's height of 34: a 300 by 100 drawing becomes 102 wide. The
    // height test prevents a division by zero.
    if (logo != nullptr && logo->getHeight() > 0)
        logoWidth = juce::roundToInt (logo->getWidth() * 34.0f / logo->getHeight());

    if (showLogo)
    {
        const auto logoRow = column.row (logoHeight);
        logoBounds = {x + (columnWidth - logoWidth) / 2, logoRow.getY(), logoWidth, logoRow.getHeight()};
        gap (logoGap);
    }
    else
    {
        // Empty bounds make paint leave the logo out.
        logoBounds = {};
    }

    title.setBounds (column.row (28));
    gap (6);
    subtitle.setBounds (column.row (44));
    gap (18);
    const auto browserRow = column.row (40);
    browserButton.setBounds (browserRow);
    waitingLabel.setBounds (browserRow);
    gap (12);
    const auto orRow = column.row (20);
    orLabel.setBounds (orRow);
    // Centred in the 360 px column (110 + 140 + 110) and in the 40 px that start at the "or" row,
    // so normally 2 px below its top. At 36 px it is taller than that row and reaches over the
    // e-mail field, which is hidden while this button shows.
    cancelButton.setBounds (
        x + 110, orRow.getY() + (juce::jmin (juce::jmax (0, getHeight() - orRow.getY()), 40) - 36) / 2, 140, 36);
    gap (8);
    emailField.setBounds (column.row (36));
    gap (10);
    passwordField.setBounds (column.row (36));
    gap (14);
    signInButton.setBounds (column.row (40));
    gap (8);
    signupLink.setBounds (column.row (22));
    gap (6);
    errorLabel.setBounds (column.row (36));
}

void LoginComponent::paint (juce::Graphics& g)
{
    if (logo != nullptr && !logoBounds.isEmpty())
        logo->drawWithin (g, logoBounds.toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

//==============================================================================
HeaderLogoComponent::HeaderLogoComponent() : logo (qv::createLogoDrawable())
{
    // The component has no text of its own, so this title gives screen readers a name for it.
    setTitle ("Corvane");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void HeaderLogoComponent::paint (juce::Graphics& g)
{
    if (logo != nullptr)
        logo->drawWithin (g, getLocalBounds().toFloat(),
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid |
                              juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
}

void HeaderLogoComponent::mouseUp (const juce::MouseEvent& e)
{
    // The release must still be inside, so dragging off the logo before letting go cancels the
    // click.
    if (onClick != nullptr && e.mods.isLeftButtonDown() && getLocalBounds().contains (e.getPosition()))
        onClick();
}

//==============================================================================
AccountAvatarButton::AccountAvatarButton() : juce::Button ("Account")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AccountAvatarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> pill (0.5f, 0.5f, w, h);

    g.setColour (highlighted || down ? cvn::fillGlass07 : cvn::fillGlass03);
    g.fillRoundedRectangle (pill, h / 2.0f);
    g.setColour (cvn::borderNormal);
    g.drawRoundedRectangle (pill, h / 2.0f, 1.0f);

    constexpr float discSize = 26.0f;
    auto discX = 4.5f;
    const auto innerWidth = juce::jmax (w - 8.0f, 0.0f);

    // The disc normally sits 4 px inside the pill's left edge. When the inner width is under 26 it
    // is centred instead: w = 26 leaves 18, so discX moves from 4.5 to 0.5 and both centres fall
    // on 13.5.
    if (innerWidth < discSize)
        discX -= (discSize - innerWidth) / 2.0f;

    // Centres the disc vertically: h = 34 gives 4.5, h = 40 gives 7.5. At h = 8 the formula yields
    // -8.5, and lower pills keep that value.
    const auto discY = h <= 8.0f ? -8.5f : 4.5f + (h - 8.0f - discSize) / 2.0f;
    const juce::Rectangle<float> disc (discX, discY, discSize, discSize);

    g.setGradientFill (
        juce::ColourGradient (cvn::accent, disc.getTopLeft(), cvn::brandDark, disc.getBottomRight(), false));
    g.fillEllipse (disc);

    g.setColour (cvn::ctaText);
    g.setFont (cvn::uiFont (12.0f, cvn::FontWeight::bold));
    g.drawText (initial, disc, juce::Justification::centred, true);

    const auto d = disc.getRight() + 4.0f;
    // The chevron is centred between the disc, plus a 4 px gap, and the pill's right edge: at a
    // width of 60 that is 34.5 to 59.5, so cx is 47. With no space left, jmax keeps cx at d
    // instead of moving it back over the disc.
    const auto cx = d + juce::jmax (w + 0.5f - d, 0.0f) / 2.0f;
    const auto cy = h / 2.0f + 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 3.5f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 3.5f, cy - 2.0f);
    g.setColour (cvn::iconMuted);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
