// Update check, terms and onboarding.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::applyAppVersion()
{
}

void QuavrelEditor::openUpdateDownload()
{
}

void QuavrelEditor::dismissUpdateBanner()
{
}

void QuavrelEditor::acceptTerms()
{
}

void QuavrelEditor::declineTerms()
{
}

void QuavrelEditor::openTermsPage()
{
}

void QuavrelEditor::finishOnboarding()
{
}

void QuavrelEditor::showQuickTour()
{
}
