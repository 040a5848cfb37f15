/*
 * Describes the editor's visible components as JSON and keeps that text in a file. A timer calls
 * writeIfChanged, which builds the description through describe and describeTree, adds the press
 * count and compares the text with the last one written. Mouse presses and lookSoon shorten the
 * timer to 1 ms for one quick look, after which timerCallback sets the interval from what the look
 * cost. The shared state is lastWritten, which decides whether the file is touched, and the
 * timer's own interval.
 */
#include "editor/EditorSnapshot.h"

#include "core/Utf8Text.h"
#include "editor/PaintedText.h"
#include "editor/QuavrelEditor.h"
#include "editor/WindowScreenPosition.h"
#include "plugin/PluginProcessor.h"
#include "ui/PaintedTexts.h"

namespace
{
constexpr int checkIntervalMs = 250;
constexpr int longestIntervalMs = 1500;

// The order of the casts decides for a component of several kinds: a button that also lists
// painted texts gives its button text. A component of none of these kinds gives an empty text.
juce::String textOf (juce::Component& c)
{
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();

    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();

    // A password field's content never leaves the window.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        return editor->getPasswordCharacter() != 0 ? juce::String() : editor->getText();

    if (auto* painted = dynamic_cast<PaintedTexts*> (&c))
        return painted->paintedTexts().joinIntoString ("\n");

    return {};
}

juce::var boxOf (const juce::String& text, juce::Rectangle<int> b)
{
    auto* box = new juce::DynamicObject();
    box->setProperty ("text", text);
    box->setProperty ("x", b.getX());
    box->setProperty ("y", b.getY());
    box->setProperty ("w", b.getWidth());
    box->setProperty ("h", b.getHeight());
    return juce::var (box);
}

// Walks depth first, a parent's entry before its children's. A hidden component ends the walk for
// its whole subtree, so its children are left out even when their own flags say visible.
void describeTree (juce::Component& c, const juce::String& name, juce::Component& window, const juce::Image& scratch,
                   juce::Array<juce::var>& out)
{
    if (!c.isVisible())
        return;

    auto* entry = new juce::DynamicObject();
    // Bounds are turned into the window's coordinates at each level, so a reader need not add up
    // the parents' offsets.
    const auto b = window.getLocalArea (&c, c.getLocalBounds());
    entry->setProperty ("name", name);
    entry->setProperty ("x", b.getX());
    entry->setProperty ("y", b.getY());
    entry->setProperty ("w", b.getWidth());
    entry->setProperty ("h", b.getHeight());
    entry->setProperty ("text", textOf (c));
    entry->setProperty ("enabled", c.isEnabled());

    // What the component draws itself, label or not; a password field draws only its dots.
    juce::Array<juce::var> painted;

    for (const auto& text : qv::paintedTextsOf (c, scratch))
        painted.add (boxOf (text.text, window.getLocalArea (&c, text.bounds)));

    if (!painted.isEmpty())
        entry->setProperty ("painted", painted);

    // What a pointer resting on it would show, for components that cut their text.
    if (auto* tooltipClient = dynamic_cast<juce::TooltipClient*> (&c))
        if (const auto tooltip = tooltipClient->getTooltip(); tooltip.isNotEmpty())
            entry->setProperty ("tooltip", tooltip);

    // The var takes a counted reference to the object, so entry is not deleted by hand.
    out.add (juce::var (entry));

    for (int i = 0; i < c.getNumChildComponents(); ++i)
    {
        // The path part falls back from name to component ID to child index, so a third child of
        // footer with neither becomes "footer/2". An index shifts when siblings are reordered or
        // added before it.
        auto* child = c.getChildComponent (i);
        auto childName = child->getName();
        if (childName.isEmpty())
            childName = child->getComponentID();
        if (childName.isEmpty())
            childName = juce::String (i);

        describeTree (*child, name + "/" + childName, window, scratch, out);
    }
}
} // namespace

EditorSnapshotWriter::EditorSnapshotWriter (QuavrelEditor& e, juce::File file) : editor (e), target (std::move (file))
{
    // The desktop hands over presses on other components too and keeps a bare pointer, which is
    // why the destructor must take this listener off again.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    startTimer (checkIntervalMs);
}

EditorSnapshotWriter::~EditorSnapshotWriter()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    stopTimer();
}

std::unique_ptr<EditorSnapshotWriter> EditorSnapshotWriter::createFromEnvironment (QuavrelEditor& editor)
{
    const auto path = qv::environmentText ("QV_UI_SNAPSHOT");

    // A relative path counts as none, because juce::File needs an absolute one.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path))
        return {};

    return std::make_unique<EditorSnapshotWriter> (editor, juce::File (path));
}

// A component appears when it is listed here or sits below a listed one; a new member that is
// neither stays out of the description.
juce::var EditorSnapshotWriter::describe (QuavrelEditor& e)
{
    // The window's own children go by their member names.
    const std::pair<juce::Component*, const char*> named[] = {
        {&e.login, "login"},
        {&e.launchSplash, "launchSplash"},
        {&e.dropZone, "dropZone"},
        {&e.headerLogo, "headerLogo"},
        {&e.avatarButton, "avatarButton"},
        {&e.creditsPill, "creditsPill"},
        {&e.upgradeLink, "upgradeLink"},
        {&e.resultTitleRow, "resultTitleRow"},
        {&e.midiVariantToggle, "midiVariantToggle"},
        {&e.pianoRoll, "pianoRoll"},
        {&e.configPanel, "configPanel"},
        {&e.inputModeRow, "inputModeRow"},
        {&e.youtubeInput, "youtubeInput"},
        {&e.captureCard, "captureCard"},
        {&e.loadedCard, "loadedCard"},
        {&e.footer, "footer"},
        {&e.transportBar, "transportBar"},
        {&e.stepper, "stepper"},
        {&e.dragOutCard, "dragOutCard"},
        {&e.upsellScreen, "upsellScreen"},
        {&e.postPaymentScreen, "postPaymentScreen"},
        {&e.errorScreen, "errorScreen"},
        {&e.progressScreen, "progressScreen"},
        {&e.selectorsVeil, "selectorsVeil"},
        {&e.transientStatus, "transientStatus"},
        {&e.popupLayer, "popupLayer"},
        {&e.formatMenu, "formatMenu"},
        {&e.updateBanner, "updateBanner"},
        {&e.onboarding, "onboarding"},
        {&e.historyOverlay, "historyOverlay"},
        {&e.termsGate, "termsGate"},
        {&e.updateGate, "updateGate"},
    };

    juce::Array<juce::var> components;

    // What lies beyond the window is not seen; the recording paint never draws into the image.
    const juce::Image scratch (juce::Image::SingleChannel, juce::jmax (1, e.getWidth()), juce::jmax (1, e.getHeight()),
                               false);

    for (const auto& [component, name] : named)
        describeTree (*component, name, e, scratch, components);

    const auto screenPosition = currentScreenPosition (e);
    auto* root = new juce::DynamicObject();
    root->setProperty ("screenX", screenPosition.x);
    root->setProperty ("screenY", screenPosition.y);
    root->setProperty ("width", e.getWidth());
    root->setProperty ("height", e.getHeight());
    root->setProperty ("mainShown", e.mainShown);
    // A hidden footer is reported as -1, so a mode left from an earlier screen is not taken for
    // the present one.
    root->setProperty ("footerMode", e.footer.isVisible() ? e.footer.footerMode : -1);
    root->setProperty ("sessionState", qv::TranscriptionSession::stateName ((int) e.processor.session.state));
    root->setProperty ("resultTitle", e.resultTitleRow.isVisible() ? e.resultTitleRow.title : juce::String());
    root->setProperty ("soundLabel", e.transportBar.isVisible() ? e.transportBar.soundLabel : juce::String());
    root->setProperty ("components", components);
    return juce::var (root);
}

void EditorSnapshotWriter::writeIfChanged()
{
    const auto description = describe (editor);
    // Added here because describe is static. The count makes a press change the text, so the file
    // is rewritten even when the window looks the same.
    description.getDynamicObject()->setProperty ("pressesSeen", pressesSeen);
    const auto text = juce::JSON::toString (description);

    if (text == lastWritten)
        return;

    // Written beside the target and renamed over it, so a reader never sees half a file.
    const auto temporary = target.getSiblingFile (target.getFileName() + ".partial");

    // Remembered once both steps succeed: after a failed write or move the texts still differ and
    // the next look tries again.
    if (temporary.replaceWithText (text, false, false, "\n") && temporary.moveFileTo (target))
        lastWritten = text;
}

void EditorSnapshotWriter::lookSoon()
{
    // The next tick sets the interval back to what describing costs.
    startTimer (1);
}

void EditorSnapshotWriter::mouseDown (const juce::MouseEvent&)
{
    ++pressesSeen;
    lookSoon();
}

void EditorSnapshotWriter::timerCallback()
{
    // A look of 200 ms gives a next interval of 600 ms; one of 20 ms is raised to 250 and one of
    // 700 ms is cut to 1500.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    writeIfChanged();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    // Describing paints every component once; on a slow build that can take longer than the
    // interval, and the window would then do little else. It keeps two thirds of its time, but
    // looks at least every 1.5 s, so a status line shown for 4 s is always seen.
    const auto next = juce::jlimit (checkIntervalMs, longestIntervalMs, juce::roundToInt (took * 3.0));

    // After lookSoon the interval is 1, below the 250 floor, so this puts it back.
    if (next != getTimerInterval())
        startTimer (next);
}
