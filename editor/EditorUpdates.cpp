// Update check, terms and onboarding.
#include "editor/QuavrelEditor.h"

#include "core/AppConfig.h"
#include "plugin/PluginProcessor.h"
#include "service/UrlLauncher.h"
#include "service/VersionCompare.h"

void QuavrelEditor::applyAppVersion()
{
    // A check that failed, or has not answered yet, changes nothing.
    if (! processor.appVersion.has_value() || ! processor.appVersion->ok)
        return;

    const auto& answer = *processor.appVersion;
    const auto gate = qv::compareVersions (QV_VERSION_STRING, answer.minSupported) < 0;

    // Children are switched just when the gate changes. A repeated answer would otherwise enable
    // again what other code, such as applySelectorLock, has disabled.
    if (updateGate.isVisible() != gate)
    {
        updateGate.setVisible (gate);

        for (auto* child : getChildren())
            if (child != &updateGate)
                child->setEnabled (! gate);
    }

    // A version below the minimum gets the gate alone; the banner is for one still supported but
    // older than the latest, such as 1.4 against minimum 1.2 and latest 1.5.
    if (gate)
        updateGate.toFront (true);
    else if (qv::compareVersions (QV_VERSION_STRING, answer.latest) < 0 && ! processor.updateBannerDismissed)
        updateBanner.setVisible (true);

    resized();
}

void QuavrelEditor::openUpdateDownload()
{
    // The address comes from the service: the launcher opens only a web address and logs a refusal.
    if (processor.appVersion.has_value())
        processor.auth.urlLauncher().open (processor.appVersion->downloadUrl);
}

void QuavrelEditor::dismissUpdateBanner()
{
    // Kept in the processor, so the banner stays away when the window is closed and opened again.
    processor.updateBannerDismissed = true;
    updateBanner.setVisible (false);
    resized();
}

void QuavrelEditor::acceptTerms()
{
    if (! qv::AppConfig::writeKey ("termsAccepted", true))
        showTransientStatus ("Save failed");

    // Set even when the save failed, and before the start, so the run that waited for consent goes
    // ahead with its remembered preview choice.
    termsAccepted = true;
    termsGate.setVisible (false);
    startPendingTranscription (pendingStartPreview);
}

void QuavrelEditor::declineTerms()
{
    // The run that was waiting is not started and termsAccepted keeps its value.
    termsGate.setVisible (false);
}

void QuavrelEditor::openTermsPage()
{
    processor.auth.urlLauncher().open (QV_WEBSITE_URL "/en/legal/terms-and-conditions/");
}

void QuavrelEditor::finishOnboarding()
{
    if (! qv::AppConfig::writeKey ("onboardingSeen", true))
        showTransientStatus ("Save failed");

    onboarding.setVisible (false);
}

void QuavrelEditor::showQuickTour()
{
    if (! updateGate.isVisible())
        onboarding.setVisible (true);
}
