#include "recipes/NucleusFlavourVix.h"

#include "ui/TNLookAndFeel.h"

NucleusFlavourVix::NucleusFlavourVix()
{
    setName ("nucleusFlavourVix");
    setComponentID ("nucleusFlavourVix");

    if (auto* lookAndFeel = TNLookAndFeel::getDefault())
    {
        regularFont = lookAndFeel->regularFont.withHeight (18.0f);
        boldFont = lookAndFeel->boldFont.withHeight (18.0f);
        labelFont = lookAndFeel->labelFont.withHeight (18.0f);
    }
}

NucleusFlavourVix::~NucleusFlavourVix() = default;

void NucleusFlavourVix::setRecipeTexts (juce::String newChef, juce::String newTitle,
                                        juce::String newDescription, juce::String newInstructions)
{
    chef = newChef;
    title = newTitle;
    description = newDescription;
    instructions = newInstructions;
    resized();
}

juce::String NucleusFlavourVix::getHintText() const
{
    if (instructions.isNotEmpty())
        return instructions;

    if (description.isNotEmpty())
        return description;

    return "Select a recipe from the top-left cookbook menu";
}

void NucleusFlavourVix::resized()
{
    repaint();
}

void NucleusFlavourVix::paint (juce::Graphics& g)
{
    if (! showHint)
        return;

    auto* lookAndFeel = TNLookAndFeel::getDefault();
    const auto colour = [lookAndFeel] (int index) { return lookAndFeel != nullptr ? lookAndFeel->getPaletteColour (index) : juce::Colour(); };

    const auto card = getLocalBounds().reduced (40, 30).withSizeKeepingCentre (juce::jmin (getWidth() - 80, 420),
                                                                               juce::jmin (getHeight() - 60, 140));

    if (card.isEmpty())
        return;

    g.setColour (colour (TNLookAndFeel::panel));
    g.fillRoundedRectangle (card.toFloat(), 6.0f);

    g.setColour (colour (TNLookAndFeel::text));
    g.setFont (labelFont);
    g.drawFittedText (getHintText(), card.reduced (16, 10), juce::Justification::centred, 5, 1.0f);
}
