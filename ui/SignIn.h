#pragma once

#include "service/AuthManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** One centred line: a plain prefix followed by a clickable link text. */
class SignupLinkComponent : public juce::Component
{
public:
    SignupLinkComponent();

    std::function<void()> onClick;
    juce::String prefix;
    juce::String linkText;
    /** Where the link text was last painted; empty until the first paint. */
    juce::Rectangle<float> linkArea;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignupLinkComponent)
};

/** The sign-in screen: e-mail and password, or the browser sign-in, driven on the account
    manager it is built with. */
class LoginComponent : public juce::Component
{
public:
    explicit LoginComponent (qv::AuthManager& authManager);
    ~LoginComponent() override;

    /** Called once after a successful sign-in of either kind. */
    std::function<void()> onSignedIn;
    /** The sign-up page; the link does nothing while it is empty. */
    juce::String signupUrl;

    qv::AuthManager& auth;
    std::unique_ptr<juce::Drawable> logo;
    juce::Rectangle<int> logoBounds;

    juce::Label title, subtitle;
    juce::TextEditor emailField, passwordField;
    juce::TextButton signInButton, browserButton, cancelButton;
    juce::Label orLabel, waitingLabel, errorLabel;
    SignupLinkComponent signupLink;

    /** Back to the empty form with both sign-in buttons enabled. A browser sign-in still running
        in the account manager goes on and may still complete here. */
    void resetForm();

    /** Says on the message line why the account was signed out; the line keeps it until a
        sign-in starts or a field is edited. */
    void showSignOutReason (const juce::String& reason);

    /** Waits for a browser sign-in begun by an earlier panel, when one is still running: this
        panel's completion replaces the old one's, and nothing new starts. */
    void resumeBrowserSignIn();

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    /** What the e-mail form still lacks ("Enter your email", ...); empty when both are filled. */
    juce::String missingFieldsText() const;

private:
    void signInWithEmail();
    /** "Sign in" reads "Signing in…" and both sign-in buttons are disabled while a request runs. */
    void setSigningIn (bool signingIn);
    void emailSignInFinished (bool ok, const juce::String& message);
    void signInWithBrowser();
    void browserSignInFinished (bool ok, const juce::String& message);
    void cancelBrowserWait();
    void showBrowserWait (bool waiting);
    void openSignupPage();

    void dropSignOutReasonOnEdit();

    /** Our completion is the one the account manager holds for its browser sign-in. */
    bool browserSignInOurs = false;
    juce::String signOutReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginComponent)
};

/** The maker's logo in the header; reports left clicks. */
class HeaderLogoComponent : public juce::Component
{
public:
    HeaderLogoComponent();

    std::function<void()> onClick;
    std::unique_ptr<juce::Drawable> logo;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderLogoComponent)
};

/** The header's account pill: a disc with the account's initial and a chevron. */
class AccountAvatarButton : public juce::Button
{
public:
    AccountAvatarButton();

    juce::String initial{"?"};

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountAvatarButton)
};
