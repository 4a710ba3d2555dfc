#include "ui/DialogComponent.h"

#include "script/NativeArguments.h"
#include "ui/WrappedText.h"

namespace
{
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();

        for (auto& [name, value] : properties)
            o->setProperty (name, value);

        return juce::var (o);
    }

    int entryCount (const juce::var& value)
    {
        auto* o = value.getDynamicObject();
        return o != nullptr ? o->getProperties().size() : 0;
    }

    juce::var okayButton()
    {
        return object ({ { "type", "button" }, { "label", "okay" }, { "returns", 1 } });
    }

    class PatternFilter : public juce::FileFilter
    {
    public:
        explicit PatternFilter (const juce::String& patternText)
            : juce::FileFilter (patternText), patterns (patternText)
        {
        }

        bool isFileSuitable (const juce::File& file) const override
        {
            return DialogComponent::patternsMatch (patterns, file.getFileName());
        }

        bool isDirectorySuitable (const juce::File&) const override     { return true; }

    private:
        const juce::String patterns;
    };

    /** JUCE's chooser box, which takes the keyboard itself whenever its window
        gets the focus (when it opens, and again when the window manager hands
        the focus over later). Keys the box gets are dropped, so a user who
        types a path without clicking first would type into nothing: the box
        passes the focus on to the browser's file name field at once, before
        the next key is handled. */
    class ChooserBox : public juce::FileChooserDialogBox
    {
    public:
        ChooserBox (const juce::String& title, juce::FileBrowserComponent& browserToShow, bool warnAboutOverwriting)
            : juce::FileChooserDialogBox (title, {}, browserToShow, warnAboutOverwriting, juce::Colours::darkgrey, nullptr),
              browser (browserToShow)
        {
        }

        void focusGained (FocusChangeType) override
        {
            // The browser's own field is its only text editor; it is read-only
            // where it cannot name the choice (several items), and then the
            // box keeps the focus as JUCE gave it.
            for (auto* child : browser.getChildren())
            {
                if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && ! field->isReadOnly() && field->isShowing())
                {
                    field->grabKeyboardFocus();
                    return;
                }
            }
        }

    private:
        juce::FileBrowserComponent& browser;
    };

    /** JUCE's own chooser box with the pattern filter, kept by the view. */
    class OwnChooser
    {
    public:
        explicit OwnChooser (const DialogComponent::ChooserRequest& request)
            : filter (request.patterns),
              browser (request.flags, request.start, &filter, nullptr),
              box (WrappedText::bounded (request.title), browser, (request.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0)
        {
        }

        PatternFilter filter;
        juce::FileBrowserComponent browser;
        ChooserBox box;
    };
}

//==============================================================================
juce::var DialogComponent::messageToDialogJson (const juce::var& form, const juce::String& title, const juce::String& message)
{
    auto description = form;
    bool hasLabel = false, hasButton = false;

    if (auto* source = description.getDynamicObject())
    {
        auto* rewritten = new juce::DynamicObject();
        juce::var keep (rewritten);

        for (auto& property : source->getProperties())
        {
            if (! property.value.isObject())
                continue;

            const auto type = property.value["type"].toString();
            hasLabel = hasLabel || type == "label";
            hasButton = hasButton || type == "button";

            if (type == "textedit" && property.value.getDynamicObject()->hasProperty ("label"))
                rewritten->setProperty (property.name.toString() + "_label",
                                        object ({ { "type", "label" }, { "label", property.value["label"] },
                                                  { "multiline", true }, { "wordwrap", true } }));

            rewritten->setProperty (property.name, property.value);
        }

        if (rewritten->getProperties().size() != source->getProperties().size())
            description = keep;
    }
    else
    {
        description = juce::var (new juce::DynamicObject());
    }

    if ((! hasLabel || entryCount (description) == 0) && (title.isNotEmpty() || message.isNotEmpty()))
    {
        auto* front = new juce::DynamicObject();
        juce::var keep (front);

        if (title.isNotEmpty())
            front->setProperty ("header_", object ({ { "type", "label" }, { "label", title } }));

        // Wrapped: a message is prose (an alert, a recipe's About text), and
        // unwrapped its lines would run out of the box unseen. It is shown,
        // not a field the recipe fills, so it is bounded like every shown text.
        if (message.isNotEmpty())
            front->setProperty ("message_", object ({ { "type", "textedit" }, { "readonly", true }, { "multiline", true },
                                                      { "wordwrap", true }, { "bounds", object ({ { "h", 80 } }) },
                                                      { "text", WrappedText::bounded (message) } }));

        // Only the two names above can be present already: no search needed.
        for (auto& property : description.getDynamicObject()->getProperties())
            if (! front->getProperties().contains (property.name))
                front->setProperty (property.name, property.value);

        description = keep;
    }

    if (! hasButton || entryCount (description) == 0)
        description.getDynamicObject()->setProperty ("okay", okayButton());

    if ((title.isNotEmpty() || message.isNotEmpty()) && entryCount (description) > 0 && entryCount (form) > 0)
    {
        // Entries the rewriting left out (not objects) come back at the end,
        // but never in place of one the description has (the okay button).
        auto* target = description.getDynamicObject();

        for (auto& property : form.getDynamicObject()->getProperties())
            if (! target->hasProperty (property.name))
                target->setProperty (property.name, property.value);
    }

    return description;
}

//==============================================================================
bool DialogComponent::patternsMatch (const juce::String& patternText, const juce::String& fileName)
{
    // Recipes written for other systems expect "*.WAV" to find "take.wav".
    juce::StringArray patterns;
    patterns.addTokens (patternText, ";,", "\"");
    patterns.trim();
    patterns.removeEmptyStrings();

    if (patterns.isEmpty())
        return true;

    for (auto& pattern : patterns)
        if (fileName.matchesWildcard (pattern, true))
            return true;

    return false;
}

juce::File DialogComponent::chooserStartFolder (const juce::String& startFolder)
{
    const auto path = recipePathText (startFolder.trim());

    if (path.isEmpty() || path.equalsIgnoreCase ("undefined") || ! juce::File::isAbsolutePath (path) || path.startsWith ("~"))
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return juce::File (path);
}

bool DialogComponent::requestChooser (const juce::String& title, const juce::String& startFolder, const juce::String& extensions,
                                      std::atomic<bool>& flag, const char* what)
{
    if (onMessageThread())
    {
        logLine (juce::String (what) + " asked from a dialog callback: answered as cancelled");
        return false;
    }

    if (! isTimerRunning() || ! requestDone.load())
        return false;

    dialogTitle = title;
    chooserStart = chooserStartFolder (startFolder);
    chooserPatterns = extensions;
    requestNumber.store (requestNumber.load() + 1);
    requestDone.exchange (false);
    flag.exchange (true);
    return waitForAnswer (100);
}

void DialogComponent::openFileDialog (const juce::String& title, const juce::String& startFolder,
                                      const juce::String& extensions, juce::String& result)
{
    const bool answered = requestChooser (title, startFolder, extensions, openFileRequested, "openFileDialog");
    result = answered ? chosenFile : juce::String();
    chosenFile = {};
}

void DialogComponent::saveFileDialog (const juce::String& title, const juce::String& startFolder,
                                      const juce::String& extensions, juce::String& result)
{
    const bool answered = requestChooser (title, startFolder, extensions, saveFileRequested, "saveFileDialog");
    result = answered ? chosenFile : juce::String();
    chosenFile = {};
}

void DialogComponent::openFolderDialog (const juce::String& title, const juce::String& startFolder, juce::String& result)
{
    const bool answered = requestChooser (title, startFolder, {}, folderRequested, "openFolderDialog");
    result = answered ? chosenFolder : juce::String();
}

void DialogComponent::openFilesFoldersDialog (const juce::String& title, const juce::String& startFolder,
                                              const juce::String& extensions, juce::var& result)
{
    const bool answered = requestChooser (title, startFolder, extensions, filesFoldersRequested, "openFilesFoldersDialog");
    juce::Array<juce::var> paths;

    if (answered)
        for (auto& file : chosenItems)
            paths.add (file.getFullPathName());

    result = paths;
    chosenItems.clear();
}

//==============================================================================
void DialogComponent::runChooser (int flags, const juce::String& patterns)
{
    ChooserRequest request { dialogTitle, chooserStart, patterns.trim().isEmpty() ? juce::String ("*") : patterns, flags };
    chooserFlags = flags;
    chooserPending = true;

    // The answer is taken once: from the chooser, or from a close that
    // dismissed it first.
    const auto number = requestNumber.load();
    juce::Component::SafePointer<DialogComponent> view (this);
    chooserLauncher (request, [view, number] (juce::Array<juce::File> chosen)
    {
        if (view != nullptr && view->chooserPending && view->requestNumber.load() == number)
            view->chooserFinished (std::move (chosen));
    });
}

void DialogComponent::chooserFinished (juce::Array<juce::File> chosen)
{
    if (! chooserPending)
        return;

    chooserPending = false;

    if ((chooserFlags & juce::FileBrowserComponent::canSelectMultipleItems) != 0)
        chosenItems = std::move (chosen);
    else if ((chooserFlags & juce::FileBrowserComponent::canSelectDirectories) != 0)
        chosenFolder = chosen.isEmpty() ? juce::String() : chosen.getFirst().getFullPathName();
    else
        chosenFile = chosen.isEmpty() ? juce::String() : chosen.getFirst().getFullPathName();

    // The box may be finishing its own modal callback: it goes after it.
    if (activeChooser != nullptr)
        juce::MessageManager::callAsync ([doomed = std::exchange (activeChooser, nullptr)] {});

    answeredNumber.store (requestNumber.load());
    requestDone.exchange (true);
}

void DialogComponent::launchOwnChooser (const ChooserRequest& request, std::function<void (juce::Array<juce::File>)> done)
{
    auto chooser = std::make_shared<OwnChooser> (request);
    auto* own = chooser.get();
    activeChooser = chooser;

    own->box.centreWithDefaultSize (nullptr);
    own->box.setAlwaysOnTop (true);
    // The box can be deleted before its callback runs (a close dismissed it).
    own->box.enterModalState (true, juce::ModalCallbackFunction::create ([weak = std::weak_ptr<OwnChooser> (chooser), done] (int answer)
    {
        juce::Array<juce::File> chosen;
        const auto box = weak.lock();

        if (answer != 0 && box != nullptr)
            for (int i = 0; i < box->browser.getNumSelectedFiles(); ++i)
                chosen.add (box->browser.getSelectedFile (i));

        done (chosen);
    }), false);
}

void DialogComponent::showTwoButtonLayout (const juce::String& text, const juce::String& button1, const juce::String& button2)
{
    twoButtonText = std::make_unique<juce::Label> (juce::String(), text);
    twoButtonFirst = std::make_unique<juce::TextButton> (button1);
    twoButtonSecond = std::make_unique<juce::TextButton> (button2);
    twoButtonText->setBounds (0, 0, 400, 300);
    twoButtonFirst->setBounds (0, 310, 200, 30);
    twoButtonSecond->setBounds (200, 310, 200, 30);
    componentsView->addAndMakeVisible (*twoButtonText);
    componentsView->addAndMakeVisible (*twoButtonFirst);
    componentsView->addAndMakeVisible (*twoButtonSecond);
    componentsView->setBounds (0, 0, getWidth(), getHeight());
    repaint();
}
