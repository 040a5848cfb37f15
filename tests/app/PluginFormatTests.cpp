#include "tests/support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadFirstPlugin (juce::AudioPluginFormat& format, const juce::String& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);

    if (found.isEmpty())
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

void expectOurProcessor (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Corvane Transcription Plugin");
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);

    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.5f); // audio passes through
    plugin.releaseResources();

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
}
} // namespace

TEST (PluginFormats, Vst3BundleLoadsItsProcessor)
{
    qvtest::TempHome home;
    juce::VST3PluginFormat format;
    // The binary sits in <bundle>.vst3/Contents/x86_64-linux.
    const auto bundle = juce::File (QV_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    ASSERT_TRUE (bundle.getFileName().endsWith (".vst3")) << bundle.getFullPathName();
    auto plugin = loadFirstPlugin (format, bundle.getFullPathName());
    ASSERT_NE (plugin, nullptr) << bundle.getFullPathName();
    expectOurProcessor (*plugin);
}

TEST (PluginFormats, Lv2BundleLoadsItsProcessor)
{
    qvtest::TempHome home;
    const juce::File bundle (QV_LV2_BUNDLE_DIR);
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    // LV2 hosts find plug-ins through LV2_PATH, read when the format is made.
    qvtest::ScopedEnv lv2Path ("LV2_PATH", bundle.getParentDirectory().getFullPathName());
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    for (const auto& id : format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
        format.findAllTypesForFile (found, id);

    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    expectOurProcessor (*plugin);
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
