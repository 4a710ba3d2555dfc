#include "app/KorvantixApplication.h"
#include "platform/QuitSignals.h"

// The program's entry: the framework creates the one application object,
// runs its start-up, the message loop and its shutdown. Made as the
// program's own, the object keeps the single-instance rule.
namespace
{
    juce::JUCEApplicationBase* createProgram()
    {
        return new KorvantixApplication (KorvantixApplication::Start::program);
    }
}

int main (int argc, char* argv[])
{
    ignoreBrokenPipeSignals();
    juce::JUCEApplicationBase::createInstance = &createProgram;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
