#include "ui/DialogComponent.h"

DialogComponent::DialogComponent()
{
    setName ("dialogComponent");
    addAndMakeVisible (componentsView);
    startTimer (100);
}

DialogComponent::~DialogComponent()
{
    stopTimer();
}

void DialogComponent::processEvents (bool)
{
}

void DialogComponent::timerCallback()
{
    processEvents (false);
}
