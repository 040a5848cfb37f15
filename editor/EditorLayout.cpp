// Layout: every child's bounds from the window size and the children's visibility.
#include "editor/QuavrelEditor.h"

#include "plugin/PluginProcessor.h"

void QuavrelEditor::resized()
{
}

void QuavrelEditor::fitWindowToContent()
{
}
