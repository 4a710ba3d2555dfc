#include "app/NamedStores.h"

#include "platform/FileOperations.h"
#include "script/NestingLimits.h"

namespace
{
    struct StoreContent
    {
        juce::var parsed;       // void when missing, empty or not valid JSON
        bool broken = false;    // holds text that is not a JSON object
    };

    int readHexQuad (juce::String::CharPointerType p)
    {
        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());

            if (digit < 0)
                return -1;

            value = value * 16 + digit;
        }

        return value;
    }

    // The framework writes a character beyond U+FFFF as two escapes of four
    // hexadecimal digits (a surrogate pair) but reads each as a character of its own, which
    // would corrupt such names and paths. This turns every escaped pair into
    // the character itself before the text is parsed; other escapes stay.
    juce::String joinEscapedSurrogatePairs (const juce::String& json)
    {
        if (! json.containsIgnoreCase ("\\ud"))
            return json;

        juce::Array<juce::juce_wchar> out;
        out.ensureStorageAllocated (json.length() + 1);

        for (auto p = json.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c != '\\')
            {
                out.add (c);
                continue;
            }

            auto escape = p;
            const auto next = escape.getAndAdvance();

            if (next == 'u')
            {
                const auto high = readHexQuad (escape);

                if (high >= 0xd800 && high <= 0xdbff && *(escape + 4) == '\\' && *(escape + 5) == 'u')
                {
                    const auto low = escape + 6;
                    const auto lowValue = readHexQuad (low);

                    if (lowValue >= 0xdc00 && lowValue <= 0xdfff)
                    {
                        out.add ((juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (lowValue - 0xdc00)));
                        p = low + 4;
                        continue;
                    }
                }
            }

            // Any other escape is copied whole, so an escaped backslash never starts a pair.
            out.add (c);

            if (next != 0)
            {
                out.add (next);
                ++p;
            }
        }

        out.add (0);
        return juce::String (juce::CharPointer_UTF32 (out.getRawDataPointer()));
    }

    juce::DynamicObject* getObject (const juce::var& parsed)
    {
        return parsed.getDynamicObject();   // nullptr for arrays and everything else
    }

    StoreContent readStoreFile (const juce::File& file)
    {
        StoreContent content;
        const auto text = file.loadFileAsString();

        if (text.trim().isEmpty())
            return content;

        const auto joined = joinEscapedSurrogatePairs (text);

        // A file nested too deeply for the parser's recursion is as broken as
        // one that is no JSON: it is set aside like one.
        if (! isWithinNestingLimits (joined, NestingLimits::json) || juce::JSON::parse (joined, content.parsed).failed())
            content.parsed = juce::var();

        content.broken = getObject (content.parsed) == nullptr;
        return content;
    }

    // "spices.json.broken-20240305-090507", numbered when that name is taken.
    juce::File findAsideFile (const juce::File& file)
    {
        const auto base = file.getFileName() + ".broken-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        auto aside = file.getSiblingFile (base);

        for (int number = 2; aside.exists(); ++number)
            aside = file.getSiblingFile (base + "-" + juce::String (number));

        return aside;
    }

    // The whole file goes into a hidden temporary file beside the target in
    // one checked write, is synced, and only then replaces the target.
    bool writeStoreFile (const juce::File& target, const juce::String& json)
    {
        juce::MemoryOutputStream bytes;

        if (! bytes.writeText (json, true, true, "\r\n"))
            return false;

        return FileOperations::replaceWithData (target, bytes.getData(), bytes.getDataSize()).wasOk();
    }
}

NamedStores::NamedStores (std::function<juce::File()> folderToUse, std::function<void (const juce::String&)> logToUse)
    : folder (std::move (folderToUse)), log (std::move (logToUse))
{
}

const juce::StringArray& NamedStores::getKnownStores()
{
    static const juce::StringArray names { "allowed_folders", "allowed_apps", "global_var", "spices" };
    return names;
}

bool NamedStores::isKnownStore (const juce::String& store)
{
    return getKnownStores().contains (store);   // exact: a store name is a file name
}

juce::File NamedStores::getStoreFile (const juce::String& store) const
{
    if (! isKnownStore (store) || folder == nullptr)
        return {};

    return folder().getChildFile (store + ".json");
}

juce::var NamedStores::readParsed (const juce::String& store) const
{
    if (! isKnownStore (store))
        return {};

    return readStoreFile (getStoreFile (store)).parsed;
}

bool NamedStores::getEntries (const juce::String& store, juce::NamedValueSet& out) const
{
    const auto parsed = readParsed (store);

    if (auto* object = getObject (parsed))
    {
        out = object->getProperties();
        return true;
    }

    return false;
}

bool NamedStores::getValue (const juce::String& store, const juce::String& key, juce::String& out) const
{
    const auto parsed = readParsed (store);

    if (auto* object = getObject (parsed))
    {
        out = object->getProperty (key).toString();
        return true;
    }

    return false;
}

bool NamedStores::setValue (const juce::String& store, const juce::String& key, const juce::String& value)
{
    return modify (store, [&] (juce::DynamicObject& object)
    {
        object.setProperty (key, value);
        return true;
    });
}

bool NamedStores::removeValue (const juce::String& store, const juce::String& key)
{
    return modify (store, [&] (juce::DynamicObject& object)
    {
        object.removeProperty (key);
        return true;
    });
}

bool NamedStores::ensureDefault (const juce::String& store, const juce::String& key, const juce::String& value)
{
    return modify (store, [&] (juce::DynamicObject& object)
    {
        if (object.getProperty (key).toString().isNotEmpty())
            return false;

        object.setProperty (key, value);
        return true;
    });
}

bool NamedStores::modify (const juce::String& store, const std::function<bool (juce::DynamicObject&)>& change)
{
    if (! isKnownStore (store))
    {
        report ({ "store \"" + store + "\" is not a known store; nothing written" });
        return false;
    }

    juce::StringArray messages;
    bool written = false;

    {
        const juce::ScopedLock guard (lock);

        const auto file = getStoreFile (store);
        const auto content = readStoreFile (file);
        juce::DynamicObject::Ptr object = getObject (content.parsed);

        if (object == nullptr)
            object = new juce::DynamicObject();

        if (! change (*object))
            return true;

        bool mayWrite = true;

        if (content.broken)
        {
            const auto aside = findAsideFile (file);

            if (file.moveFileTo (aside))
            {
                messages.add ("store file " + file.getFullPathName() + " held no JSON object; kept aside as " + aside.getFileName());
            }
            else
            {
                messages.add ("could not keep the broken store file " + file.getFullPathName() + " aside; nothing written");
                mayWrite = false;
            }
        }

        if (mayWrite)
        {
            written = writeStoreFile (file, juce::JSON::toString (juce::var (object.get()), false, 15));

            if (! written)
                messages.add ("could not write store file " + file.getFullPathName());
        }
    }

    // Outside the lock: the log may reach views that read the stores.
    report (messages);
    return written;
}

void NamedStores::report (const juce::StringArray& messages) const
{
    if (log != nullptr)
        for (auto& message : messages)
            log (message);
}
