#include "ui/DialogComponent.h"

#include "script/JavascriptLiteral.h"
#include "ui/TNLookAndFeel.h"

namespace
{
    // Elements past the cap are left out before anything walks the form, so
    // every later pass over a description is bounded.
    juce::var capElements (const juce::var& form, const std::function<void (const juce::String&)>& log)
    {
        auto* object = form.getDynamicObject();

        if (object == nullptr || object->getProperties().size() <= DialogComponent::maxElements)
            return form;

        log ("dialog: " + juce::String (object->getProperties().size()) + " elements, only the first "
             + juce::String (DialogComponent::maxElements) + " are shown");

        auto* kept = new juce::DynamicObject();
        int count = 0;

        for (auto& property : object->getProperties())
        {
            if (count++ == DialogComponent::maxElements)
                break;

            kept->setProperty (property.name, property.value);
        }

        return juce::var (kept);
    }
}

DialogComponent::DialogComponent()
    : componentsView (std::make_unique<ComponentsView>())
{
    setName ("dialogComponent");   // the main view finds and places it by this name
    viewport.setScrollBarsShown (true, true, true, true);
    addAndMakeVisible (viewport);
    viewport.setViewedComponent (componentsView.get(), false);
    chooserLauncher = [this] (const ChooserRequest& request, std::function<void (juce::Array<juce::File>)> done)
    {
        launchOwnChooser (request, std::move (done));
    };
    setSize (600, 400);
    startTimer (100);
}

DialogComponent::~DialogComponent()
{
    stopTimer();
    activeChooser.reset();
    viewport.setViewedComponent (nullptr, false);
    componentsView->removeAllChildren();
    clearElements();
}

bool DialogComponent::onMessageThread() const
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

void DialogComponent::logLine (const juce::String& text)
{
    appListeners.call ([&] (AppListener& l) { l.addLogLine (text); });
}

//==============================================================================
void DialogComponent::showDialog (const juce::String& title, const juce::String& message, const juce::String& icon,
                                  const juce::var& formIn, const juce::String& callback, juce::var& result)
{
    const bool prompt = callback == promptCallbackName;

    if (onMessageThread())
    {
        // A script callback that this view runs: it cannot wait for a step
        // of its own. The alert of an abort inside a callback ends the open
        // dialog (the worker shows it once released); any other form, with
        // or without title and message, updates the open dialog and returns
        // at once. A prompt is never merged into it.
        if (dialogActive.load() && callback == abortAlertCallbackName)
        {
            closeRequested.exchange (true);
            return;
        }

        if (! prompt && dialogActive.load())
        {
            pendingForm = capElements (formIn, [this] (const juce::String& line) { logLine (line); });
            updateRequested.exchange (true);
            return;
        }

        logLine (juce::String (prompt ? "permission prompt" : "dialog")
                 + " asked from a dialog callback: answered as cancelled");
        result = juce::var();
        return;
    }

    if (! isTimerRunning())
    {
        result = juce::var();
        return;
    }

    const auto form = capElements (formIn, [this] (const juce::String& line) { logLine (line); });

    if (! requestDone.load())
    {
        // Something is still outstanding: a prompt never becomes part of it.
        if (prompt)
        {
            result = juce::var();
            return;
        }

        pendingForm = form;
        updateRequested.exchange (true);
        return;
    }

    dialogTitle = title;
    dialogMessage = message;
    dialogIcon = icon;

    if (callbackName.isEmpty())
        callbackName = callback.isNotEmpty() ? callback : juce::String ("dialog_callback");

    dialogDescription = messageToDialogJson (form, dialogTitle, dialogMessage);
    const auto number = requestNumber.load() + 1;
    requestNumber.store (number);
    buildRequested.exchange (true);
    requestDone.exchange (false);

    // A dialog of a run that is stopped while it waits is closed unanswered
    // (a prompt is not: a stopped run may still ask to remove what it left).
    const bool answered = waitForAnswer (50, ! prompt);
    callbackName = {};
    result = answered ? dialogResult : juce::var();
}

juce::var DialogComponent::buildAndCloseForTesting (const juce::var& formIn, const juce::String& title, const juce::String& message)
{
    if (dialogActive.load() || ! requestDone.load())
        return {};

    const auto form = capElements (formIn, [this] (const juce::String& line) { logLine (line); });
    dialogDescription = messageToDialogJson (form, title, message);
    buildDialogFromJson (false);
    pendingForm = form;
    buildDialogFromJson (true);
    processEvents (false);

    if (dialogActive.load())
        closeOpenDialog();

    return dialogResult;
}

bool DialogComponent::waitForAnswer (int pollMs, bool closeOnStop)
{
    const auto number = requestNumber.load();
    auto* job = closeOnStop ? juce::ThreadPoolJob::getCurrentThreadPoolJob() : nullptr;

    while (! requestDone.load() && isTimerRunning())
    {
        if (job != nullptr && job->shouldExit())
        {
            closeForRequest.store (number);
            closeRequested.exchange (true);
            job = nullptr;
        }

        juce::Time::waitForMillisecondCounter (juce::Time::getMillisecondCounter() + (juce::uint32) pollMs);
    }

    return requestDone.load() && answeredNumber.load() == number;
}

void DialogComponent::closeDialog()
{
    closeForRequest.store (requestNumber.load());
    closeRequested.exchange (true);
}

bool DialogComponent::pushEvent (const juce::var& event)
{
    if (eventFifo.getFreeSpace() <= 0)
        return false;

    const auto scope = eventFifo.write (1);

    if (scope.blockSize1 > 0)
        eventQueue[scope.startIndex1] = event;
    else if (scope.blockSize2 > 0)
        eventQueue[scope.startIndex2] = event;

    return true;
}

//==============================================================================
void DialogComponent::timerCallback()
{
    // A callback can run a nested message loop (a modal alert, a menu); the
    // step must not start again inside itself.
    if (inStep)
        return;

    const juce::ScopedValueSetter<bool> guard (inStep, true);

    processEvents (false);
    takePendingFocus();

    if (buildRequested.exchange (false))
    {
        buildDialogFromJson (false);

        // Closed before it was built: it is answered before it is ever painted.
        if (dialogActive.load() && closeRequested.load())
            closeOpenDialog();
    }

    if (updateRequested.exchange (false))
        buildDialogFromJson (true);

    if (openFileRequested.exchange (false))
        runChooser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, chooserPatterns);

    if (saveFileRequested.exchange (false))
        runChooser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting, chooserPatterns);

    if (folderRequested.exchange (false))
        runChooser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, {});

    if (filesFoldersRequested.exchange (false))
        runChooser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::canSelectDirectories
                        | juce::FileBrowserComponent::canSelectMultipleItems, chooserPatterns);
}

void DialogComponent::processEvents (bool forceClose)
{
    // A chooser ends with Cancel and at quit as if the user had cancelled it.
    if (isChooserOpen() && (forceClose || closeRequested.load()))
    {
        if (! dialogActive.load())
            closeRequested.exchange (false);

        chooserFinished ({});
    }

    if (! dialogActive.load())
        return;

    if (! returnValue.isVoid() || closeRequested.load() || forceClose)
    {
        closeOpenDialog();
        return;
    }

    if (timerTick >= 0)
    {
        const auto elapsed = (juce::int64) juce::Time::getApproximateMillisecondCounter() - timerStart;
        const auto tick = elapsed / timerInterval;

        if (timerTick < tick)
        {
            timerTick = tick;
            deliver ("{ \"name\" : " + toJavascriptStringLiteral (timerName) + ", \"ms\" : " + juce::String (elapsed) + " }");
        }
    }

    while (dialogActive.load() && eventFifo.getNumReady() > 0)
    {
        juce::var event;

        {
            const auto scope = eventFifo.read (1);
            auto& slot = eventQueue[scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2];
            event = std::exchange (slot, juce::var());
        }

        deliver (eventToScriptText (event));
    }
}

void DialogComponent::takePendingFocus()
{
    if (! dialogActive.load())
        return;

    // Whichever element has the keyboard now is the one to give it back to;
    // the first take is done once an element of the dialog has it (the user
    // may have put it on another one: the dialog never takes it from them).
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && componentsView->isParentOf (focused))
    {
        focusTarget = focused;
        focusPending = false;
        return;
    }

    if (focusPending && focusTarget != nullptr)
        giveFocusToElement();
}

void DialogComponent::windowTookKeyboardFocus()
{
    if (focusTarget != nullptr && dialogActive.load())
        giveFocusToElement();
}

void DialogComponent::giveFocusToElement()
{
    if (! focusTarget->isShowing())
        return;

    if (auto* peer = focusTarget->getPeer(); peer != nullptr && peer->isFocused())
        focusTarget->grabKeyboardFocus();

    if (focusTarget != nullptr && focusTarget->hasKeyboardFocus (false))
        focusPending = false;
}

void DialogComponent::deliver (const juce::String& eventText)
{
    // The gate's prompt runs no script code; other dialogs talk only to the
    // job that opened them, and only while that job is still listed (a
    // deleted job has been taken out).
    if (quietDialog || dialogOwner == nullptr || ! scriptListeners.contains (dialogOwner))
        return;

    juce::var ignored;
    dialogOwner->evaluate (callbackName + "(" + eventText + ");", ignored);
}

void DialogComponent::closeOpenDialog()
{
    dialogResult = buildDialogResult();
    returnValue = juce::var();
    closeRequested.exchange (false);
    dialogActive.exchange (false);

    // An update asked for by the closing dialog must not land on the next one.
    updateRequested.exchange (false);
    pendingForm = juce::var();
    answeredNumber.store (requestNumber.load());
    requestDone.exchange (true);

    eventFifo.reset();

    for (auto& slot : eventQueue)
        slot = juce::var();

    componentsView->removeAllChildren();
    clearElements();
    componentsView->setSize (50, 50);
    dialogOwner = nullptr;
    quietDialog = false;
    timerTick = -1;
    focusTarget = nullptr;
    focusPending = false;

    appListeners.call ([] (AppListener& l) { l.dialogClosed(); });
}

//==============================================================================
void DialogComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = componentsView->getWidth(), h = componentsView->getHeight();
    const int width = juce::jmin (W, w + (h > H ? viewport.getScrollBarThickness() : 0));
    const int height = juce::jmin (H, h + (w > W ? viewport.getScrollBarThickness() : 0));
    viewport.setBounds ((W - width) / 2, (H - height) / 2, width, height);
}

void DialogComponent::paint (juce::Graphics& g)
{
    juce::Array<juce::Colour> palette;

    if (auto* lookAndFeel = dynamic_cast<TNLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        palette = lookAndFeel->getPalette();

    g.fillAll (palette.size() >= 4 ? palette[3] : juce::Colours::transparentBlack);
    g.setColour (palette.size() >= 2 ? palette[1] : juce::Colours::transparentBlack);
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}
