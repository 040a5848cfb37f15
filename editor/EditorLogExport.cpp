// Log export: the save dialog, the archive job and the support report.
#include "editor/QuavrelEditor.h"

#include "core/AppConfig.h"
#include "core/Log.h"
#include "core/SystemInfo.h"
#include "core/UserFolders.h"
#include "editor/SupportReport.h"
#include "plugin/PluginProcessor.h"

// Asks for a save location, then has a background worker write the log file and a text report into
// a zip and shows the outcome in the status line. The report is built in the dialog's callback,
// before the worker starts, so the job carries its own copies and reads neither the editor nor the
// processor. The result comes back through the message queue, and each hop checks again that the
// editor still exists.
void QuavrelEditor::beginLogExport()
{
    const auto proposed = qv::desktopFolder().getChildFile ("Corvane-logs.zip");
    // Kept in a member because launchAsync() returns at once, and the dialog needs its chooser
    // alive until the callback has run.
    logExportChooser = std::make_unique<juce::FileChooser> ("Export logs", proposed, "*.zip");

    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    logExportChooser->launchAsync (flags, [safeThis = juce::Component::SafePointer<QuavrelEditor> (this)] (const juce::FileChooser& chooser)
    {
        const auto destination = chooser.getResult();

        // The editor can be closed while the dialog is open, and a cancelled dialog yields an
        // empty File.
        if (safeThis == nullptr || destination == juce::File())
            return;

        // The log writer's own file, wherever the platform keeps it.
        safeThis->exportLogsTo (destination, safeThis->buildSupportReport(), qv::logFile());
    });
}

void QuavrelEditor::exportLogsTo (const juce::File& destination, const juce::String& reportText, const juce::File& logFile)
{
    // The user asked for each export: an earlier one still writing is not stopped.
    if (logExport != nullptr)
        logExport->leave (0);

    logExport = std::make_unique<qv::BoundedWorker> (
        "QV Log Export",
        [destination, reportText, logFile, safeThis = juce::Component::SafePointer<QuavrelEditor> (this)]
        {
            const auto ok = qv::writeLogArchive (destination, logFile, reportText);

            // Components may be touched on the message thread only, so the worker posts the result
            // there instead of showing it itself.
            juce::MessageManager::callAsync (
                [safeThis, ok]
                {
                    if (safeThis != nullptr)
                        safeThis->showTransientStatus (ok ? "Logs exported" : "Log export failed");
                });
        });
}

juce::String QuavrelEditor::buildSupportReport() const
{
    qv::SupportReportValues values;
    values.generatedAtMs = juce::Time::currentTimeMillis();
    values.wrapper = juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType);
    values.host = juce::PluginHostType().getHostDescription();
    values.operatingSystem = qv::systemDescription();
    values.sampleRate = processor.hostSampleRate;
    values.bufferSize = processor.hostBlockSize;
    values.env = qv::AppConfig::envLabel (qv::AppConfig::load().hubUrl);
    values.accountId = processor.api.accountId();
    values.signedIn = processor.auth.signedIn;
    values.sessionState = (int) processor.session.state;
    return qv::buildSupportReport (values);
}
