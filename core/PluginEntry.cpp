/*
 * Hands JUCE's plug-in wrapper a new processor, which the wrapper owns.
 */
#include "core/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuavrelProcessor();
}
