/*
 * Turns script values into JSON text and back, and reads or edits the properties of script objects
 * by name or by position. Text coming in is checked for empty names and measured for its longest
 * array before it is parsed; a value going out passes through one writer, which also compacts the
 * one-line form. The property functions edit the object behind the argument in place and answer
 * false when there is none. Positions follow the object's own property set, so removing or
 * renaming a property shifts those after it.
 */
#include "script/natives/JsonNatives.h"

#include "script/CoreJS_Api.h"
#include "script/NativeHelpers.h"
#include "script/NestingLimits.h"

#include <KorvantixJuceFixes.h>

namespace JsonNatives
{
    using namespace native;

    namespace
    {
        // Arrays, texts and numbers are no objects here.
        juce::DynamicObject* objectOf (const juce::var& value)
        {
            return value.isArray() ? nullptr : value.getDynamicObject();
        }

        bool isIndexOf (juce::DynamicObject& object, int index)
        {
            // Refuses negative indexes as well, and every index when the object has no properties.
            return juce::isPositiveAndBelow (index, object.getProperties().size());
        }
    }

    juce::String compactJsonText (const juce::String& json)
    {
        // Every character that changes a flag or is dropped is ASCII, so the
        // UTF-8 bytes are copied as they stand (a multi-byte character whole),
        // into one buffer that becomes the text once.
        const auto* bytes = json.toRawUTF8();
        const auto size = json.getNumBytesAsUTF8();
        // No byte is written more than once, so the result never grows beyond size.
        juce::MemoryOutputStream result (size + 1);
        // At most one flag is set at a time: a quote inside a comment opens no string, and a slash
        // inside a string opens no comment. For example { "a / b" : 1 } becomes {"a / b":1}.
        bool inString = false, inComment = false;

        for (size_t i = 0; i < size; ++i)
        {
            const auto c = bytes[i];

            // An escape is copied as a pair, before the quote test below can see its second half.
            // Otherwise the \" in "a\" b" would end the string early and the space after it would
            // be lost.
            if (inString && c == '\\')
            {
                result.writeByte (c);

                // The escaped character, with all of its bytes.
                if (i + 1 < size)
                    result.writeByte (bytes[++i]);

                // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xc0 reduces to
                // 0x80.
                while (i + 1 < size && ((unsigned char) bytes[i + 1] & 0xc0) == 0x80)
                    result.writeByte (bytes[++i]);

                continue;
            }

            if (c == '"' && ! inComment)
                inString = ! inString;
            else if (c == '/' && ! inString && ! inComment)
                inComment = true;
            else if (c == '\n')
                inComment = false;

            const bool whiteSpace = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';

            if (! whiteSpace || inString || inComment)
                result.writeByte (c);
        }

        return result.toUTF8();
    }

    // The caller picks the failure value, so it can choose one that no written text can be
    // mistaken for.
    juce::var writeValue (CoreJS_Api& api, const juce::String& caller, const juce::var& value,
                          bool oneLine, int maximumDecimalPlaces, const juce::var& failure)
    {
        juce::String text, problem;

        if (! writeJsonWithinLimits (value, oneLine, maximumDecimalPlaces, NestingLimits::writtenValue, text, problem))
        {
            api.logLine (caller + ": " + problem + "; nothing written");
            return failure;
        }

        // Only the one-line form is compacted; the other would lose its line breaks and
        // indentation.
        return oneLine ? compactJsonText (text) : text;
    }

    namespace
    {
        // Finds a property name "" outside any string; the JSON need not be valid.
        bool hasEmptyPropertyName (const juce::String& json)
        {
            bool inString = false, stringIsEmpty = false;

            for (auto p = json.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = p.getAndAdvance();

                if (inString)
                {
                    if (c == '"')
                    {
                        inString = false;

                        // An empty string is a name only when a colon follows, with or without
                        // white space: {"" : 1} is caught, while {"a": ""} passes because a brace
                        // follows.
                        if (stringIsEmpty && *p.findEndOfWhitespace() == ':')
                            return true;
                    }
                    else
                    {
                        stringIsEmpty = false;

                        // Steps over the escaped character so that \" does not close the string;
                        // the end test keeps a trailing backslash from moving past the terminator.
                        if (c == '\\' && ! p.isEmpty())
                            ++p;
                    }
                }
                else if (c == '"')
                {
                    inString = true;
                    // Stays true only if the very next character is the closing quote.
                    stringIsEmpty = true;
                }
            }

            return false;
        }
    }

    juce::var stringToObject (CoreJS_Api&, const NativeArguments& args)
    {
        const auto text = argText (args, 0);
        // juce::JSON would make a juce::Identifier of an empty name, which
        // asserts; such a text is refused like one that does not parse.
        if (text.isEmpty() || hasEmptyPropertyName (text))
            return {};

        // The parser makes every element of an array before anything could
        // refuse the array: a text of commas the string limit allows asks
        // for about 2^30 of them.
        const auto limit = korvantix::juce_fixes::arrayLengthLimit();
        // Has to come before the parse. The array is measured on the raw bytes, under the same
        // depth limit the parser gets, while no element exists yet.
        korvantix::juce_fixes::keepArrayGrowth (findLongestArray (text.toRawUTF8(), text.getNumBytesAsUTF8(),
                                                                  NestingLimits::json.maximumDepth, limit), 0);

        return parseJsonWithinLimits (text, NestingLimits::json);
    }

    juce::var objectToString (CoreJS_Api& api, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        const auto oneLine = argBool (args, 1);
        // Without a third argument, numbers are written with up to 15 decimal places.
        const auto places = countArguments (args) > 2 ? argInt (args, 2) : 15;

        return writeValue (api, nameOf (args), value, oneLine, places, false);
    }

    // Returns the object itself even when it had no such property or the name is empty; false
    // means only that the first argument is no object.
    juce::var removeProperty (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        auto* object = objectOf (value);

        if (object == nullptr)
            return false;

        // No property has an empty name (and juce::Identifier refuses one).
        if (const auto name = argText (args, 1); name.isNotEmpty())
            object->removeProperty (name);

        return value;
    }

    // Properties the first object already has win: merging {a:2, b:3} into {a:1} gives {a:1, b:3}.
    // The merge is shallow, so a nested object is afterwards shared by both.
    juce::var mergeObject (CoreJS_Api&, const NativeArguments& args)
    {
        const auto first = arg (args, 0);
        auto* target = objectOf (first);
        auto* source = objectOf (arg (args, 1));

        if (target == nullptr || source == nullptr)
            return false;

        // A copy, since auto drops the reference: adding to the target cannot disturb the set
        // being walked, even if both arguments are the same object.
        const auto properties = source->getProperties();

        for (auto& property : properties)
            if (! target->hasProperty (property.name))
                target->setProperty (property.name, property.value);

        return first;
    }

    // Answers -1 for a name that is not there and false for no object. A script must compare
    // strictly, as false and index 0 are loosely equal.
    juce::var getObjectKeyIndex (CoreJS_Api&, const NativeArguments& args)
    {
        auto* object = objectOf (arg (args, 0));

        if (object == nullptr)
            return false;

        const auto name = argText (args, 1);
        return name.isEmpty() ? -1 : object->getProperties().indexOf (name);
    }

    juce::var getObjectKey (CoreJS_Api&, const NativeArguments& args)
    {
        auto* object = objectOf (arg (args, 0));
        const auto index = argInt (args, 1);

        if (object == nullptr || ! isIndexOf (*object, index))
            return false;

        return object->getProperties().getName (index).toString();
    }

    // A stored false looks like a refused index; checking the index against getObjectSize first
    // tells them apart.
    juce::var getObjectValue (CoreJS_Api&, const NativeArguments& args)
    {
        auto* object = objectOf (arg (args, 0));
        const auto index = argInt (args, 1);

        if (object == nullptr || ! isIndexOf (*object, index))
            return false;

        return object->getProperties().getValueAt (index);
    }

    // The renamed property moves to the end: index 0 of {a:1, b:2} renamed to "x" gives {b:2,
    // x:1}. If another property already has the new name, it keeps its place and takes the moved
    // value, leaving one property fewer.
    juce::var setObjectKey (CoreJS_Api&, const NativeArguments& args)
    {
        const auto value = arg (args, 0);
        auto* object = objectOf (value);
        const auto index = argInt (args, 1);
        const auto newName = argText (args, 2);

        // A property cannot be renamed to an empty name; nothing changes then.
        if (object == nullptr || ! isIndexOf (*object, index) || newName.isEmpty())
            return false;

        auto& properties = object->getProperties();
        // Copied out first, because the removal destroys the stored value.
        const auto moved = properties.getValueAt (index);
        properties.remove (properties.getName (index));

        return properties.set (newName, moved) ? value : juce::var (false);
    }

    juce::var setObjectValue (CoreJS_Api&, const NativeArguments& args)
    {
        auto* object = objectOf (arg (args, 0));
        const auto index = argInt (args, 1);

        if (object == nullptr || ! isIndexOf (*object, index))
            return false;

        auto& properties = object->getProperties();
        // The name and position stay. The set reports whether anything changed, so storing a value
        // equal to the present one answers false.
        return properties.set (properties.getName (index), arg (args, 2));
    }

    // An object without properties gives 0, which differs from false only in type.
    juce::var getObjectSize (CoreJS_Api&, const NativeArguments& args)
    {
        auto* object = objectOf (arg (args, 0));

        if (object == nullptr)
            return false;

        return object->getProperties().size();
    }
}
