// Account, credits and entitlement: the header, the credits poll and the sign-out sequence.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::fetchEntitlementChecked (std::function<void (const qv::EntitlementResult&)>)
{
}

void QuavrelEditor::refreshEntitlement()
{
}

void QuavrelEditor::applySpendable()
{
}

void QuavrelEditor::updateAccountInfo()
{
}

void QuavrelEditor::refreshAccountEmail()
{
}

void QuavrelEditor::handleSignedIn()
{
}

void QuavrelEditor::signOut (SignOutSite)
{
}

void QuavrelEditor::openUpgradePage (const juce::String&)
{
}

void QuavrelEditor::openWebsite()
{
}

void QuavrelEditor::toggleAccountMenu()
{
}
