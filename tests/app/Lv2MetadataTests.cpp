/*
 * Searches the built LV2 bundle's Turtle files as plain text, without loading the plug-in, for
 * what they must and must not declare.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
juce::String bundleText (const char* fileName)
{
    return juce::File (QV_LV2_BUNDLE_DIR).getChildFile (fileName).loadFileAsString();
}
} // namespace

TEST (Lv2Metadata, OffersNoPresetForItsOneUnnamedProgram)
{
    // An unreadable file loads as an empty string, so the plug-in declaration is asserted first;
    // otherwise the two negative checks would pass on nothing.
    const auto manifest = bundleText ("manifest.ttl");
    ASSERT_TRUE (manifest.contains ("a lv2:Plugin")) << manifest;

    EXPECT_FALSE (manifest.contains ("a pset:Preset")) << manifest;
    EXPECT_FALSE (manifest.contains ("rdfs:label \"\"")) << manifest;
}

TEST (Lv2Metadata, DeclaresTheWindowResizableOnly)
{
    const auto ui = bundleText ("ui.ttl");
    const auto optional =
        ui.fromFirstOccurrenceOf ("lv2:optionalFeature", false, false).upToFirstOccurrenceOf (";", false, false);

    EXPECT_TRUE (optional.contains ("ui:resize")) << ui;
    EXPECT_FALSE (ui.contains ("noUserResize")) << ui;
}
