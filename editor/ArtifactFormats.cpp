/*
 * Maps each export format to the service's names, the menu's rows and the saved file's name. The
 * naming functions are plain lookups on format and app; updateFormatRow is the one that changes a
 * live menu, keeping its rows and its animation timer in step.
 */
#include "editor/ArtifactFormats.h"

#include "core/FileNames.h"
#include "core/Instruments.h"

namespace qv
{
juce::String artifactNameFor (Format format, const juce::String& appName)
{
    switch (format)
    {
        case Format::midiQuantized:
            return "midi";
        case Format::midiRaw:
            // The raw MIDI is the one artefact whose name depends on the app.
            return appName == "pianozeph" ? "separatedMidi" : "midiNonQuantified";
        case Format::musicXml:
            return "musicxml";
        case Format::pdfScore:
            return "pdf";
        case Format::guitarPro:
            return "gp5";
    }

    return "midiNonQuantified";
}

juce::String generationFormatFor (Format format)
{
    // The empty app name does no harm to the other formats, as only midiRaw looks at it.
    return formatIsDirect (format) ? juce::String() : artifactNameFor (format, {});
}

std::vector<Format> menuFormatsFor (const juce::String& appName)
{
    std::vector<Format> formats{Format::midiQuantized, Format::midiRaw, Format::musicXml, Format::pdfScore};

    if (appName == "guitarzeph" || appName == "basszeph")
        formats.push_back (Format::guitarPro);

    return formats;
}

FormatMenuComponent::Row menuRowFor (Format format)
{
    // The status, busy and failed fields keep their defaults until updateFormatRow sets them.
    FormatMenuComponent::Row row;
    row.format = format;
    row.badge = formatBadge (format);
    row.label = formatLabel (format);
    row.detail = formatDetail (format);
    row.direct = formatIsDirect (format);
    return row;
}

juce::String savedArtifactFileName (const juce::String& title, const juce::String& appName, Format format)
{
    const auto ending = format == Format::midiQuantized ? juce::String ("-quantized.mid") : formatExtension (format);
    const auto suffix = "-" + instrumentSlug (appName) + ending;
    const auto name = fileNameFromTitle (title, suffix);
    // A result equal to the suffix means the title left nothing usable; without this the name
    // would begin with "-".
    return name == suffix ? "transcription" + suffix : name;
}

void updateFormatRow (FormatMenuComponent& menu, Format format, const juce::String& status, bool busy, bool failed)
{
    for (auto& row : menu.rows)
    {
        if (row.format == format)
        {
            row.status = status;
            row.busy = busy;
            row.failed = failed;
            break;
        }
    }

    // Looks at every row, so one finished format does not stop the spinner of another still
    // running.
    const auto anyBusy = std::any_of (menu.rows.begin(), menu.rows.end(), [] (const auto& r) { return r.busy; });

    // Starting a timer that already runs would reset its countdown, so frequent status updates
    // could hold back its ticks.
    if (anyBusy && !menu.isTimerRunning())
        menu.startTimerHz (30);
    else if (!anyBusy && menu.isTimerRunning())
        menu.stopTimer();

    menu.repaint();
}
} // namespace qv
