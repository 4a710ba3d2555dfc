#include "script/natives/ItemNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"

namespace ItemNatives
{
    using namespace native;

    namespace
    {
        juce::String textOrEmptyWhenUndefined (const NativeArguments& args, int n)
        {
            return arg (args, n).isUndefined() ? juce::String() : argText (args, n);
        }

        using FileChooser = void (AppListener::*) (const juce::String&, const juce::String&, const juce::String&, juce::String*);

        // Title, start folder and extensions; the chosen path, empty when cancelled.
        juce::var choosePath (CoreJS_Api& api, const NativeArguments& args, FileChooser chooser)
        {
            const auto title = argText (args, 0), start = argText (args, 1), extensions = argText (args, 2);
            juce::String path;

            if (! api.shouldStop())
                api.callApp ([&] (AppListener& l) { (l.*chooser) (title, start, extensions, &path); });

            return path;
        }

        juce::var makeBounds (std::initializer_list<std::pair<const char*, juce::var>> values)
        {
            auto* bounds = new juce::DynamicObject();

            for (auto& [name, value] : values)
                bounds->setProperty (name, value);

            return juce::var (bounds);
        }
    }

    juce::var dialog (CoreJS_Api& api, const NativeArguments& args)
    {
        // An aborted run, or a callback out of time, is answered nothing at
        // once. A run that was only told to stop still goes to the view,
        // which answers a stopped run's dialog as the stop's close of it
        // would: "returns" void, 1 for each button without "returns", 0 for
        // the others, every other element as described. A dialog asked after
        // the stop, or stopped before the view built it, is closed as soon
        // as it is built, before it is ever painted; one that is open when
        // the stop comes closes with what the user left in it.
        if (api.isAborted() || api.isCallbackTimeUp())
            return {};

        juce::var result (false);
        juce::var form;

        // A form that is exactly a prompt form, asked without title and
        // message, is shown as the gate's own prompt: a copy, under the
        // prompt's callback name, so nothing can change it while it is open.
        const bool wrapped = arg (args, 1).isString() && arg (args, 2).isString();
        const bool plain = ! wrapped || (argText (args, 0).isEmpty() && argText (args, 1).isEmpty());

        if (plain)
        {
            if (const auto prompt = ScriptPermissions::recognisePrompt (wrapped ? arg (args, 3) : arg (args, 0)))
            {
                // A stopped run is asked for no permission: it gets none.
                if (api.shouldStop())
                    return {};

                result = api.showPrompt (ScriptPermissions::makePromptForm (*prompt));
                api.getPermissions().notePromptAnswered (*prompt, result);
                return result;
            }
        }

        if (wrapped)
        {
            const auto title = argText (args, 0), message = argText (args, 1), icon = argText (args, 2);
            const auto callback = textOrEmptyWhenUndefined (args, 4);
            form = arg (args, 3);
            api.callApp ([&] (AppListener& l) { l.showDialog (title, message, icon, form, callback, &result); });
        }
        else
        {
            const auto callback = textOrEmptyWhenUndefined (args, 1);
            form = arg (args, 0);
            api.callApp ([&] (AppListener& l) { l.showDialog ({}, {}, {}, form, callback, &result); });
        }

        return result;
    }

    juce::var openFileDialog (CoreJS_Api& api, const NativeArguments& args)
    {
        return choosePath (api, args, &AppListener::openFileDialog);
    }

    juce::var saveFileDialog (CoreJS_Api& api, const NativeArguments& args)
    {
        return choosePath (api, args, &AppListener::saveFileDialog);
    }

    juce::var openFolderDialog (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto title = argText (args, 0), start = argText (args, 1);
        juce::String path;

        if (! api.shouldStop())
            api.callApp ([&] (AppListener& l) { l.openFolderDialog (title, start, &path); });

        return path;
    }

    juce::var openFilesFoldersDialog (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto title = argText (args, 0), start = argText (args, 1), extensions = argText (args, 2);
        juce::var paths (juce::Array<juce::var>{});

        if (! api.shouldStop())
            api.callApp ([&] (AppListener& l) { l.openFilesFoldersDialog (title, start, extensions, &paths); });

        return paths;
    }

    juce::var getFiles (CoreJS_Api& api, const NativeArguments&)
    {
        juce::var files (false);
        api.callApp ([&] (AppListener& l) { l.getFiles (files); });
        return files;
    }

    juce::var setFiles (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto files = arg (args, 0);
        api.callApp ([&] (AppListener& l) { l.setFiles (files); });
        return true;
    }

    juce::var getItems (CoreJS_Api& api, const NativeArguments&)
    {
        juce::var items (false);
        api.callApp ([&] (AppListener& l) { l.getItems (items); });
        return items;
    }

    juce::var setItems (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto items = arg (args, 0);
        api.callApp ([&] (AppListener& l) { l.setItems (items); });
        return true;
    }

    juce::var setMainMessage (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        api.callApp ([&] (AppListener& l) { l.setMainMessage (text); });
        return true;
    }

    juce::var getFileProperty (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto path = argText (args, 0), key = argText (args, 2);
        // Property names become juce::Identifiers, which cannot be empty.
        if (key.isEmpty())
            return false;

        const auto index = argInt (args, 1);
        juce::String value;
        api.callApp ([&] (AppListener& l) { l.getFileProperty (path, index, key, value); });
        return value;
    }

    juce::var setFileProperty (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto path = argText (args, 0), key = argText (args, 2), value = argText (args, 3);
        // Property names become juce::Identifiers, which cannot be empty.
        if (key.isEmpty())
            return false;

        const auto index = argInt (args, 1);
        api.callApp ([&] (AppListener& l) { l.setFileProperty (path, index, key, value); });
        return true;
    }

    juce::var removeFileProperty (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto path = argText (args, 0), key = argText (args, 2);
        // Property names become juce::Identifiers, which cannot be empty.
        if (key.isEmpty())
            return false;

        const auto index = argInt (args, 1);
        api.callApp ([&] (AppListener& l) { l.removeFileProperty (path, index, key); });
        return true;
    }

    juce::var getFormDialog (CoreJS_Api&, const NativeArguments& args)
    {
        const auto headerText = argText (args, 0);
        const auto okText = arg (args, 1).isUndefined() ? juce::String ("okay") : argText (args, 1);
        const auto cancelText = textOrEmptyWhenUndefined (args, 2);
        const auto width = arg (args, 3).isUndefined() ? 450 : argInt (args, 3);
        // Held at the limits of int, as the width itself is: a width near
        // the lowest int leaves no room below it for the margin.
        const auto okWidth = toWholeNumber<int> ((juce::int64) (cancelText.isNotEmpty() ? width / 2 : width) - 5);

        auto* header = new juce::DynamicObject();
        header->setProperty ("type", "text");
        header->setProperty ("label", headerText);
        header->setProperty ("just", "l");
        header->setProperty ("bounds", makeBounds ({ { "x", 5 }, { "h", 150 }, { "w", width } }));

        auto* okButton = new juce::DynamicObject();
        okButton->setProperty ("is_okay", true);
        okButton->setProperty ("type", "button");
        okButton->setProperty ("grabfocus", true);
        okButton->setProperty ("label", okText);
        okButton->setProperty ("returns", 1);
        okButton->setProperty ("bounds", makeBounds ({ { "x", 5 }, { "w", okWidth } }));

        auto* form = new juce::DynamicObject();
        form->setProperty ("header", juce::var (header));
        form->setProperty ("button1", juce::var (okButton));

        if (cancelText.isNotEmpty())
        {
            auto* cancelButton = new juce::DynamicObject();
            cancelButton->setProperty ("is_cancel", true);
            cancelButton->setProperty ("type", "button");
            cancelButton->setProperty ("label", cancelText);
            cancelButton->setProperty ("returns", 0);
            cancelButton->setProperty ("bounds", makeBounds ({ { "y", -1 }, { "x", width * 0.5 }, { "w", width * 0.5 - 5.0 } }));
            form->setProperty ("button2", juce::var (cancelButton));
        }

        return juce::var (form);
    }
}
