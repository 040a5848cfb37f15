#include "tests/support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <set>

namespace
{
// The binary sits in <bundle>.vst3/Contents/x86_64-linux.
juce::File vst3Bundle() { return juce::File (QV_VST3_BINARY_DIR).getParentDirectory().getParentDirectory(); }

// Each module runs JUCE's plug-in message thread, whose message manager lives as long as the module
// (hosts keep modules loaded). Unloaded at the end of a test, the module would leave it behind
// unreferenced, and the leak checker would report it; so ours stay mapped, as in a host.
void keepMapped (const char* binary) { dlopen (binary, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); }

/** A plug-in destroyed while its SoundFont still loads lets the loader finish alone. The leak
    checker that runs at exit crashes on a live thread with dynamic TLS in a loaded module (a known
    fault of the sanitizer runtime, not of the code it checks), so the binary waits for loaders of
    its modules to end before exiting. */
class LoadersEndBeforeExit : public ::testing::Environment
{
public:
    void TearDown() override
    {
        for (int waited = 0; waited < 60000 && qvtest::countThreadsNamed ("QV SoundFont Loader") > 0; waited += 50)
            juce::Thread::sleep (50);
    }
};

[[maybe_unused]] const auto* const loadersEndBeforeExit =
    ::testing::AddGlobalTestEnvironment (new LoadersEndBeforeExit());

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle().getFullPathName());

    if (found.isEmpty())
        return {};

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    keepMapped (QV_VST3_BINARY);
    return plugin;
}

// Ours is found by its URI: the format also reads the system's LV2 folders, where other
// plug-ins may be installed.
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (juce::LV2PluginFormat& format)
{
    const auto builtBundles = juce::File (QV_LV2_BUNDLE_DIR).getParentDirectory().getFullPathName();
    format.searchPathsForPlugins (juce::FileSearchPath (builtBundles), true, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, QV_LV2_URI);

    if (found.isEmpty())
        return {};

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    keepMapped (QV_LV2_BINARY);
    return plugin;
}

void processOneBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f); // audio passes through
}

void expectOurProcessor (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Corvane Transcription Plugin");
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);

    plugin.prepareToPlay (48000.0, 512);
    processOneBlock (plugin);
    plugin.releaseResources();

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
}

juce::String runCommand (const juce::StringArray& command, int& exitCode)
{
    juce::ChildProcess process;

    if (!process.start (command))
    {
        exitCode = -1;
        return "could not start " + command.joinIntoString (" ");
    }

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    exitCode = (int) process.getExitCode();
    return output;
}

std::set<juce::String> exportedSymbols (const juce::String& binary)
{
    int exitCode = 0;
    const auto listing = runCommand ({"nm", "-D", "--defined-only", binary}, exitCode);
    EXPECT_EQ (exitCode, 0) << listing;

    std::set<juce::String> symbols;

    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        // "<address> <type> <name>"; the type 'u' marks a GNU-unique symbol, bound process-wide.
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() == 3)
            symbols.insert (fields[1] == "u" ? "unique:" + fields[2] : fields[2]);
    }

    return symbols;
}

// Relative path -> size of every file under a folder.
std::map<juce::String, juce::int64> filesUnder (const juce::File& folder)
{
    std::map<juce::String, juce::int64> files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files[entry.getFile().getRelativePathFrom (folder)] = entry.getFileSize();

    return files;
}

juce::String install (const juce::StringArray& extraArguments)
{
    juce::StringArray command{QV_CMAKE_COMMAND, "--install", QV_BUILD_DIR};
    command.addArray (extraArguments);
    int exitCode = 0;
    const auto output = runCommand (command, exitCode);
    return exitCode == 0 ? juce::String() : output;
}
} // namespace

TEST (PluginFormats, Vst3BundleLoadsItsProcessor)
{
    qvtest::TempHome home;
    juce::VST3PluginFormat format;
    ASSERT_TRUE (vst3Bundle().getFileName().endsWith (".vst3")) << vst3Bundle().getFullPathName();
    auto plugin = loadVst3 (format);
    ASSERT_NE (plugin, nullptr) << vst3Bundle().getFullPathName();
    expectOurProcessor (*plugin);
}

TEST (PluginFormats, Lv2BundleLoadsItsProcessor)
{
    qvtest::TempHome home;
    ASSERT_TRUE (juce::File (QV_LV2_BUNDLE_DIR).isDirectory()) << QV_LV2_BUNDLE_DIR;
    juce::LV2PluginFormat format;
    auto plugin = loadLv2 (format);
    ASSERT_NE (plugin, nullptr) << QV_LV2_URI;
    expectOurProcessor (*plugin);
}

// A host that holds the VST3 and the LV2 at once (two tracks, or one session after another) maps
// both modules into one process; each must keep its own copy of every static.
TEST (PluginFormats, BothFormatsLiveSideBySideInOneProcess)
{
    qvtest::TempHome home;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    for (const auto vst3First : {true, false})
    {
        SCOPED_TRACE (vst3First ? "VST3 destroyed first" : "LV2 destroyed first");
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> vst3Plugins, lv2Plugins;

        for (int i = 0; i < 2; ++i)
        {
            vst3Plugins.push_back (loadVst3 (vst3));
            lv2Plugins.push_back (loadLv2 (lv2));
            ASSERT_NE (vst3Plugins.back(), nullptr);
            ASSERT_NE (lv2Plugins.back(), nullptr);
        }

        for (auto* plugins : {&vst3Plugins, &lv2Plugins})
        {
            for (auto& plugin : *plugins)
            {
                plugin->prepareToPlay (48000.0, 512);
                processOneBlock (*plugin);
            }
        }

        for (auto* plugins :
             vst3First ? std::vector{&vst3Plugins, &lv2Plugins} : std::vector{&lv2Plugins, &vst3Plugins})
        {
            for (auto& plugin : *plugins)
                plugin->releaseResources();

            plugins->clear();
        }
    }
}

TEST (PluginFormats, ModulesExportOnlyTheirEntryPoints)
{
    const std::set<juce::String> vst3EntryPoints{"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    const std::set<juce::String> lv2EntryPoints{"lv2_descriptor", "lv2ui_descriptor"};
    EXPECT_EQ (exportedSymbols (QV_VST3_BINARY), vst3EntryPoints);
    EXPECT_EQ (exportedSymbols (QV_LV2_BINARY), lv2EntryPoints);
}

TEST (PluginFormats, Lv2ManifestNamesTheMakersAddresses)
{
    // Empty addresses are written as "<>", which hosts read as the bundle's own file.
    const auto description = juce::File (QV_LV2_BUNDLE_DIR).getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (description.contains ("doap:maintainer")) << description;
    EXPECT_TRUE (description.contains ("foaf:mbox <mailto:" QV_MAKER_EMAIL ">")) << description;
    EXPECT_TRUE (description.contains ("foaf:homepage <" QV_WEBSITE_URL ">")) << description;
    EXPECT_FALSE (description.contains ("<>")) << description;
}

TEST (PluginFormats, InstallPutsBothBundlesWhereHostsLook)
{
    qvtest::TempHome home;
    const auto builtVst3 = vst3Bundle();
    const juce::File builtLv2 (QV_LV2_BUNDLE_DIR);

    // Per user by default, in the folders each format's hosts search first.
    const auto userVst3 = home.home().getChildFile (".vst3").getChildFile (builtVst3.getFileName());
    const auto userLv2 = home.home().getChildFile (".lv2").getChildFile (builtLv2.getFileName());
    ASSERT_TRUE (userVst3.getParentDirectory().createDirectory());
    ASSERT_TRUE (userVst3.createDirectory());
    const auto staleFile = userVst3.getChildFile ("Contents/left-by-an-older-version");
    ASSERT_TRUE (staleFile.create());

    ASSERT_EQ (install ({}), juce::String());
    EXPECT_EQ (filesUnder (userVst3), filesUnder (builtVst3));
    EXPECT_EQ (filesUnder (userLv2), filesUnder (builtLv2));
    EXPECT_FALSE (staleFile.exists());

    juce::VST3PluginFormat vst3;
    const auto vst3Found = vst3.searchPathsForPlugins (vst3.getDefaultLocationsToSearch(), true, false);
    EXPECT_TRUE (vst3Found.contains (userVst3.getFullPathName())) << vst3Found.joinIntoString ("\n");

    {
        qvtest::ScopedEnv lv2Path ("LV2_PATH", std::nullopt);
        juce::LV2PluginFormat lv2;
        const auto lv2Found = lv2.searchPathsForPlugins (lv2.getDefaultLocationsToSearch(), true, false);
        EXPECT_TRUE (lv2Found.contains (QV_LV2_URI)) << lv2Found.joinIntoString ("\n");
    }

    // Every installed file is recorded, for packagers and uninstallers.
    const auto recorded = [] (const juce::File& folder)
    {
        std::map<juce::String, juce::int64> files;
        const auto manifest = juce::File (QV_BUILD_DIR).getChildFile ("install_manifest.txt").loadFileAsString();

        for (const auto& line : juce::StringArray::fromLines (manifest))
            if (const juce::File file (line); line.isNotEmpty() && file.isAChildOf (folder))
                files[file.getRelativePathFrom (folder)] = file.getSize();

        return files;
    };
    EXPECT_EQ (recorded (userVst3), filesUnder (builtVst3));
    EXPECT_EQ (recorded (userLv2), filesUnder (builtLv2));

    // With a prefix, for every user of the machine, even when it is the one CMake would pick.
    ASSERT_TRUE (userVst3.deleteRecursively() && userLv2.deleteRecursively());
    const auto staging = home.home().getChildFile ("staging");
    {
        qvtest::ScopedEnv destdir ("DESTDIR", staging.getFullPathName());
        ASSERT_EQ (install ({"--prefix", "/usr/local"}), juce::String());
    }
    const auto prefix = staging.getChildFile ("usr/local");
    EXPECT_EQ (filesUnder (prefix.getChildFile ("lib/vst3").getChildFile (builtVst3.getFileName())),
               filesUnder (builtVst3));
    EXPECT_EQ (filesUnder (prefix.getChildFile ("lib/lv2").getChildFile (builtLv2.getFileName())),
               filesUnder (builtLv2));
    EXPECT_FALSE (userVst3.exists());
    EXPECT_FALSE (userLv2.exists());
}

TEST (PluginFormats, AFirstConfigureThatFailsKeepsThePerUserInstall)
{
    // The README's first run: the fonts are not fetched yet, so the first configure stops, and
    // the next one, once they are, must not have taken CMake's /usr/local for a chosen prefix.
    qvtest::TempHome home;
    const auto build = home.tempDir().getChildFile ("build");
    const auto noFonts = home.tempDir().getChildFile ("no-fonts");
    ASSERT_TRUE (noFonts.createDirectory());

    const auto configure = [&] (const juce::File& fonts, int& exitCode)
    {
        return runCommand ({QV_CMAKE_COMMAND, "-S", QV_SOURCE_DIR, "-B", build.getFullPathName(),
                            "-DQV_BUILD_TESTS=OFF", "-DQV_FONT_DIR=" + fonts.getFullPathName()},
                           exitCode);
    };

    int exitCode = 0;
    const auto failed = configure (noFonts, exitCode);
    ASSERT_NE (exitCode, 0) << failed;
    ASSERT_TRUE (failed.contains ("is missing")) << failed;

    const auto succeeded = configure (juce::File (QV_FONT_DIR), exitCode);
    ASSERT_EQ (exitCode, 0) << succeeded;

    const auto cache = juce::StringArray::fromLines (build.getChildFile ("CMakeCache.txt").loadFileAsString());
    EXPECT_TRUE (cache.contains ("CMAKE_INSTALL_PREFIX:STRING=~")) << cache.joinIntoString ("\n");
}
