#include "plugin/PluginProcessor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
   #if JucePlugin_Build_Standalone
    // The standalone wrapper mutes its input by default against feedback, which would leave the
    // capture with silence. The processor never passes its input to the output there, so the
    // input can be heard by the capture safely. The window exists only after this returns.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        juce::MessageManager::callAsync ([]
        {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->getMuteInputValue().setValue (false);
        });
   #endif

    return new QuavrelProcessor();
}
