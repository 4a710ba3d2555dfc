#include <juce_gui_basics/juce_gui_basics.h>

// The program's entry. The application object is not built yet: until it is,
// the program shows its empty main window and quits when it is closed.

namespace
{
    class EmptyWindow final : public juce::DocumentWindow
    {
    public:
        EmptyWindow()
            : juce::DocumentWindow ("korvantix.app", juce::Colours::white, juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, true);
            centreWithSize (650, 550);
            setVisible (true);
        }

        void closeButtonPressed() override   { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    class PlaceholderApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override      { return "korvantix.app"; }
        const juce::String getApplicationVersion() override   { return KORVANTIX_VERSION_TEXT; }
        bool moreThanOneInstanceAllowed() override            { return true; }

        void initialise (const juce::String&) override        { window = std::make_unique<EmptyWindow>(); }
        void shutdown() override                              { window.reset(); }

    private:
        std::unique_ptr<EmptyWindow> window;
    };
}

START_JUCE_APPLICATION (PlaceholderApplication)
