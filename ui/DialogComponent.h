#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppListener.h"
#include "app/ListenerArray.h"
#include "script/CoreJSListener.h"
#include "ui/DialogComponentListener.h"
#include "ui/PressGate.h"
#include "ui/ThreadVisibleTimer.h"

#include <atomic>
#include <functional>
#include <optional>

/** The dialog view inside the main view: dialogs that recipes describe in
    JSON and the file choosers they ask for.

    Threads: script jobs call the DialogComponentListener operations on the
    job pool's worker and wait; the view's 100 ms timer answers them on the
    message thread, and a waiting worker gives up once the timer has stopped
    (its running flag is atomic). Requests that come on the message thread
    itself (from a script callback the view is running) never wait: a dialog
    call updates the open dialog (its title and message play no part), the
    script host's abort alert ends it, and anything else (a prompt, a chooser,
    a dialog call while none is open) is answered at once as unanswered and
    logged. closeDialog may come from any thread. Everything
    else, the element listeners, the builder and the result, is message
    thread only; scriptListeners and appListeners are changed there only.

    The work is split by job: DialogComponent.cpp (the frame, the request
    protocol, the step), DialogBuilder.cpp (descriptions and element types),
    DialogEvents.cpp (events and the result), DialogMessages.cpp (message
    forms and the choosers).
*/
class DialogComponent : public juce::Component,
                        public DialogComponentListener,
                        public ThreadVisibleTimer,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener,
                        public juce::Slider::Listener,
                        public juce::FilenameComponentListener,
                        public juce::TextEditor::Listener
{
public:
    DialogComponent();
    ~DialogComponent() override;

    //==============================================================================
    // DialogComponentListener
    void showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                     const juce::var& form, const juce::String& callbackName, juce::var& result) override;
    void openFileDialog (const juce::String& title, const juce::String& startFolder,
                         const juce::String& extensions, juce::String& result) override;
    void saveFileDialog (const juce::String& title, const juce::String& startFolder,
                         const juce::String& extensions, juce::String& result) override;
    void openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String& result) override;
    void openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                 const juce::String& extensions, juce::var& result) override;
    void closeDialog() override;
    void showTwoButtonLayout (const juce::String& text, const juce::String& button1, const juce::String& button2) override;

    //==============================================================================
    /** Queues an element event for the next step; false (and nothing stored)
        when 49 are already waiting. Message thread. */
    bool pushEvent (const juce::var& event);

    /** One step of the open dialog: close it when asked (or forced), else
        deliver its timer event and queued events. With force an open chooser
        is dismissed as cancelled too. Message thread. */
    void processEvents (bool forceClose);

    /** One step's share of the keyboard: notes which element of the open
        dialog has it, and gives it to the element a new dialog chose while
        that first take is pending and the window has the input focus.
        Message thread. */
    void takePendingFocus();

    /** Called by the window when it has just taken the keyboard focus itself:
        JUCE does that whenever the X focus arrives (also after the program's
        own request for it, once the server reports it) and the element that
        had it before is not the one it remembers. With a dialog open the
        keyboard goes back to its element at once, because the keys that come
        right behind the focus are handled before the view's next step and
        would be lost on the window. Message thread. */
    void windowTookKeyboardFocus();

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The whole path of one description at once, for the fuzz target: the
        message form, a new dialog built from it, an update with the same form,
        the close; returns the result. Only while no dialog is open. Message
        thread. */
    juce::var buildAndCloseForTesting (const juce::var& form, const juce::String& title, const juce::String& message);

    /** The result object of the dialog's elements as they are now. */
    juce::var buildDialogResult() const;

    /** The component that holds a dialog's elements; the main view places
        the dialog view by its size. */
    juce::Component& getComponentsView() noexcept     { return *componentsView; }

    /** Return answers with the okay button (marked "is_okay"), Escape with the
        cancel button ("is_cancel"); a dialog of one button answers both with
        it. Only a button with "returns" answers, and only while the keyboard
        is not in a field that takes typing (there the keys are the field's
        events and nothing else). Other keys, and these where no button
        answers, go to the window. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Judges each key and each button click of an open dialog: one the user
        made before the dialog was built (a Return typed while the run still
        worked, handled late) never answers it. Tests give it a fake clock. */
    PressGate openingGate { 0 };

    bool isDialogActive() const noexcept                { return dialogActive.load(); }
    /** True while a worker waits on a dialog or chooser it asked for (any thread). */
    bool isRequestWaiting() const noexcept              { return ! requestDone.load(); }
    bool isChooserOpen() const noexcept                 { return activeChooser != nullptr || chooserPending; }

    /** The application and anyone else the view calls back. */
    ListenerArray<AppListener> appListeners;

    /** The running job's way back into its script, for dialog events. The
        job that opened the dialog keeps its events even when a later job
        replaces this entry while the dialog is open. */
    ListenerArray<CoreJSListener> scriptListeners;

    //==============================================================================
    /** What a chooser step asks for. */
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
    };

    /** Shows a chooser and calls done with the chosen items (empty when
        cancelled) on the message thread. The view's own launches JUCE's file
        chooser asynchronously and keeps it; tests put a seam here. */
    using ChooserLauncher = std::function<void (const ChooserRequest&, std::function<void (juce::Array<juce::File>)> done)>;
    ChooserLauncher chooserLauncher;

    /** The start folder a request's text stands for: the home folder when the
        text is empty, "undefined" or not absolute after recipePathText. */
    static juce::File chooserStartFolder (const juce::String& startFolder);

    /** Whether a file name matches one of the chooser patterns ("*.wav;*.mp3",
        "," also separates), ignoring case; blank patterns match everything. */
    static bool patternsMatch (const juce::String& patterns, const juce::String& fileName);

    /** The description a blocking request's title, message and form make. */
    static juce::var messageToDialogJson (const juce::var& form, const juce::String& title, const juce::String& message);

    /** The text with control and bidirectional characters made visible (line
        breaks kept), as the permission prompt shows its question. */
    static juce::String withControlsVisible (const juce::String& text);

    /** An event object as script code: a flat object literal whose texts are
        escaped literals, so that any character arrives intact. */
    static juce::String eventToScriptText (const juce::var& event);

    /** The pop-up menu of a button's "menu" object. Item IDs are the
        program's own (1, 2, …); values[id - 1] is the value the script gave. */
    static juce::PopupMenu makeButtonMenu (const juce::var& menu, juce::Array<int>& values);

    /** Limits on what one description may ask for. */
    static constexpr int maxElements = 1000;
    static constexpr int maxItems = 10000;
    static constexpr int maxDialogItems = 20000;     // in all the combo boxes of one dialog
    static constexpr int maxMenuEntries = 1000;
    static constexpr int maxCoordinate = 100000;

    /** The value of the left and top layout extents while nothing has been laid out. */
    static constexpr int layoutReset = 2147483647;

private:
    class CustomViewport : public juce::Viewport {};
    class ComponentsView : public juce::Component {};

    /** Swallows a key that an element of the dialog would act on itself (a
        focused button clicks on Return) when it was made before the dialog. */
    struct EarlyKeys : juce::KeyListener
    {
        explicit EarlyKeys (const PressGate& g) : gate (g) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override   { return ! gate.admitsPressBeingHandled(); }
        const PressGate& gate;
    };

    //==============================================================================
    // Frame and protocol (DialogComponent.cpp)
    bool waitForAnswer (int pollMs, bool closeOnStop = false);
    void closeOpenDialog();
    void deliver (const juce::String& eventText);
    void logLine (const juce::String& text);
    bool onMessageThread() const;
    void giveFocusToElement();

    // Builder (DialogBuilder.cpp)
    void buildDialogFromJson (bool update);
    void clearElements();
    juce::Component* findExisting (const juce::String& name, juce::String& type) const;
    void buildButton (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                      juce::TextButton* existing, juce::TextButton*& okay, juce::TextButton*& cancel);
    void buildToggleBox (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds, juce::ToggleButton* existing);
    void buildLabel (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds, juce::Label* existing);
    void buildComboBox (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds, juce::ComboBox* existing);
    void buildSlider (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                      juce::Slider* existing, bool update);
    void buildTextEditor (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds, juce::TextEditor* existing);
    void buildFileSelect (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds, juce::FilenameComponent* existing);
    void applyShared (juce::Component& component, const juce::var& element, const juce::Rectangle<int>* bounds);

    // A field's text as the recipe gets it: the recipe's own where the field
    // shows it bounded and the user has not changed what it shows.
    static juce::String fieldText (const juce::TextEditor& editor);
    static constexpr const char* heldTextProperty = "korvantixHeldText";
    static constexpr const char* shownTextProperty = "korvantixShownText";
    static constexpr int longestEditorWord = 65535;

    // Events (DialogEvents.cpp)
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void filenameComponentChanged (juce::FilenameComponent*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override {}
    bool answerByKey (bool okay);
    int showButtonMenu (juce::Button& button, const juce::var& menu);

    // Choosers (DialogMessages.cpp)
    void runChooser (int flags, const juce::String& patterns);
    void chooserFinished (juce::Array<juce::File> chosen);
    void launchOwnChooser (const ChooserRequest&, std::function<void (juce::Array<juce::File>)> done);
    bool requestChooser (const juce::String& title, const juce::String& startFolder, const juce::String& extensions,
                         std::atomic<bool>& flag, const char* what);

    //==============================================================================
    std::atomic<bool> closeRequested { false };
    std::atomic<bool> dialogActive { false };
    juce::String dialogTitle, dialogMessage, dialogIcon;
    juce::var dialogDescription;
    juce::String callbackName;
    juce::var pendingForm;
    juce::String timerName;
    juce::int64 timerTick = 0, timerStart = 0, timerInterval = 1000;
    juce::String chooserPatterns;
    juce::File chooserStart;
    juce::var dialogResult;
    juce::String chosenFile;
    juce::Array<juce::File> chosenItems;
    juce::String chosenFolder;
    int layoutLeft = layoutReset, layoutTop = layoutReset, layoutRight = 0, layoutBottom = 0;

    std::atomic<bool> requestDone { true };
    std::atomic<bool> buildRequested { false };
    std::atomic<bool> updateRequested { false };
    std::atomic<bool> openFileRequested { false };
    std::atomic<bool> saveFileRequested { false };
    std::atomic<bool> filesFoldersRequested { false };
    std::atomic<bool> folderRequested { false };

    // Each request is numbered; its answer carries the number, so a wait that
    // ends without an answer (the view stopped) is told from an answered one.
    std::atomic<juce::uint32> requestNumber { 0 };
    std::atomic<juce::uint32> answeredNumber { 0 };

    // The request a close was asked for: a close that comes after a dialog
    // was asked and before the view built it closes that dialog as soon as
    // it is built; one from before the request does not.
    std::atomic<juce::uint32> closeForRequest { 0 };

    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Component::SafePointer<juce::TextButton> okayKeyButton, cancelKeyButton;    // marked is_okay and is_cancel
    juce::Array<juce::var> buttonReturns;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    int comboItemsHeld = 0;                     // the items of all comboBoxes
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::ToggleButton> toggleBoxes;
    juce::OwnedArray<juce::TextEditor> textEditors;
    juce::OwnedArray<juce::FilenameComponent> fileSelects;
    juce::Array<juce::var> fileSelectSettings;

    static constexpr int queueSize = 50;
    juce::var eventQueue[queueSize];
    juce::AbstractFifo eventFifo { queueSize };

    CustomViewport viewport;
    std::unique_ptr<ComponentsView> componentsView;
    EarlyKeys earlyKeys { openingGate };
    juce::var returnValue;
    juce::HashMap<juce::String, juce::var> buttonMenus;

    // The job whose dialog is open: its events go there, not to a job started later.
    CoreJSListener* dialogOwner = nullptr;
    bool quietDialog = false;           // the gate's prompt: no script code runs while it is open
    bool inStep = false;                // guards the step against nested message loops
    bool inMenu = false;

    // The element of the open dialog that has (or is to get) the keyboard:
    // first the one a new dialog chose, then whichever one the user moved to.
    // The window may get its own input focus only after the dialog opened
    // (the X server is slow, or the user was elsewhere), so while the first
    // take is pending each step tries again.
    juce::Component::SafePointer<juce::Component> focusTarget;
    bool focusPending = false;

    std::shared_ptr<void> activeChooser;        // the open chooser box, of DialogMessages.cpp
    bool chooserPending = false;
    int chooserFlags = 0;
    std::unique_ptr<juce::Label> twoButtonText;
    std::unique_ptr<juce::TextButton> twoButtonFirst, twoButtonSecond;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogComponent)
};
