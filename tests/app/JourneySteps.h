#pragma once

// Steps through the window that more than one journey (and the window's benchmarks) take.

#include "service/ApiClient.h"
#include "tests/app/AppWindowDriver.h"

namespace qvtest
{
/** Types both fields of the sign-in form and presses "Sign in" until the effect shows. */
inline bool submitSignIn (AppDriver& d, const juce::String& email, const juce::String& password,
                          const std::function<bool (const WindowView&)>& effect)
{
    const auto emailShows = [&] (const WindowView& w) { return w.shows ("login/4", email); };

    // The e-mail shows in the window once typed; a click lost on a loaded machine is made again.
    // The password never shows, but a click on its field that was lost sends it into the e-mail
    // field, which then no longer reads as typed: both are entered again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        for (int tries = 0; tries < 3 && !emailShows (d.view()); ++tries)
        {
            d.click ("login/4");
            d.key ("ctrl+a");
            d.type (email);
            d.waitFor (emailShows, 3000);
        }

        d.click ("login/5");
        d.key ("ctrl+a");
        d.type (password);

        pumpFor (600); // the snapshot is rewritten four times a second

        if (emailShows (d.view()))
            break;
    }

    return d.clickUntil ([] (const WindowView& w) { return w.named ("login/", "Sign in"); }, effect);
}

/** Sizes the window so that the editor inside it (below the wrapper's title bar) gets that size. */
inline bool resizeEditor (AppDriver& d, int width, int height)
{
    const auto window = d.app->waitForWindow();
    const auto editorIs = [&] (const WindowView& w)
    { return (int) w.snapshot["width"] == width && (int) w.snapshot["height"] == height; };

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto snapshot = d.view().snapshot;
        const auto outer = d.display.windowBounds (window);
        const auto extraWidth = outer.getWidth() - (int) snapshot["width"];
        const auto extraHeight = outer.getHeight() - (int) snapshot["height"];

        if (!d.display.resize (window, width + juce::jmax (0, extraWidth), height + juce::jmax (0, extraHeight)))
            return false;

        if (d.waitFor (editorIs, 5000))
            return true;
    }

    return false;
}

/** Types a link into the YouTube tab and fetches it until the loaded card shows it. */
inline bool fetchLink (AppDriver& d, const juce::String& link)
{
    if (!d.clickUntil ([] (const WindowView& w) { return w.named ("inputModeRow/", "YouTube link"); },
                       [] (const WindowView& w) { return w.shows ("youtubeInput"); }))
        return false;

    for (int attempt = 0; attempt < 3 && !d.view().shows ("youtubeInput/", link); ++attempt)
    {
        d.click ("youtubeInput/0");
        d.key ("ctrl+a");
        d.type (link);
        d.waitFor ([&] (const WindowView& w) { return w.shows ("youtubeInput/", link); }, 3000);
    }

    return d.clickUntil ([] (const WindowView& w) { return w.named ("youtubeInput/", "Fetch"); },
                         [] (const WindowView& w) { return w.shows ("loadedCard"); });
}

/** Gives the drop zone a file through its own dialog, as a user who clicks it does, and waits
    for the effect. */
inline bool chooseInDropZone (AppDriver& d, const juce::File& file,
                              const std::function<bool (const WindowView&)>& effect)
{
    if (!d.clickUntil ([] (const WindowView& w) { return w.named ("dropZone"); },
                       [&] (const WindowView&) { return d.display.findWindow ("Choose an audio or video file") != 0; }))
        return false;

    // The driver's dialog helper types the path into the name field and confirms it.
    return d.saveThroughDialog ("Choose an audio or video file", file) && d.waitFor (effect, 15000);
}

/** Loads a short recording through the drop zone's own file dialog and goes on to the mode step. */
inline bool chooseRecording (AppDriver& d, const juce::File& audio)
{
    if (!chooseInDropZone (d, audio,
                           [] (const WindowView& w) { return w.shows ("loadedCard") && w.shows ("configPanel"); }))
        return false;

    return d.clickUntil ([] (const WindowView& w) { return w.named ("configPanel/", "Instrument to transcribe"); },
                         [] (const WindowView& w) { return w.shows ("popupLayer/", "Piano"); }) &&
           d.clickUntil ([] (const WindowView& w) { return w.named ("popupLayer/", "Piano"); },
                         [] (const WindowView& w) { return w.shows ("footer/", "Continue"); }) &&
           d.clickUntil ([] (const WindowView& w) { return w.named ("footer/", "Continue"); },
                         [] (const WindowView& w) { return w.shows ("footer/", "Back"); });
}

/** A finished conversion of the account's (a free preview, or a full run that costs a credit),
    made straight through the service client. */
inline juce::String makeConversion (const Localhub& hub, const TempHome& home, const juce::String& email,
                                    const juce::String& appName, const juce::String& title, bool isFree)
{
    qv::ApiClient client (hub.hubUrl());
    client.setToken (hub.tokenFor (email));

    qv::ConversionOptions options;
    options.appName = appName;
    options.isFree = isFree;

    juce::String id;
    int step = 0;
    client.createConversion (title, options,
                             [&] (qv::CreateResult r)
                             {
                                 id = r.conversionId;
                                 ++step;
                             });
    pumpUntil ([&] { return step == 1; });

    const auto wav = writeToneWav (home.tempDir().getChildFile (title + ".wav"), {{440.0, 0.6}, {587.33, 0.6}});
    client.uploadAudio (id, wav, [&] (qv::UploadResult) { ++step; });
    pumpUntil ([&] { return step == 2; });
    client.triggerTranscription (id, [&] (qv::TriggerResult) { ++step; });
    pumpUntil ([&] { return step == 3; });
    return id;
}

inline juce::String makePreview (const Localhub& hub, const TempHome& home, const juce::String& email,
                                 const juce::String& appName, const juce::String& title)
{
    return makeConversion (hub, home, email, appName, title, true);
}

inline juce::var previewButton (const WindowView& w)
{
    return w.find (
        [] (const juce::String& n, const juce::String& t) {
            return n.startsWith ("footer/") &&
                   (t == "Run free preview (30 seconds)" || t == "Free preview (30s) first");
        });
}
} // namespace qvtest
