#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/Localhub.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvtest
{
/** The standalone app's window as its snapshot (QV_UI_SNAPSHOT) describes it. */
struct WindowView
{
    juce::var snapshot;

    juce::var find (const std::function<bool (const juce::String& name, const juce::String& text)>& matches) const
    {
        if (auto* list = snapshot["components"].getArray())
            for (const auto& c : *list)
                if (matches (c["name"].toString(), c["text"].toString()))
                    return c;

        return {};
    }

    /** A component whose name starts with the prefix and, when given, whose text is the text. */
    juce::var named (const juce::String& prefix, const juce::String& text = {}) const
    {
        return find ([&] (const juce::String& n, const juce::String& t) { return n.startsWith (prefix) && (text.isEmpty() || t == text); });
    }

    bool shows (const juce::String& prefix, const juce::String& text = {}) const { return ! named (prefix, text).isVoid(); }

    /** A text that a component whose name starts with the prefix paints itself (the snapshot's
        "painted" list: text and box in window coordinates) and that contains the fragment. */
    juce::var painted (const juce::String& prefix, const juce::String& fragment) const
    {
        if (auto* list = snapshot["components"].getArray())
            for (const auto& c : *list)
                if (c["name"].toString().startsWith (prefix))
                    if (auto* texts = c["painted"].getArray())
                        for (const auto& text : *texts)
                            if (text["text"].toString().contains (fragment))
                                return text;

        return {};
    }

    bool paints (const juce::String& prefix, const juce::String& fragment) const
    {
        return !painted (prefix, fragment).isVoid();
    }

    juce::String state() const { return snapshot["sessionState"].toString(); }
};

/** One scenario of the real standalone app under Xvfb against its own localhub, in a private
    HOME, TMPDIR and keyring, with TZ pinned and a stand-in xdg-open that records the pages. */
class AppDriver
{
public:
    TempHome home;
    KeyringSession keyring;
    Localhub hub;
    VirtualDisplay display;
    const juce::File snapshotFile { home.home().getChildFile ("window.json") };
    const juce::File openedPages { home.home().getChildFile ("opened-pages.txt") };
    const juce::File screens;
    std::unique_ptr<StandaloneApp> app;

    explicit AppDriver (const juce::String& scenario)
        : screens (juce::File::getCurrentWorkingDirectory().getChildFile ("journey-screens").getChildFile (scenario))
    {
        screens.createDirectory();

        // Pages the app opens are recorded, never shown.
        const auto bin = home.home().getChildFile ("bin");
        bin.createDirectory();
        const auto stub = bin.getChildFile ("xdg-open");
        stub.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedPages.getFullPathName() + "'\n", false, false, "\n");
        stub.setExecutePermission (true);
    }

    bool ready() { return display.isRunning() && keyring.isRunning() && hub.isRunning(); }

    /** The settings of a user who has seen the tour and accepted the terms. */
    void settled()
    {
        const auto config = home.configDir().getChildFile ("Quavrel/config.json");
        config.getParentDirectory().createDirectory();
        config.replaceWithText (R"({ "onboardingSeen": true, "termsAccepted": true })");
    }

    /** A stored sign-in for the account, as a previous run leaves it. */
    bool storeToken (const juce::String& email)
    {
        const auto token = hub.tokenFor (email);
        return KeyringSession::storeRawToken (QV_KEYCHAIN_SERVICE, juce::MemoryBlock (token.toRawUTF8(), token.getNumBytesAsUTF8()));
    }

    bool launch()
    {
        auto env = home.environment();
        env.add ("QV_HUB_URL=" + hub.hubUrl());
        env.add ("QV_UI_SNAPSHOT=" + snapshotFile.getFullPathName());
        env.add ("DBUS_SESSION_BUS_ADDRESS=" + keyring.busAddress());
        env.add ("TZ=UTC");

        for (int i = env.size(); --i >= 0;)
            if (env[i].startsWith ("PATH="))
                env.remove (i);

        env.add ("PATH=" + home.home().getChildFile ("bin").getFullPathName() + ":/usr/bin:/bin");

        // On a loaded machine the X server now and then refuses a new client; the app then exits
        // at once, and is started again as a user would.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            snapshotFile.deleteFile();
            app = std::make_unique<StandaloneApp> (display, env);

            if (app->start() && app->waitForWindow() != 0)
                return waitFor ([] (const WindowView& w) { return w.snapshot.isObject(); }, 20000);
        }

        return false;
    }

    void quit()
    {
        if (app != nullptr)
        {
            EXPECT_TRUE (app->close());
            EXPECT_EQ (app->waitForExit (20000), 0) << app->output();
            app.reset();
        }
    }

    /** The latest snapshot; a read that falls between the writer's delete and rename is retried. */
    WindowView view() const
    {
        for (int attempt = 0;; ++attempt)
        {
            auto snapshot = juce::JSON::parse (snapshotFile);

            if (snapshot.isObject() || attempt >= 20)
                return { snapshot };

            juce::Thread::sleep (10);
        }
    }

    bool waitFor (const std::function<bool (const WindowView&)>& condition, int timeoutMs = 30000) const
    {
        return pumpUntil ([&] { return condition (view()); }, timeoutMs);
    }

    /** Clicks the middle of a component of the snapshot; false when it does not show. */
    bool clickOn (const juce::var& component) const
    {
        if (component.isVoid())
            return false;

        return clickAt ({ (int) component["x"] + (int) component["w"] / 2, (int) component["y"] + (int) component["h"] / 2 });
    }

    bool click (const juce::String& prefix, const juce::String& text = {}) const { return clickOn (view().named (prefix, text)); }

    /** Clicks until the window shows the effect: a click that lands before the pointer's move has
        reached the component is not taken by a JUCE button, as with a real hand that is too quick. */
    bool clickUntil (const std::function<juce::var (const WindowView&)>& target,
                     const std::function<bool (const WindowView&)>& effect, int timeoutMs = 30000,
                     int retryAfterMs = 3000) const
    {
        return clickAgainUntil ([&] { return clickOn (target (view())); }, effect, timeoutMs, retryAfterMs);
    }

    /** How many mouse presses the app has taken in, by its snapshot. */
    int pressesSeen() const { return (int) view().snapshot["pressesSeen"]; }

    /** Clicks until the window shows the effect. A click the app took in is not made again until
        the whole timeout has passed, for on a loaded machine its effect can be seconds late and a
        second click would then act twice (or close what the first one opened). */
    bool clickAgainUntil (const std::function<bool()>& clickOnce, const std::function<bool (const WindowView&)>& effect,
                          int timeoutMs, int retryAfterMs) const
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto pressesBefore = pressesSeen();

            if (! clickOnce())
                return false;

            if (waitFor (effect, attempt < 2 ? retryAfterMs : timeoutMs))
                return true;

            if (pressesSeen() > pressesBefore && waitFor (effect, timeoutMs))
                return true;
        }

        return false;
    }

    /** Clicks a point of the editor, in the editor's own coordinates. */
    bool clickAt (juce::Point<int> editorPoint) const
    {
        const auto snap = view().snapshot;
        return display.click ({ (int) snap["screenX"] + editorPoint.x, (int) snap["screenY"] + editorPoint.y });
    }

    /** Presses the left button on a component of the snapshot and drags the pointer sideways. */
    bool dragFrom (const juce::var& component, int distance) const
    {
        if (component.isVoid())
            return false;

        const auto snap = view().snapshot;
        const auto x = (int) snap["screenX"] + (int) component["x"] + (int) component["w"] / 2;
        const auto y = (int) snap["screenY"] + (int) component["y"] + (int) component["h"] / 2;
        return dragPointer ({x, y}, {-distance, 0});
    }

    /** Drags the window's resize corner by that much, as a person resizes the window. */
    bool dragResizeCorner (juce::Point<int> by) const
    {
        const auto snap = view().snapshot;
        return dragPointer (
            {(int) snap["screenX"] + (int) snap["width"] - 4, (int) snap["screenY"] + (int) snap["height"] - 4}, by);
    }

    /** Presses the left button at a point of the screen and moves the pointer by that much, in two steps. */
    bool dragPointer (juce::Point<int> from, juce::Point<int> by) const
    {
        juce::StringArray arguments{"/usr/bin/xdotool",    "mousemove", juce::String (from.x),
                                    juce::String (from.y), "sleep",     "0.05",
                                    "mousedown",           "1"};

        for (const auto point : {from + by / 2, from + by})
            arguments.addArray ({"sleep", "0.2", "mousemove", juce::String (point.x), juce::String (point.y)});

        arguments.addArray ({"sleep", "0.3", "mouseup", "1"});

        ChildProcess tool;
        const auto log = juce::File::createTempFile (".xdotool.log");
        const auto ok = tool.start (arguments, {"PATH=/usr/bin:/bin", "DISPLAY=" + display.name()}, log) &&
                        tool.waitForExit (10000) == 0;
        log.deleteFile();
        return ok;
    }

    bool type (const juce::String& text) const { return display.type (text); }
    bool key (const juce::String& name) const { return display.type (name, true); }

    /** Clicks a point of the editor until the window shows the effect, as clickUntil does. */
    bool clickAtUntil (const std::function<juce::Point<int> (const WindowView&)>& target,
                       const std::function<bool (const WindowView&)>& effect, int timeoutMs = 30000) const
    {
        return clickAgainUntil ([&] { return clickAt (target (view())); }, effect, timeoutMs, 3000);
    }

    /** The top-level window of that title once its bounds have stopped changing (JUCE lays a dialog
        out after mapping it, and a click made at once can miss its field), or 0. */
    unsigned long settledWindow (const juce::String& title, int timeoutMs = 15000) const
    {
        unsigned long window = 0;
        juce::Rectangle<int> last;
        int steadyReads = 0;

        pumpUntil ([&] {
            window = display.findWindow (title);
            const auto box = window != 0 ? display.windowBounds (window) : juce::Rectangle<int>();
            steadyReads = (window != 0 && ! box.isEmpty() && box == last) ? steadyReads + 1 : 0;
            last = box;

            if (steadyReads < 3)
                juce::Thread::sleep (50);

            return steadyReads >= 3;
        }, timeoutMs);

        return steadyReads >= 3 ? window : 0;
    }

    /** Confirms JUCE's own file dialog of that title with a typed path: the first Return takes the
        path into the name field, the second confirms it. A click or key lost on a loaded machine
        leaves the dialog open, and the whole entry is made again. */
    bool saveThroughDialog (const juce::String& title, const juce::File& path) const
    {
        const auto closed = [&] { return display.findWindow (title) == 0; };

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto dialog = settledWindow (title);

            if (dialog == 0)
                return attempt > 0 && closed();

            // Keys go where X's focus is. Without a window manager the dialog may not hold it yet;
            // JUCE then gives it, as the focus arrives, to the dialog's first control, even when a
            // click on the name field came before. So the dialog gets the focus first (a click on
            // its title), and only then is the name field clicked.
            const auto box = display.windowBounds (dialog);
            const auto focused = [&] { return display.hasKeyboardFocus (dialog); };

            if (! focused())
                display.click ({ box.getCentreX() + attempt, box.getY() + 12 });

            if (! pumpUntil (focused, 5000))
                continue;

            // The name field is clicked twice, apart enough not to make a double click: a focus
            // change the app still had queued can take the first click's focus away.
            for (int click = 0; click < 2; ++click)
            {
                pumpFor (700);
                display.click ({ box.getCentreX() + 10 + attempt + click * 20, box.getBottom() - 63 }); // the name field
            }

            pumpFor (200);
            key ("ctrl+a");
            type (path.getFullPathName());
            key ("Return");
            pumpFor (500);

            if (closed())
                return true;

            key ("Return");

            if (pumpUntil (closed, 4000))
                return true;
        }

        return false;
    }

    bool cancelDialog (const juce::String& title) const
    {
        const auto dialog = settledWindow (title);

        if (dialog == 0)
            return false;

        // An Escape sent before the dialog holds X's focus would go to the main window.
        pumpUntil ([&] { return display.hasKeyboardFocus (dialog); }, 5000);
        pumpFor (300);

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            key ("Escape");

            if (pumpUntil ([&] { return display.findWindow (title) == 0; }, 3000))
                return true;
        }

        return false;
    }

    void keep (const juce::String& name) const
    {
        pumpFor (400); // the last repaint reaches the screen
        display.screenshot (screens.getChildFile (name + ".png"));
    }

    juce::StringArray pages() const
    {
        juce::StringArray lines;
        lines.addLines (openedPages.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Journal entries whose path ends with the text. */
    int requestsTo (const juce::String& pathEnd) const
    {
        int count = 0;
        const auto journal = hub.journal();

        if (const auto* entries = journal.getArray())
            for (const auto& entry : *entries)
                count += entry["path"].toString().endsWith (pathEnd) ? 1 : 0;

        return count;
    }

};
} // namespace qvtest
