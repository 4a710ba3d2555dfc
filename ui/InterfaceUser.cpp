#include "ui/InterfaceUser.h"

InterfaceUser::InterfaceUser()
{
    addChildComponent (dialogView);
    setSize (600, 400);
    startTimer (100);
}

InterfaceUser::~InterfaceUser()
{
    stopTimer();
}

void InterfaceUser::addApplicationListener (AppListener* listener)
{
    appListeners.add (listener);
    dialogView.appListeners.add (listener);
}

void InterfaceUser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void InterfaceUser::resized()
{
    dialogView.setBounds (getLocalBounds());
}

void InterfaceUser::timerCallback()
{
}
