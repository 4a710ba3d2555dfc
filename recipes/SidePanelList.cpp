#include "recipes/SidePanelList.h"

#include "ui/TNLookAndFeel.h"

SidePanelList::SidePanelList()
{
    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
    {
        regularFont = lookAndFeel->regularFont.withHeight (18.0f);
        boldFont = lookAndFeel->boldFont.withHeight (18.0f);
        labelFont = lookAndFeel->labelFont.withHeight (18.0f);
    }
}

SidePanelList::~SidePanelList() = default;

void SidePanelList::getInstallerRegistry (juce::StringArray& files, juce::StringArray& tools, juce::StringArray& titles)
{
    files = installerFiles;
    tools = installerTools;
    titles = installerTitles;
}

void SidePanelList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}
