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
    auto plugin = loadFirstPlugin (format, QV_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr) << QV_VST3_BUNDLE;
    expectOurProcessor (*plugin);
}

TEST (PluginFormats, Lv2BundleLoadsItsProcessor)
{
    qvtest::TempHome home;
    juce::LV2PluginFormat format;
    const auto bundle = juce::File (QV_LV2_BUNDLE).getChildFile ("Corvane Transcription Plugin.lv2");
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    // LV2 hosts find plug-ins through LV2_PATH.
    qvtest::ScopedEnv lv2Path ("LV2_PATH", bundle.getParentDirectory().getFullPathName());
    juce::OwnedArray<juce::PluginDescription> found;

    for (const auto& id : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false))
        format.findAllTypesForFile (found, id);

    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    expectOurProcessor (*plugin);
}
