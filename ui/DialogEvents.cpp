/*
 * Turns what the user does to a dialog's elements into event objects, and reads the state of those
 * elements into the result object. The listener callbacks build an event from a type and the
 * element's name, add its current values and queue it with pushEvent, so no script code runs
 * inside them. Return and Escape take a detour through answerByKey, which triggers a click, so
 * that buttonClicked alone stores a button's answer in returnValue for buildDialogResult to read.
 * Buttons and buttonReturns run parallel by index, while menus are found by the button's name.
 */
#include "ui/DialogComponent.h"

#include "script/JavascriptLiteral.h"
#include "ui/WrappedText.h"

namespace
{
    juce::var makeEvent (const char* type, const juce::String& name)
    {
        auto* event = new juce::DynamicObject();
        event->setProperty ("type", type);
        event->setProperty ("name", name);
        return juce::var (event);
    }

    // The event must hold a DynamicObject, as makeEvent's do. Copies of a var share that object,
    // so a property set through one copy shows in all of them.
    void set (juce::var& event, const char* key, const juce::var& value)
    {
        event.getDynamicObject()->setProperty (key, value);
    }

    // Objects and arrays count as 0, and so do NaN and infinities. The clamp comes before the cast
    // because converting an out-of-range double to int is undefined: 3.7 gives 3, 1e12 gives
    // 2147483647.
    int menuValue (const juce::var& value)
    {
        const auto number = value.isObject() || value.isArray() ? 0.0 : (double) value;
        return std::isfinite (number) ? (int) juce::jlimit (-2147483647.0, 2147483647.0, number) : 0;
    }
}

//==============================================================================
juce::String DialogComponent::eventToScriptText (const juce::var& event)
{
    juce::String text ("{");
    bool first = true;

    // Anything but an object leaves the text as "{}", which is still a valid literal.
    if (auto* object = event.getDynamicObject())
    {
        for (auto& property : object->getProperties())
        {
            text << (first ? "" : ", ") << toJavascriptStringLiteral (property.name.toString()) << ": ";
            first = false;
            const auto& value = property.value;

            // The type decides the form, so the text "1" stays a string and the number 1 a number.
            // Non-finite doubles, nested objects, arrays and void all end as null.
            if (value.isString())
                text << toJavascriptStringLiteral (value.toString());
            else if (value.isBool())
                text << ((bool) value ? "true" : "false");
            else if (value.isInt() || value.isInt64())
                text << juce::String ((juce::int64) value);
            else if (value.isDouble() && std::isfinite ((double) value))
                text << juce::JSON::toString (value, true, 15);
            else
                text << "null";
        }
    }

    return text + "}";
}

// Fills the menu and values in step: {"A": 0, "B": {"C": 7}} gives A the ID 1 and C, inside
// submenu B, the ID 2, with values [0, 7]. A description that is no object gives an empty menu and
// empty values.
juce::PopupMenu DialogComponent::makeButtonMenu (const juce::var& menu, juce::Array<int>& values)
{
    juce::PopupMenu popup;
    values.clear();

    auto* object = menu.getDynamicObject();

    if (object == nullptr)
        return popup;

    // Recipes may give any value, 0 and repeats included: the menu itself only
    // ever sees the program's own IDs.
    auto addItem = [&values] (juce::PopupMenu& target, const juce::String& text, const juce::var& value)
    {
        if (values.size() >= maxMenuEntries)
            return;

        // The value goes in first, so the new size is the item's ID. IDs thus start at 1, as JUCE
        // keeps 0 for a menu dismissed without a choice.
        values.add (menuValue (value));
        target.addItem (values.size(), text.isEmpty() ? juce::String (" ") : WrappedText::bounded (text));
    };

    for (auto& property : object->getProperties())
    {
        // Without this check, submenus past the limit would still be added, with nothing in them.
        if (values.size() >= maxMenuEntries)
            break;

        if (auto* sub = property.value.getDynamicObject())
        {
            juce::PopupMenu subMenu;

            // Menus go one level deep: an object inside a submenu becomes a plain item with the
            // value 0.
            for (auto& item : sub->getProperties())
                addItem (subMenu, item.name.toString(), item.value.isObject() ? juce::var (0) : item.value);

            popup.addSubMenu (WrappedText::bounded (property.name.toString()), subMenu);
        }
        else
        {
            addItem (popup, property.name.toString(), property.value);
        }
    }

    return popup;
}

void DialogComponent::buttonClicked (juce::Button* button)
{
    // A button that is not in the array gets -1: it skips the gate and leaves returnValue alone,
    // but still queues its event.
    const int index = buttons.indexOf (dynamic_cast<juce::TextButton*> (button));

    // A click made before the dialog was there was meant for what stood there.
    if (index >= 0 && ! openingGate.admitsPressBeingHandled())
        return;

    // A void entry marks a button without "returns"; clicking it keeps whatever answer was stored
    // before.
    if (index >= 0 && ! buttonReturns[index].isVoid())
        returnValue = buttonReturns[index];

    auto event = makeEvent ("button", button->getName());

    if (button->getClickingTogglesState())
        set (event, "toggle", button->getToggleState());

    const auto* menu = buttonMenus.contains (button->getName()) ? &buttonMenus.getReference (button->getName()) : nullptr;

    if (menu == nullptr || ! menu->isObject())
    {
        pushEvent (event);
        return;
    }

    // The menu is answered after this method has returned, so the callback must share ownership of
    // the values.
    auto values = std::make_shared<juce::Array<int>>();
    auto popup = makeButtonMenu (*menu, *values);

    // With nothing to choose from, the event goes out at once, with the same 0 a dismissed menu
    // gives.
    if (popup.getNumItems() == 0)
    {
        set (event, "menu", 0);
        pushEvent (event);
        return;
    }

    // Shown without a nested loop; the choice is pushed only into the dialog
    // that showed the menu, and only while it is still open.
    const auto number = requestNumber.load();
    // The view may be destroyed while the menu is open; the pointer then reads as null and the
    // choice is dropped.
    juce::Component::SafePointer<DialogComponent> view (this);
    popup.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button),
                         [view, number, event, values] (int chosen) mutable
                         {
                             if (view == nullptr || ! view->dialogActive.load() || view->requestNumber.load() != number)
                                 return;

                             // With values [5, 9], a chosen ID of 2 reports 9. A dismissed menu
                             // reports 0, which the script cannot tell from an item whose own
                             // value is 0.
                             set (event, "menu", chosen > 0 && chosen <= values->size() ? (*values)[chosen - 1] : 0);
                             view->pushEvent (event);
                         });
}

void DialogComponent::comboBoxChanged (juce::ComboBox* box)
{
    auto event = makeEvent ("combobox", box->getName());
    set (event, "text", box->getText());
    // The index is -1 when no item of the list is selected.
    set (event, "index", box->getSelectedItemIndex());
    pushEvent (event);
}

void DialogComponent::sliderValueChanged (juce::Slider* slider)
{
    auto event = makeEvent ("slider", slider->getName());
    set (event, "value", slider->getValue());
    pushEvent (event);
}

void DialogComponent::filenameComponentChanged (juce::FilenameComponent* field)
{
    auto event = makeEvent ("fileselect", field->getName());
    set (event, "path", field->getCurrentFile().getFullPathName());
    pushEvent (event);
}

// Compares what the editor shows now with what was put there. As long as both are equal the held
// text is returned; one edit makes the shown text count, and undoing that edit brings the held
// text back.
juce::String DialogComponent::fieldText (const juce::TextEditor& editor)
{
    const auto& properties = editor.getProperties();
    auto text = editor.getText();

    if (properties.contains (heldTextProperty) && text == properties[shownTextProperty].toString())
        return properties[heldTextProperty].toString();

    return text;
}

void DialogComponent::textEditorTextChanged (juce::TextEditor& editor)
{
    auto event = makeEvent ("texteditor", editor.getName());
    set (event, "text", fieldText (editor));
    pushEvent (event);
}

void DialogComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    auto event = makeEvent ("texteditor", editor.getName());
    set (event, "text", fieldText (editor));
    // This property sets the event apart from a plain text change, which carries the same type and
    // text.
    set (event, "return", true);
    pushEvent (event);
}

void DialogComponent::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    auto event = makeEvent ("texteditor", editor.getName());
    set (event, "text", fieldText (editor));
    set (event, "escape", true);
    pushEvent (event);
}

bool DialogComponent::keyPressed (const juce::KeyPress& key)
{
    // A field that takes typing has Return and Escape for itself: they are
    // its events, which the recipe may answer as it likes.
    if (auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        focused != nullptr && ! focused->isReadOnly() && componentsView->isParentOf (focused))
        return false;

    // The comparison includes modifiers, so Shift+Return is not taken as an answer and goes on to
    // the parent.
    if (key == juce::KeyPress::returnKey)
        return answerByKey (true);

    if (key == juce::KeyPress::escapeKey)
        return answerByKey (false);

    return false;
}

// True means the key is used up, false passes it on to the parent component.
bool DialogComponent::answerByKey (bool okay)
{
    if (! dialogActive.load())
        return false;

    // Typed before the dialog was there, the key was meant for nothing in it.
    if (! openingGate.admitsPressBeingHandled())
        return true;

    juce::TextButton* target = okay ? okayKeyButton.getComponent() : cancelKeyButton.getComponent();

    // A lone button stands in for either key, even without a mark.
    if (target == nullptr && buttons.size() == 1)
        target = buttons.getFirst();

    // Only a button that answers the dialog: a key never runs what a
    // button without "returns" makes the recipe do.
    const int index = buttons.indexOf (target);

    if (index < 0 || buttonReturns[index].isVoid() || ! target->isVisible() || ! target->isEnabled())
        return false;

    // The click is posted, not run here: returnValue is still unchanged when this returns.
    target->triggerClick();
    return true;
}

//==============================================================================
juce::var DialogComponent::buildDialogResult() const
{
    // The elements share one object with "returns", so of two equal names the one written last
    // stays.
    auto* result = new juce::DynamicObject();
    result->setProperty ("returns", returnValue);

    for (int i = 0; i < buttons.size(); ++i)
    {
        const auto name = buttons[i]->getName();

        // A menu button reports its own "returns" value whether or not it was clicked. Others
        // report a match with the answer: with "returns" of 1 and 2 and an answer of 2 they get 0
        // and 1, and buttons with equal values get the same mark.
        if (buttonMenus.contains (name))
            result->setProperty (name, buttonReturns[i]);
        else
            result->setProperty (name, returnValue.equals (buttonReturns[i]) ? 1 : 0);
    }

    for (auto* box : toggleBoxes)   result->setProperty (box->getName(), box->getToggleState());
    for (auto* box : comboBoxes)    result->setProperty (box->getName(), box->getText());
    for (auto* slider : sliders)    result->setProperty (slider->getName(), slider->getValue());
    for (auto* editor : textEditors) result->setProperty (editor->getName(), fieldText (*editor));
    for (auto* field : fileSelects) result->setProperty (field->getName(), field->getCurrentFile().getFullPathName());

    return juce::var (result);
}
