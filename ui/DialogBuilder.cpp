/*
 * Builds a dialog's controls from a recipe's description, an object whose properties are the named
 * elements, and changes them by later descriptions. buildDialogFromJson walks the properties,
 * works out bounds from the extents placed so far and hands each element to the builder for its
 * type, which finds the control by name or creates it. A full build removes the old controls
 * first; an update keeps them unless it asks for a cleared screen. Buttons and file fields have
 * companion arrays matched by index, which must change together. Key buttons, view size and focus
 * are settled after the walk, when all controls exist.
 */
#include "ui/DialogComponent.h"

#include "script/NativeArguments.h"
#include "ui/TNLookAndFeel.h"
#include "ui/WrappedText.h"

#include <cmath>

// Descriptions come from recipes: every number is checked before it sizes or
// places anything, and every pass over a description is one flat walk.
namespace
{
    // Tells an absent key from one that is present but false or zero, which reading the value
    // alone cannot do. Anything that is not an object has no keys.
    bool has (const juce::var& object, const char* key)
    {
        auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (key);
    }

    /** The value as a finite number, or nothing (absent, not finite, or not
        a number a var converts). */
    std::optional<double> finiteNumber (const juce::var& value)
    {
        // These kinds would otherwise convert to 0 and look like a number the recipe gave. Strings
        // pass: "12" gives 12, and text without a number gives 0.
        if (value.isVoid() || value.isUndefined() || value.isObject() || value.isArray() || value.isMethod() || value.isBinaryData())
            return std::nullopt;

        const auto number = (double) value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    double clampedNumber (const juce::var& value, double limit, double fallback = 0.0)
    {
        const auto number = finiteNumber (value);
        // The limit applies to both signs. The fallback is returned as it is, without clamping.
        return number.has_value() ? juce::jlimit (-limit, limit, *number) : fallback;
    }

    int clampedInt (const juce::var& value, int limit, int fallback = 0)
    {
        const auto number = finiteNumber (value);
        // Clamped while still a double, because converting a double outside int's range is
        // undefined. With a limit of 100, 1e300 gives 100; 2.9 gives 2, as the cast cuts the
        // fraction off.
        return number.has_value() ? (int) juce::jlimit ((double) -limit, (double) limit, *number) : fallback;
    }

    // Returns nothing instead of a default, because the caller's default depends on what has been
    // placed so far. An unusable number is treated like an absent one.
    std::optional<int> coordinate (const juce::var& bounds, const char* key)
    {
        if (! has (bounds, key))
            return std::nullopt;

        const auto number = finiteNumber (bounds[key]);

        if (! number.has_value())
            return std::nullopt;

        return (int) juce::jlimit ((double) -DialogComponent::maxCoordinate, (double) DialogComponent::maxCoordinate, *number);
    }

    template <typename ComponentType>
    ComponentType* findElementByName (const juce::OwnedArray<ComponentType>& array, const juce::String& name)
    {
        // The first match wins. Names are compared with their case.
        for (auto* component : array)
            if (component->getName() == name)
                return component;

        return nullptr;
    }

    void applyFocus (juce::Component& component, const juce::var& element)
    {
        // Focus order 1 is the mark by which chooseFocusTarget finds the element later. An element
        // without "grabfocus" keeps whatever mark it has.
        if (! (bool) element["grabfocus"])
            return;

        // Marked either way: a dialog that opens hidden takes its focus once shown.
        component.setWantsKeyboardFocus (true);
        component.setExplicitFocusOrder (1);

        if (component.isShowing())
            component.grabKeyboardFocus();
    }

    /** The element a new dialog gives the keyboard to: the one the recipe
        marked, else the first text field the user can type into, else the
        okay button, so that the user can answer without the mouse. */
    juce::Component* chooseFocusTarget (juce::Component& view, juce::TextButton* okay)
    {
        // Asks for the element's own visible flag, not whether it is on screen, since the dialog
        // around it may still be hidden. A marked element that is hidden or disabled is passed
        // over.
        const auto usable = [] (juce::Component& c) { return c.isVisible() && c.isEnabled(); };

        for (auto* child : view.getChildren())
            if (child->getExplicitFocusOrder() == 1 && usable (*child))
                return child;

        for (auto* child : view.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && ! editor->isReadOnly() && usable (*editor))
                return editor;

        if (okay != nullptr && usable (*okay))
        {
            okay->setWantsKeyboardFocus (true);
            return okay;
        }

        return nullptr;
    }

    // The word wrap a recipe asked for a field, kept with the field: whether
    // the field wraps also depends on its text.
    constexpr const char* wordWrapProperty = "korvantixWordWrap";

    bool hasWordLongerThan (const juce::String& text, int longest)
    {
        int word = 0;

        // White space sets the count back to 0, and the walk ends at the first word that is too
        // long. With longest 3, "ab cdef" counts 1, 2, 0, 1, 2, 3, 4 and returns true at the "f".
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if ((word = p.isWhitespace() ? 0 : word + 1) > longest)
                return true;

        return false;
    }

    /** The item texts of "items", one more than the cap at most, so that a
        huge list is cut without being held whole. */
    juce::StringArray itemTexts (const juce::var& items)
    {
        juce::StringArray texts;
        // The extra item is how the caller notices that the list was too long and logs it.
        const int limit = DialogComponent::maxItems + 1;

        if (auto* array = items.getArray())
        {
            for (auto& item : *array)
            {
                if (texts.size() == limit)
                    break;

                texts.add (item.toString());
            }

            return texts;
        }

        const auto text = items.toString();

        // Without this an empty text would give one empty item instead of none.
        if (text.isEmpty())
            return texts;

        for (auto p = text.getCharPointer(); texts.size() < limit;)
        {
            auto end = p;

            while (! end.isEmpty() && *end != ',')
                ++end;

            // Empty pieces are kept, so the positions match the recipe's list: "a,,b" gives "a",
            // "" and "b", and "a," gives "a" and "".
            texts.add (juce::String (p, end));

            if (end.isEmpty())
                break;

            p = ++end;
        }

        return texts;
    }

    // Fills in a default for whatever the element leaves out, so the result holds all six settings
    // and can be compared with a stored one key by key. The caller has to ask the element itself
    // which of them were really given.
    juce::var fileSettings (const juce::var& element)
    {
        auto* settings = new juce::DynamicObject();
        settings->setProperty ("dir", has (element, "dir") ? (bool) element["dir"] : false);
        settings->setProperty ("saving", has (element, "saving") ? (bool) element["saving"] : false);
        settings->setProperty ("wildcard", element["wildcard"].toString());
        settings->setProperty ("suffix", element["suffix"].toString());
        settings->setProperty ("label", element["label"].toString());
        settings->setProperty ("editable", has (element, "editable") ? (bool) element["editable"] : true);
        return juce::var (settings);
    }

    bool isFilenameEditable (const juce::FilenameComponent& field)
    {
        // Finds the state through the combo box inside the field. A field without such a child
        // counts as editable.
        for (auto* child : field.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return box->isTextEditable();

        return true;
    }

    // A description's path is a recipe's text like any native's argument.
    juce::File fileFromPath (const juce::String& path)
    {
        return recipePathFile (path);
    }
}

//==============================================================================
void DialogComponent::clearElements()
{
    // The dialog is taken off as listener before any control is destroyed, so that none can call
    // back into a half-cleared dialog. Labels have no listener to remove.
    for (auto* b : buttons)      b->removeListener (this);
    for (auto* t : toggleBoxes)  t->removeListener (this);
    for (auto* c : comboBoxes)   c->removeListener (this);
    for (auto* s : sliders)      s->removeListener (this);
    for (auto* t : textEditors)  t->removeListener (this);
    for (auto* f : fileSelects)  f->removeListener (this);

    // The companion arrays go together with their controls; a leftover entry would shift the index
    // of all that follow. comboItemsHeld starts again at 0 because no box is left.
    buttons.clear();
    buttonReturns.clear();
    buttonMenus.clear();
    labels.clear();
    comboBoxes.clear();
    sliders.clear();
    toggleBoxes.clear();
    textEditors.clear();
    fileSelects.clear();
    fileSelectSettings.clear();
    comboItemsHeld = 0;
}

// Finds the type for an update that gives just a name. If the name exists in several arrays, the
// first in this order wins, so a button comes before a slider. With no match type stays as it was,
// and the caller then builds nothing.
juce::Component* DialogComponent::findExisting (const juce::String& name, juce::String& type) const
{
    if (auto* c = findElementByName (buttons, name))       { type = "button"; return c; }
    if (auto* c = findElementByName (comboBoxes, name))    { type = "combobox"; return c; }
    if (auto* c = findElementByName (sliders, name))       { type = "slider"; return c; }
    if (auto* c = findElementByName (toggleBoxes, name))   { type = "togglebox"; return c; }
    if (auto* c = findElementByName (labels, name))        { type = "label"; return c; }
    if (auto* c = findElementByName (textEditors, name))   { type = "textedit"; return c; }
    if (auto* c = findElementByName (fileSelects, name))   { type = "fileselect"; return c; }
    return nullptr;
}

void DialogComponent::buildDialogFromJson (bool update)
{
    // A set return value means that the dialog has its answer, so neither a build nor an update
    // touches it any more.
    if (! returnValue.isVoid())
        return;

    // A var counts references to its object, so this copy keeps the description alive when
    // pendingForm is emptied below.
    const auto description = update ? pendingForm : dialogDescription;

    if (! update)
    {
        // A close asked for before this dialog was asked is not for it.
        if (closeForRequest.load() != requestNumber.load())
            closeRequested.exchange (false);

        // A form still waiting belongs to the dialog that is being replaced.
        pendingForm = juce::var();
    }

    auto* object = description.getDynamicObject();

    // With no object to walk, the controls already there stay.
    if (object == nullptr)
    {
        repaint();
        return;
    }

    // The mere presence of "clear_screen" counts, whatever its value.
    if (! update || object->hasProperty ("clear_screen"))
    {
        // The view lets go of its children before clearElements destroys them.
        componentsView->removeAllChildren();
        clearElements();
        // layoutReset stands for "nothing placed yet" and is tested as such when default bounds
        // are worked out and when the view is sized.
        layoutLeft = layoutTop = layoutReset;
        layoutRight = layoutBottom = 0;
    }

    if (! update)
    {
        // A new dialog starts without a timer; a "timer" element sets the tick to 0. An update
        // leaves a running timer as it is.
        timerTick = -1;
        quietDialog = callbackName == promptCallbackName;

        // The job that asks is the one running; a job queued later never gets
        // this dialog's events.
        dialogOwner = nullptr;

        // Runs through all listeners without stopping, so if several are running a script, the one
        // nearest the front is kept.
        for (int i = scriptListeners.size(); --i >= 0;)
            if (auto* listener = scriptListeners[i]; listener != nullptr && listener->isRunningScript())
                dialogOwner = listener;

        // With none running, the listener at the end of the list gets the dialog.
        if (dialogOwner == nullptr && scriptListeners.size() > 0)
            dialogOwner = scriptListeners[scriptListeners.size() - 1];
    }

    int previousX = 0, previousY = 0, count = 0;
    bool anyBounds = false;
    juce::TextButton* okay = nullptr;
    juce::TextButton* cancel = nullptr;

    for (auto& property : object->getProperties())
    {
        // The count includes properties that are skipped below, so it limits the length of the
        // walk and not just the number of controls. Exactly maxElements properties are handled
        // before the message.
        if (count++ == maxElements)
        {
            logLine ("dialog: only the first " + juce::String (maxElements) + " elements are shown");
            break;
        }

        const auto& element = property.value;

        if (! element.isObject())
            continue;

        const auto name = property.name.toString();
        auto type = element["type"].toString().toLowerCase();
        juce::Component* existing = nullptr;

        // An update may leave the type out, and it is then taken from the control of that name. In
        // a full build an element without a type creates nothing.
        if (update && type.isEmpty())
            existing = findExisting (name, type);

        // This type and the two below leave the loop before the bounds are worked out, so they
        // take no room and do not move the elements that follow.
        if (type == "cmd")
            continue;

        if (type == "return")
        {
            // The walk continues after this. The value takes effect on the next build or update,
            // which returns at once.
            if (has (element, "value"))
                returnValue = element["value"];

            continue;
        }

        if (type == "timer")
        {
            timerName = name;
            timerTick = 0;
            // The interval lies between 50 ms and 86400000 ms, which is 24 hours. A missing "ms"
            // reads as 0 and becomes 50. The first clamp keeps the number within what a 64-bit
            // integer holds.
            timerInterval = juce::jlimit<juce::int64> (50, 86400000, (juce::int64) clampedNumber (element["ms"], 1.0e12));
            timerStart = (juce::int64) juce::Time::getApproximateMillisecondCounter();
            continue;
        }

        juce::Rectangle<int> area;
        const juce::Rectangle<int>* bounds = nullptr;
        auto boundsObject = element["bounds"];

        // In a full build an element without bounds gets an empty object, so that all the defaults
        // below apply. In an update it keeps its place, and bounds stays null.
        if (! boundsObject.isObject() && ! update)
            boundsObject = juce::var (new juce::DynamicObject());

        if (boundsObject.isObject())
        {
            anyBounds = true;
            const bool empty = layoutLeft == layoutReset;

            // Defaults stack the elements: left edge of the layout, 10 below its lowest point, as
            // wide as the layout, 30 high. The first one without bounds gets x 0, y 10, 500 wide;
            // the layout then ends at 40 and the next starts at y 50.
            auto x = coordinate (boundsObject, "x").value_or (empty ? 0 : layoutLeft);
            // An explicit -1 repeats the previous element's x, and likewise for y below, so a row
            // of buttons can share one y. The key is tested again because a default may also come
            // out as -1.
            if (x == -1 && has (boundsObject, "x")) x = previousX;

            auto y = coordinate (boundsObject, "y").value_or (layoutBottom + 10);
            if (y == -1 && has (boundsObject, "y")) y = previousY;

            // The default width runs from x to the layout's right edge. It is negative when x lies
            // beyond that edge, 500 - 520 = -20 for example, and the clamp below makes it 0.
            auto w = coordinate (boundsObject, "w").value_or (empty ? 500 : layoutRight - juce::jmax (x, layoutLeft));
            auto h = coordinate (boundsObject, "h").value_or (30);
            x = juce::jlimit (-maxCoordinate, maxCoordinate, x);
            y = juce::jlimit (-maxCoordinate, maxCoordinate, y);
            w = juce::jlimit (0, maxCoordinate, w);
            h = juce::jlimit (0, maxCoordinate, h);

            auto* b = boundsObject.getDynamicObject();
            // Writes the numbers actually used into the bounds object, which the description
            // shares when the recipe supplied one.
            b->setProperty ("x", x);
            b->setProperty ("y", y);
            b->setProperty ("w", w);
            b->setProperty ("h", h);
            previousX = x;
            previousY = y;

            // An element that is hidden by its description takes no room, so it moves neither the
            // defaults nor the view's size. Its x and y still count as the previous ones for a
            // later -1.
            if (! (has (element, "visible") && ! (bool) element["visible"]))
            {
                layoutLeft = juce::jmin (layoutLeft, x);
                layoutTop = juce::jmin (layoutTop, y);
                layoutRight = juce::jmax (layoutRight, x + w);
                layoutBottom = juce::jmax (layoutBottom, y + h);
            }

            area = { x, y, w, h };
            bounds = &area;
        }

        // The cast gives null when existing is absent or of another kind, and the builder then
        // searches by name for itself. A type that is not listed here builds nothing.
        if (type == "button")
            buildButton (name, element, bounds, dynamic_cast<juce::TextButton*> (existing), okay, cancel);
        else if (type == "togglebox")
            buildToggleBox (name, element, bounds, dynamic_cast<juce::ToggleButton*> (existing));
        else if (type == "label" || type == "text")
            buildLabel (name, element, bounds, dynamic_cast<juce::Label*> (existing));
        else if (type == "combobox")
            buildComboBox (name, element, bounds, dynamic_cast<juce::ComboBox*> (existing));
        else if (type == "slider")
            buildSlider (name, element, bounds, dynamic_cast<juce::Slider*> (existing), update);
        else if (type == "texteditor" || type == "textedit")
            buildTextEditor (name, element, bounds, dynamic_cast<juce::TextEditor*> (existing));
        else if (type == "fileselect")
            buildFileSelect (name, element, bounds, dynamic_cast<juce::FilenameComponent*> (existing));
    }

    // An update that names no okay button keeps the current one, and likewise for cancel. A full
    // build sets them even to null, because the old buttons are gone.
    if (okay != nullptr || ! update)
        okayKeyButton = okay;

    if (cancel != nullptr || ! update)
        cancelKeyButton = cancel;

    if (okay != nullptr && cancel != nullptr)
    {
        // When one description marks both buttons, okay goes to the left, or on top if their x is
        // equal. With okay at x 200 and cancel at x 50 they exchange their whole bounds, sizes
        // included.
        const auto o = okay->getBounds(), c = cancel->getBounds();

        if (o.getX() > c.getX() || (o.getX() == c.getX() && o.getY() > c.getY()))
        {
            okay->setBounds (c);
            cancel->setBounds (o);
        }
    }

    // The far margins mirror the near ones: a layout from x 10 to 510 gives a view 520 wide. With
    // nothing visible placed there is no near margin to copy, and 100 is used.
    if (layoutLeft == layoutReset || layoutTop == layoutReset)
        componentsView->setSize (layoutRight + 100, layoutBottom + 100);
    else
        componentsView->setSize (layoutRight + layoutLeft, layoutBottom + layoutTop);

    if (! update)
    {
        dialogActive.exchange (true);
        // The okay button takes the keyboard only when it answers the dialog:
        // Return on a button clicks it.
        const int okayIndex = buttons.indexOf (okay);
        // The return values are stored in the order of the buttons, so the button's index finds
        // its own. Chosen after the walk, because an element further down may carry the mark.
        focusTarget = chooseFocusTarget (*componentsView, okayIndex >= 0 && ! buttonReturns[okayIndex].isVoid() ? okay : nullptr);
        focusPending = focusTarget != nullptr;
    }

    // True once any element had bounds, given or by default. A description of nothing but returns
    // and timers announces no dialog.
    if (anyBounds)
        appListeners.call ([] (AppListener& l) { l.dialogOpened(); });

    // A description that clears the screen asks a question of its own.
    if (! update || object->hasProperty ("clear_screen"))
        openingGate.appeared();

    // Comes after focusTarget and focusPending are set, which this call works from.
    takePendingFocus();

    resized();
    repaint();
}

// Applies what all control types have in common. A setting that the element leaves out stays
// unchanged, so an update can alter one without repeating the others.
void DialogComponent::applyShared (juce::Component& component, const juce::var& element, const juce::Rectangle<int>* bounds)
{
    if (bounds != nullptr)
        component.setBounds (*bounds);

    // Also runs on updates; JUCE keeps a key listener once, however often it is added.
    component.addKeyListener (&earlyKeys);

    if (has (element, "visible"))
        component.setVisible ((bool) element["visible"]);

    if (has (element, "enabled"))
        component.setEnabled ((bool) element["enabled"]);
}

//==============================================================================
void DialogComponent::buildButton (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                   juce::TextButton* button, juce::TextButton*& okay, juce::TextButton*& cancel)
{
    // Null here means that the element gave its type or that no control has the name yet. The
    // search keeps a repeated name from creating a second button; the other builders do the same.
    if (button == nullptr)
        button = findElementByName (buttons, name);

    if (button == nullptr)
    {
        button = buttons.add (std::make_unique<juce::TextButton> (name));
        button->setButtonText (name);
        // Added together with the button, so both have the same index. The return value is stored
        // at creation, and an update does not change it.
        buttonReturns.add (element["returns"]);
        componentsView->addAndMakeVisible (button);
    }

    applyShared (*button, element, bounds);

    if (element["label"].isString())
        button->setButtonText (WrappedText::bounded (element["label"].toString()));

    // Reported to the caller through the references. If several buttons are marked, the last one
    // in the description stands.
    if ((bool) element["is_okay"])
        okay = button;

    if ((bool) element["is_cancel"])
        cancel = button;

    // Stored under the button's name, so a later menu for the same button replaces the earlier
    // one.
    if (element["menu"].isObject())
        buttonMenus.set (name, element["menu"]);

    applyFocus (*button, element);
    // Taking the listener off first leaves the dialog registered once, however often the element
    // is updated.
    button->removeListener (this);
    button->addListener (this);
}

void DialogComponent::buildToggleBox (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                      juce::ToggleButton* box)
{
    if (box == nullptr)
        box = findElementByName (toggleBoxes, name);

    const bool isNew = box == nullptr;

    if (isNew)
    {
        box = toggleBoxes.add (std::make_unique<juce::ToggleButton> (name));
        box->setClickingTogglesState (true);
        componentsView->addAndMakeVisible (box);
    }

    // Registered before "toggle": a toggle box reports its state at once, and
    // a new box reports its first state.
    box->removeListener (this);
    box->addListener (this);
    applyShared (*box, element, bounds);

    if (element["label"].isString())
        box->setButtonText (WrappedText::bounded (element["label"].toString()));

    if (has (element, "toggle"))
    {
        const bool wanted = (bool) element["toggle"];

        // JUCE reports changes only, so a new box that already has the wanted state is silently
        // set to the opposite. With "toggle" false it goes to true without an event and then back
        // to false with one.
        if (isNew && box->getToggleState() == wanted)
            box->setToggleState (! wanted, juce::dontSendNotification);

        box->setToggleState (wanted, (bool) element["silent"] ? juce::dontSendNotification : juce::sendNotification);
    }

    applyFocus (*box, element);
}

void DialogComponent::buildLabel (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                  juce::Label* label)
{
    if (label == nullptr)
        label = findElementByName (labels, name);

    if (label == nullptr)
    {
        label = labels.add (std::make_unique<juce::Label> (name, juce::String()));
        componentsView->addAndMakeVisible (label);
    }

    applyShared (*label, element, bounds);

    if (element["label"].isString())
        label->setText (WrappedText::bounded (element["label"].toString()), juce::dontSendNotification);

    if (has (element, "just"))
    {
        // The first letter decides, so "l" and "left" are the same. Any other text centres the
        // label.
        const auto just = element["just"].toString();
        label->setJustificationType (just.startsWith ("l") ? juce::Justification::left
                                   : just.startsWith ("r") ? juce::Justification::right
                                                           : juce::Justification::centred);
    }
}

// The selection comes from "index" if that is not negative, else from the item whose text equals
// "default", else it is the first item. Items that are given replace the box's whole list before
// the selection is made.
void DialogComponent::buildComboBox (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                     juce::ComboBox* box)
{
    if (box == nullptr)
        box = findElementByName (comboBoxes, name);

    const bool isNew = box == nullptr;

    if (isNew)
    {
        box = comboBoxes.add (std::make_unique<juce::ComboBox> (name));
        componentsView->addAndMakeVisible (box);
    }

    applyShared (*box, element, bounds);

    const auto wantedText = element["default"].toString();
    // -1 stands for "not given". A negative index from the recipe therefore also falls through to
    // the default text.
    const auto index = has (element, "index") ? clampedInt (element["index"], 1000000000, -1) : -1;
    const bool textGiven = has (element, "default");
    int target = index;

    if (has (element, "items"))
    {
        auto texts = itemTexts (element["items"]);

        if (texts.size() > maxItems)
        {
            logLine ("dialog: combobox " + name + " has " + juce::String (texts.size()) + " items, only the first "
                     + juce::String (maxItems) + " are shown");
            texts.removeRange (maxItems, texts.size());
        }

        // The items of all boxes together are bounded too, so that building
        // any dialog is quick, however many boxes it has.
        comboItemsHeld -= isNew ? 0 : box->getNumItems();
        // This box's old items were taken off the count first, since they are about to be
        // replaced. If the other boxes hold all but 100 of maxDialogItems, room is 100; if they
        // fill it, the box stays empty.
        const int room = juce::jmax (0, maxDialogItems - comboItemsHeld);

        if (texts.size() > room)
        {
            logLine ("dialog: combobox " + name + " shows only " + juce::String (room) + " of its items: a dialog holds at most "
                     + juce::String (maxDialogItems) + " in all its boxes");
            texts.removeRange (room, texts.size());
        }

        box->clear (juce::sendNotificationAsync);

        // Straight into the box's menu: the box's own addItem looks for the
        // ID among the items so far, which makes filling a box quadratic.
        // The IDs here are new by construction. The texts are the recipe's
        // own, whole: the selected one is handed back.
        auto& menu = *box->getRootMenu();

        for (int i = 0; i < texts.size(); ++i)
        {
            if (texts[i].isNotEmpty())
            {
                // IDs start at 1 because JUCE uses 0 for "nothing selected". Empty texts make no
                // menu item and do not count towards the dialog's total.
                menu.addItem (i + 1, texts[i]);
                ++comboItemsHeld;
            }
        }

        if (target < 0)
            for (int i = texts.size(); --i >= 0;)
                if (textGiven && texts[i] == wantedText) { target = i; break; }
    }
    else if (target < 0 && textGiven)
    {
        // One walk: the box finds an item by index by walking from the first.
        int i = 0;

        for (juce::PopupMenu::MenuItemIterator item (*box->getRootMenu(), true); item.next();)
        {
            // Entries with ID 0, such as separators and headings, cannot be selected and have no
            // index in the box, so i must not count them.
            if (item.getItem().itemID == 0)
                continue;

            if (item.getItem().text == wantedText)
                target = i;

            ++i;
        }
    }

    if (target < 0)
        target = 0;

    if (isNew && box->getSelectedItemIndex() == target)
        box->setSelectedItemIndex ((target + 1) % juce::jmax (1, box->getNumItems()), juce::dontSendNotification);

    // An index past the last item selects nothing: 7 in a box of three items clears the selection
    // through ID 0. The test also covers an empty box, where target is 0.
    if (target < box->getNumItems())
        box->setSelectedItemIndex (target, (bool) element["silent"] ? juce::dontSendNotification : juce::sendNotificationAsync);
    else
        box->setSelectedId (0, (bool) element["silent"] ? juce::dontSendNotification : juce::sendNotificationAsync);

    applyFocus (*box, element);
    // Registering this late is enough here, because the selection is reported asynchronously,
    // after this function has returned.
    box->removeListener (this);
    box->addListener (this);
}

void DialogComponent::buildSlider (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                   juce::Slider* slider, bool update)
{
    if (slider == nullptr)
        slider = findElementByName (sliders, name);

    const bool isNew = slider == nullptr;

    if (isNew)
    {
        slider = sliders.add (std::make_unique<juce::Slider> (name));
        componentsView->addAndMakeVisible (slider);
    }

    applyShared (*slider, element, bounds);

    constexpr double numberLimit = 1.0e15;
    const auto range = element["range"];

    if (range.isObject())
    {
        // Bounding the three numbers keeps the sum below finite. A missing number reads as 0.
        const auto min = clampedNumber (range["min"], numberLimit);
        const auto max = clampedNumber (range["max"], numberLimit);
        const auto interval = clampedNumber (range["interval"], numberLimit);
        // When max is not above min, one interval is added to it to try for a usable range. Min 0,
        // max 0 and interval 1 give 0 to 1; min 5, max 5 and interval 0 stay empty and fail the
        // test.
        const auto top = min < max ? max : max + interval;

        // An empty or reversed range (or a negative step) keeps the slider's own.
        if (top > min && interval >= 0.0)
        {
            slider->setRange (min, top, interval);
            // Clamped twice: to what the conversion accepts, then to 0 to 15 places. Without
            // "decimals" the slider shows none.
            slider->setNumDecimalPlacesToDisplay (juce::jlimit (0, 15, clampedInt (range["decimals"], 100)));
            slider->updateText();
        }
    }

    // Handled after the range, because a slider pulls its value into the range it has at that
    // moment. With the old range still set, a valid new value could be cut off.
    if (has (element, "value"))
    {
        if (const auto value = finiteNumber (element["value"]))
        {
            const auto wanted = juce::jlimit (-numberLimit, numberLimit, *value);

            // A slider reports changes only, so a new one that already stands at the wanted value
            // is first moved silently: to the maximum if the value is the minimum, otherwise to
            // the minimum.
            if (isNew && slider->getValue() == wanted)
                slider->setValue (wanted == slider->getMinimum() ? slider->getMaximum() : slider->getMinimum(),
                                  juce::dontSendNotification);

            slider->setValue (wanted, (bool) element["silent"] ? juce::dontSendNotification : juce::sendNotificationAsync);
        }
    }

    if (element["style"].isString())
    {
        struct Style { const char* name; juce::Slider::SliderStyle style; };
        static constexpr Style styles[] = {
            { "slider_h", juce::Slider::LinearHorizontal },  { "slider_v", juce::Slider::LinearVertical },
            { "bar_h", juce::Slider::LinearBar },            { "bar_v", juce::Slider::LinearBarVertical },
            { "rotary", juce::Slider::Rotary },              { "rotary_HD", juce::Slider::RotaryHorizontalDrag },
            { "rotary_VD", juce::Slider::RotaryVerticalDrag }, { "rotary_HVD", juce::Slider::RotaryHorizontalVerticalDrag },
        };

        // The starting choice holds when no name in the table matches, so an unknown style gives
        // the buttons. An update without "style" leaves the look alone.
        auto style = juce::Slider::IncDecButtons;

        for (auto& s : styles)
            if (element["style"].toString() == s.name)
                style = s.style;

        slider->setSliderStyle (style);
    }
    else if (! update)
    {
        slider->setSliderStyle (juce::Slider::IncDecButtons);
    }

    if (element["textpos"].isString())
    {
        const auto pos = element["textpos"].toString();
        const auto where = pos == "t" ? juce::Slider::TextBoxAbove
                         : pos == "b" ? juce::Slider::TextBoxBelow
                         : pos == "l" ? juce::Slider::TextBoxLeft
                         : pos == "r" ? juce::Slider::TextBoxRight
                                      : juce::Slider::NoTextBox;
        // The second argument means read-only, so numbers can be typed when the box is above or
        // below, while at the sides it just displays. Any other position text removes the box.
        slider->setTextBoxStyle (where, ! (pos == "t" || pos == "b"), 80, 20);
    }

    applyFocus (*slider, element);
    slider->removeListener (this);
    slider->addListener (this);
}

void DialogComponent::buildTextEditor (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                       juce::TextEditor* editor)
{
    if (editor == nullptr)
        editor = findElementByName (textEditors, name);

    if (editor == nullptr)
    {
        editor = textEditors.add (std::make_unique<juce::TextEditor> (name));
        editor->setMultiLine (false);
        editor->setPasswordCharacter (0);

        // With another look and feel the cast gives null and the field keeps JUCE's own font.
        if (auto* lookAndFeel = dynamic_cast<TNLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            editor->setFont (lookAndFeel->labelFont.withHeight (18.0f));
            editor->applyFontToAllText (lookAndFeel->labelFont.withHeight (18.0f));
        }

        componentsView->addAndMakeVisible (editor);
    }

    // Registered before the text: JUCE tells of a change only to the
    // listeners a field has when it changes, and a new field reports the
    // text it is given.
    editor->removeListener (this);
    editor->addListener (this);
    applyShared (*editor, element, bounds);

    // An update that does not mention "multiline" keeps the field's present mode, which decides
    // below how the text may be shown.
    const bool multiLine = has (element, "multiline") ? (bool) element["multiline"] : editor->isMultiLine();

    if (has (element, "multiline"))
    {
        // Wrapping is stored as wanted only for a field of several lines. The Return key follows
        // the same mode, so a one-line field does not take it as text.
        editor->getProperties().set (wordWrapProperty, multiLine && (bool) element["wordwrap"]);
        editor->setReturnKeyStartsNewLine (multiLine);
    }

    // Empty means that the element gave no text and the field keeps its own. That differs from an
    // empty string, which clears the field.
    std::optional<juce::String> newText;

    if (has (element, "text") || has (element, "default"))
    {
        // "text" goes before "default" when both are given.
        auto text = (has (element, "text") ? element["text"] : element["default"]).toString();

        if ((bool) element["showcontrols"])
            text = withControlsVisible (text);

        newText = std::move (text);
    }

    // The field holds the recipe's text as it is: it is handed back. JUCE
    // lays a field out again at each change, and wrapping a word wider than
    // a line costs the square of its length, so a text with a word longer
    // than a line can ever need is not wrapped: the field scrolls sideways.
    // The wrap is off while the text changes, so no step wraps the wrong text.
    if (newText.has_value())
    {
        editor->setMultiLine (multiLine, false);

        // Two texts a field cannot show as they are: JUCE's editor counts a
        // word's characters in 16 bits (given a longer word it never agrees
        // with itself on its text and sets it again and again), and a one-line
        // field cannot show line breaks (JUCE asserts on them). Such a text is
        // shown bounded, with spaces for the breaks of a one-line field, and
        // the field still hands back the recipe's text until the user edits
        // what it shows.
        auto& properties = editor->getProperties();
        const bool tooLong = hasWordLongerThan (*newText, longestEditorWord);

        if (tooLong || (! multiLine && newText->containsAnyOf ("\r\n")))
        {
            auto shown = tooLong ? WrappedText::bounded (*newText) : *newText;

            // The pair is replaced first so that it becomes one space; the second step then maps
            // each single break. "a\r\nb\nc" becomes "a b c". Without the first step the pair
            // would leave two spaces.
            if (! multiLine)
                shown = shown.replace ("\r\n", " ").replaceCharacters ("\r\n", "  ");

            // Both texts are stored before setText, because its change report may reach a listener
            // that reads them. The shown text is what the field's content can be compared with to
            // tell whether it was edited.
            properties.set (heldTextProperty, *newText);
            properties.set (shownTextProperty, shown);
            newText = std::move (shown);
        }
        else
        {
            // A text that can be shown as it is needs no substitute. Leaving the old entries would
            // keep an earlier text beside the new one.
            properties.remove (heldTextProperty);
            properties.remove (shownTextProperty);
        }

        editor->setText (*newText, ! (bool) element["silent"]);
    }

    // Decided from the field's present text on every call, since an update can change the mode
    // without giving a text. The wrap needs three things: several lines, the stored wish and no
    // word above the limit.
    editor->setMultiLine (multiLine, multiLine && (bool) editor->getProperties()[wordWrapProperty]
                                         && ! hasWordLongerThan (editor->getText(), WrappedText::maxWordLength));

    if (element["label"].isString())
        editor->setTooltip (WrappedText::bounded (element["label"].toString()));

    if (has (element, "readonly"))
        editor->setReadOnly ((bool) element["readonly"]);

    applyFocus (*editor, element);

    // A text of several lines is read from its first line (a recipe's help,
    // a question); a one-line field is typed on at its end.
    if (editor->isMultiLine())
        editor->moveCaretToTop (false);
    else
        editor->moveCaretToEnd();
}

void DialogComponent::buildFileSelect (const juce::String& name, const juce::var& element, const juce::Rectangle<int>* bounds,
                                       juce::FilenameComponent* field)
{
    auto settings = fileSettings (element);
    const auto path = element["path"].toString();

    if (field == nullptr)
        field = findElementByName (fileSelects, name);

    // Creates the field for both a first build and a rebuild. Most of these settings go into the
    // constructor, so changing one later takes a new field.
    auto make = [&] (const juce::File& file, const juce::var& s)
    {
        auto made = std::make_unique<juce::FilenameComponent> (name, file, (bool) s["editable"], (bool) s["dir"], (bool) s["saving"],
                                                                s["wildcard"].toString(), s["suffix"].toString(),
                                                                WrappedText::bounded (s["label"].toString()));
        made->setName (name);
        return made;
    };

    // Set only when an existing field is rebuilt, not when one is made for the first time.
    bool isNew = false;

    if (field == nullptr)
    {
        field = fileSelects.add (make (fileFromPath (path), settings));
        // Kept in step with fileSelects, so that an index found there also finds the settings.
        fileSelectSettings.add (settings);
        componentsView->addAndMakeVisible (field);
    }
    else
    {
        const int index = fileSelects.indexOf (field);
        const auto stored = fileSelectSettings[index];
        static const char* const keys[] = { "dir", "saving", "wildcard", "suffix", "label", "editable" };
        bool differs = false;

        // Compares just the keys that the element gives. The others hold defaults in settings and
        // would look like changes: an update with nothing but a "path" must not rebuild the field.
        for (auto* key : keys)
            if (has (element, key) && ! (settings[key] == stored[key]))
                differs = true;

        if (differs)
        {
            // Read while the old field still exists, so that a rebuild without a "path" keeps the
            // user's file.
            const auto file = has (element, "path") ? fileFromPath (path) : field->getCurrentFile();
            auto* merged = new juce::DynamicObject();
            juce::var mergedSettings (merged);

            for (auto* key : keys)
                merged->setProperty (key, has (element, key) ? settings[key] : stored[key]);

            // When the update does not say, the file itself decides whether the new field chooses
            // folders; this replaces the stored setting.
            if (! has (element, "dir"))
                merged->setProperty ("dir", file.isDirectory());

            // An update may have changed the box without a rebuild, so the
            // box itself says whether it is editable.
            if (! has (element, "editable"))
                merged->setProperty ("editable", isFilenameEditable (*field));

            // Position and enabled state are saved because removing the field from fileSelects
            // destroys it.
            const auto oldBounds = field->getBounds();
            const bool wasEnabled = field->isEnabled();
            field->removeListener (this);
            componentsView->removeChildComponent (field);
            // Both arrays lose the same index here and gain their new entry at the end below, so
            // they stay matched. The field's own index changes with that.
            fileSelectSettings.remove (index);
            fileSelects.remove (index);

            // The field's settings as built: what the element left out must
            // survive the next rebuild too.
            field = fileSelects.add (make (file, mergedSettings));
            fileSelectSettings.add (mergedSettings);
            field->setBounds (oldBounds);
            field->setEnabled (wasEnabled);
            componentsView->addAndMakeVisible (field);
            isNew = true;
        }
    }

    applyShared (*field, element, bounds);

    if (has (element, "editable"))
        field->setFilenameIsEditable ((bool) element["editable"]);

    if (element["path"].isString())
    {
        const auto file = fileFromPath (path);

        // The rebuilt field was made with this file, and setting it again would be no change.
        // Emptying it silently first lets the call below report it.
        if (isNew && field->getCurrentFile() == file)
            field->setCurrentFile ({}, false, juce::dontSendNotification);

        // The second argument adds the file to the field's list of recent ones. "silent"
        // suppresses the event but not the change.
        field->setCurrentFile (file, true, (bool) element["silent"] ? juce::dontSendNotification : juce::sendNotificationAsync);
    }

    field->removeListener (this);
    field->addListener (this);
}

//==============================================================================
juce::String DialogComponent::withControlsVisible (const juce::String& text)
{
    // One buffer, made a text once: appending to a juce::String measures the
    // whole text at every character, and a recipe's label may be long.
    juce::MemoryOutputStream shown (text.getNumBytesAsUTF8() + 16);

    // The loop head has no step, because getAndAdvance moves p to the next character.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Marks and controls that alter the direction of text without being seen themselves, so a
        // line could read differently from its real order.
        const bool bidi = c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);

        // A line feed stays, so the text keeps its lines. Other controls become symbols: a tab,
        // 0x09, turns into U+2409 and a carriage return into U+240D. Invisible characters are
        // spelt out, so 0x202e becomes "<U+202E>" and 0x85 is padded to "<U+0085>".
        if (c == '\n')
            shown.appendUTF8Char (c);
        else if (c < 0x20)
            shown.appendUTF8Char ((juce::juce_wchar) (0x2400 + c));    // the Control Pictures block: ␀ … ␟
        else if (c == 0x7f)
            shown.appendUTF8Char ((juce::juce_wchar) 0x2421);          // ␡
        else if (bidi || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029 || c == 0xfeff || (c >= 0x200b && c <= 0x200d))
            shown << "<U+" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) << ">";
        else
            shown.appendUTF8Char (c);
    }

    return shown.toUTF8();
}
