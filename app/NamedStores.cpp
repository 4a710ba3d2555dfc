#include "app/NamedStores.h"

#include "app/FolderSettings.h"

#include "platform/FileBoundary.h"
#include "platform/FileOperations.h"
#include "script/NestingLimits.h"

#include <cstring>
#include <vector>

namespace
{
    using StoreContent = NamedStores::StoreContent;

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

    // True when the text holds "\ud" or "\uD", the start of every escaped
    // surrogate; a pass over its bytes, since a store near the size cap holds
    // tens of millions of characters.
    bool mayHoldAnEscapedSurrogate (const juce::String& json)
    {
        const auto* bytes = json.toRawUTF8();
        const auto size = std::strlen (bytes);

        for (auto* p = static_cast<const char*> (std::memchr (bytes, '\\', size)); p != nullptr && p + 2 < bytes + size;
             p = static_cast<const char*> (std::memchr (p + 1, '\\', (size_t) (bytes + size - p - 1))))
            if (p[1] == 'u' && (p[2] == 'd' || p[2] == 'D'))
                return true;

        return false;
    }

    // The framework writes a character beyond U+FFFF as two escapes of four
    // hexadecimal digits (a surrogate pair) but reads each as a character of its own, which
    // would corrupt such names and paths. This turns every escaped pair into
    // the character itself before the text is parsed; other escapes stay.
    juce::String joinEscapedSurrogatePairs (const juce::String& json)
    {
        if (! mayHoldAnEscapedSurrogate (json))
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

    // The framework's UTF-16 decoding turns each code unit into a character of
    // its own, so a character beyond U+FFFF written directly (not escaped) in a
    // UTF-16 store arrives as two surrogate characters; a UTF-8 file may hold
    // such halves too. Written back, they become an escaped pair, which the
    // reader joins into one character: the name or text would change on the
    // next write. Joining every adjacent pair here gives one form for both.
    // A half without its partner stays as it is.
    juce::String joinSurrogateCharacters (const juce::String& text)
    {
        const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
        const auto isLow  = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };

        bool anyPair = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (isHigh (p.getAndAdvance()) && isLow (*p))
                anyPair = true;

        if (! anyPair)
            return text;

        juce::Array<juce::juce_wchar> out;
        out.ensureStorageAllocated (text.length() + 1);

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (isHigh (c) && isLow (*p))
                out.add ((juce::juce_wchar) (0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00)));
            else
                out.add (c);
        }

        out.add (0);
        return juce::String (juce::CharPointer_UTF32 (out.getRawDataPointer()));
    }

    // Bytes of a store file (UTF-16 with its byte-order mark, or UTF-8) as
    // the reader parses them; the writer checks its own output through here.
    StoreContent parseStoreBytes (const void* data, size_t size)
    {
        StoreContent content;
        const auto text = joinSurrogateCharacters (juce::String::createStringFromData (data, (int) size));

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

    enum class Found { bytes, nothing, unreadable };

    // The bytes of a store file, or why there are none: a file that is there
    // but cannot be read is not an empty store, since the next write would
    // replace the user's entries with nothing.
    Found readStoreBytes (const juce::File& file, const NamedStores::StreamOpener& open, juce::MemoryBlock& bytes,
                          juce::String& problem)
    {
        // Not File::loadFileAsData: it compares the bytes read with the size of
        // whatever file has the name by then, and a write that replaced the
        // file in between would make a sound store look broken. Nor a plain
        // open: a FIFO there would hold the start forever, and a device
        // would never end.
        if (open == nullptr)
        {
            FileOperations::ReadProblem why {};
            const auto read = FileOperations::readRegularFile (file, NamedStores::maxStoreFileBytes, bytes, &why);

            if (read.wasOk())
                return Found::bytes;

            problem = read.getErrorMessage();
            return why == FileOperations::ReadProblem::missing ? Found::nothing : Found::unreadable;
        }

        auto in = open (file);

        if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (in.get()); fileStream != nullptr && ! fileStream->openedOk())
            in.reset();

        if (in == nullptr)
            return file.exists() ? Found::unreadable : Found::nothing;

        in->readIntoMemoryBlock (bytes, (ssize_t) NamedStores::maxStoreFileBytes + 1);

        if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (in.get()); fileStream != nullptr && fileStream->getStatus().failed())
            return Found::unreadable;

        if (bytes.getSize() > NamedStores::maxStoreFileBytes)
        {
            problem = "is larger than " + juce::String ((juce::int64) NamedStores::maxStoreFileBytes) + " bytes";
            return Found::unreadable;
        }

        return Found::bytes;
    }

    // Texts compare as texts (an escaped pair and its character are one
    // text); anything else by how the writer puts it.
    bool isSameValue (const juce::var& a, const juce::var& b)
    {
        if (a.isString() || b.isString())
            return a.isString() && b.isString() && a.toString() == b.toString();

        return juce::JSON::toString (a, true, 15) == juce::JSON::toString (b, true, 15);
    }

    // A text the writer turns into what the reader turns back into that
    // same text. Each character is written as itself, as an escape, or (past
    // U+FFFF) as an escaped pair of surrogates, which the reader joins again.
    // A surrogate half of the text's own would be joined with a neighbour,
    // a character past U+10FFFF has no pair, and the writer ends at a zero:
    // texts that hold one of them are checked by reading them back.
    bool readsBackAsItself (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c == 0 || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
                return false;
        }

        return true;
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

    /** UTF-16 code units gathered in one block, as little-endian bytes. */
    struct Utf16Units
    {
        std::vector<juce::uint16> units;

        void add (juce::uint32 unit)        { units.push_back (juce::ByteOrder::swapIfBigEndian ((juce::uint16) unit)); }
        void add (const char* ascii)        { while (*ascii != 0) add ((juce::uint32) (unsigned char) *ascii++); }

        void addEscape (juce::uint32 unit)
        {
            static constexpr char digits[] = "0123456789abcdef";
            add ("\\u");

            for (int shift = 12; shift >= 0; shift -= 4)
                add ((juce::uint32) (unsigned char) digits[(unit >> shift) & 0xf]);
        }

        // What the framework's JSON writer makes of a text between its
        // quotes: the same escapes, in lower-case hexadecimal, a character
        // past U+FFFF as the two halves the framework's UTF-16 writer makes
        // of it, and the end at the first zero.
        void addJsonText (juce::String::CharPointerType text)
        {
            for (;;)
            {
                const auto c = (juce::uint32) text.getAndAdvance();

                switch (c)
                {
                    case 0:     return;
                    case '\"': add ("\\\""); break;
                    case '\\': add ("\\\\"); break;
                    case '\a': add ("\\a"); break;
                    case '\b': add ("\\b"); break;
                    case '\f': add ("\\f"); break;
                    case '\t': add ("\\t"); break;
                    case '\r': add ("\\r"); break;
                    case '\n': add ("\\n"); break;

                    default:
                        if (c >= 32 && c < 127)
                        {
                            add (c);
                        }
                        else if (c >= 0x10000)
                        {
                            addEscape ((juce::uint16) (0xd800 + ((c - 0x10000) >> 10)));
                            addEscape ((juce::uint16) (0xdc00 + ((c - 0x10000) & 0x3ff)));
                        }
                        else
                        {
                            addEscape (c);
                        }

                        break;
                }
            }
        }
    };

    // The framework's multi-line JSON of the object, as UTF-16 with its
    // byte-order mark and CR LF line ends. A store of texts only, as the
    // program writes them, is written here straight into UTF-16 in one pass:
    // the framework's writer grows its text a megabyte at a time and then
    // converts it character by character, which near the size cap took
    // longer than reading the store. Any other value takes the framework's
    // own way, indentation and numbers included.
    bool writeStoreText (juce::DynamicObject& object, juce::MemoryOutputStream& bytes)
    {
        const auto& properties = object.getProperties();

        for (const auto& property : properties)
            if (! property.value.isString())
                return bytes.writeText (juce::JSON::toString (juce::var (&object), false, 15), true, true, "\r\n");

        Utf16Units text;
        text.add (0xfeff);
        text.add ("{\r\n");

        for (int i = 0; i < properties.size(); ++i)
        {
            text.add ("  \"");
            text.addJsonText (properties.getName (i).getCharPointer());
            text.add ("\": \"");
            text.addJsonText (properties.getValueAt (i).toString().getCharPointer());
            text.add (i < properties.size() - 1 ? "\",\r\n" : "\"\r\n");
        }

        text.add ("}");
        return bytes.write (text.units.data(), text.units.size() * sizeof (juce::uint16));
    }

    // The store's text as the file's bytes.
    juce::Result encodeStoreFile (juce::DynamicObject& object, const juce::File& target, juce::MemoryOutputStream& bytes)
    {
        if (! writeStoreText (object, bytes))
            return juce::Result::fail ("could not write store file " + target.getFullPathName());

        if (bytes.getDataSize() > NamedStores::maxStoreFileBytes)
            return juce::Result::fail ("store file " + target.getFullPathName() + " would be larger than "
                                       + juce::String ((juce::int64) NamedStores::maxStoreFileBytes) + " bytes; nothing written");

        return juce::Result::ok();
    }
}

NamedStores::NamedStores (std::function<juce::File()> folderToUse, std::function<void (const juce::String&)> logToUse,
                          std::function<void (const juce::String&)> tellUserToUse, StreamOpener openToUse)
    : folder (std::move (folderToUse)), log (std::move (logToUse)), tellUser (std::move (tellUserToUse)),
      open (std::move (openToUse))
{
}

NamedStores::StoreContent NamedStores::read (const juce::File& file, juce::StringArray& messages, juce::StringArray& userMessages) const
{
    juce::String why;
    juce::MemoryBlock bytes;
    StoreContent content;
    const auto found = readStoreBytes (file, open, bytes, why);
    bytesRead += (juce::int64) bytes.getSize();

    if (found == Found::unreadable)
        content.unreadable = true;
    else if (found == Found::bytes)
        content = parse (bytes.getData(), bytes.getSize());

    // A store whose entries are not used says so, once until it changes:
    // otherwise only a later failure (an unknown spice, a missing folder)
    // would show, without its cause.
    const auto problem = content.unreadable         ? (why.isNotEmpty() ? why + "; " : juce::String()) + "could not be read; kept as it is, nothing written to it"
                       : ! content.broken           ? juce::String()
                       : content.parsed.isArray()   ? juce::String ("holds an array, not an object; its entries are not used")
                                                    : juce::String ("does not parse as a JSON object; its entries are not used");
    const auto path = file.getFullPathName();
    const auto seen = problem + " " + juce::String (file.getSize()) + " " + juce::String (file.getLastModificationTime().toMilliseconds());
    const juce::ScopedLock guard (reportedLock);

    if (problem.isEmpty())
    {
        reportedProblems.erase (path);
    }
    else if (reportedProblems[path] != seen)
    {
        reportedProblems[path] = seen;
        messages.add ("store file " + path + " " + problem);

        if (content.unreadable)
            userMessages.add ("The store file " + path + (why.isEmpty() || why.startsWith ("cannot") ? juce::String (" could not be read (check its permissions). ")
                                                                                                           : " " + why + ". ")
                              + "Its entries are kept: nothing is written to it until it can be read again.");
    }

    return content;
}

NamedStores::StoreContent NamedStores::parse (const void* data, size_t size) const
{
    ++parses;
    bytesParsed += (juce::int64) size;
    return parseStoreBytes (data, size);
}

bool NamedStores::readsBackTheSame (juce::DynamicObject& written) const
{
    // The reader takes a store text entry by entry, as the writer makes it,
    // so each entry that reads back as itself keeps the whole text true.
    // Only an entry that is not plainly a text with a name is written alone
    // and read back: a whole store near the size cap is never parsed again.
    const auto& properties = written.getProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName (i);
        const auto& value = *properties.getVarPointerAt (i);

        if (value.isString() && readsBackAsItself (name.toString()) && readsBackAsItself (value.toString()))
            continue;

        juce::DynamicObject::Ptr alone (new juce::DynamicObject());
        alone->setProperty (name, value);
        juce::MemoryOutputStream bytes;

        if (! writeStoreText (*alone, bytes))
            return false;

        const auto parsed = parse (bytes.getData(), bytes.getDataSize()).parsed;
        auto* readBack = getObject (parsed);

        if (readBack == nullptr || readBack->getProperties().size() != 1
             || readBack->getProperties().getName (0) != name || ! isSameValue (value, *readBack->getProperties().getVarPointerAt (0)))
            return false;
    }

    return true;
}

bool NamedStores::holdsExactly (const juce::File& file, const void* data, size_t size) const
{
    juce::MemoryBlock found;
    juce::String problem;
    const auto read = readStoreBytes (file, open, found, problem);
    bytesRead += (juce::int64) found.getSize();
    return read == Found::bytes && found.getSize() == size && std::memcmp (found.getData(), data, size) == 0;
}

NamedStores::Work NamedStores::getWork() const noexcept
{
    return { parses.load(), bytesParsed.load(), bytesRead.load() };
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

    return FileOperations::childOf (folder(), store + ".json");
}

juce::var NamedStores::readParsed (const juce::String& store) const
{
    if (! isKnownStore (store))
        return {};

    juce::StringArray messages, userMessages;
    auto parsed = read (getStoreFile (store), messages, userMessages).parsed;
    report (messages, userMessages);
    return parsed;
}

bool NamedStores::getEntries (const juce::String& store, juce::NamedValueSet& out) const
{
    const auto parsed = readParsed (store);

    if (auto* object = getObject (parsed))
    {
        auto entries = object->getProperties();

        for (int i = entries.size(); --i >= 0;)
        {
            const auto name = entries.getName (i).toString();
            juce::String value (entries.getValueAt (i).toString());

            if (! applyFolderRule (store, name, value))
                entries.remove (entries.getName (i));
            else if (entries.getValueAt (i).isString() && value != entries.getValueAt (i).toString())
                entries.set (entries.getName (i), value);
        }

        out = entries;
        return true;
    }

    return false;
}

bool NamedStores::getValue (const juce::String& store, const juce::String& key, juce::String& out) const
{
    const auto parsed = readParsed (store);

    if (auto* object = getObject (parsed))
    {
        const auto name = joinSurrogateCharacters (key);
        out = object->getProperty (name).toString();

        // An absent entry reads as empty, as in every store.
        if (object->hasProperty (name) && ! applyFolderRule (store, name, out))
            out = {};

        return true;
    }

    return false;
}

juce::String NamedStores::refuseFolderSetting (const juce::String& store, const juce::String& key, const juce::String& value) const
{
    if (store != "allowed_folders" || folder == nullptr)
        return {};

    const auto reason = FolderSettings::refusal (key, value, folder());
    return reason.isEmpty() ? juce::String()
                            : "folder setting \"" + key + "\" refused: " + value + " " + reason;
}

bool NamedStores::applyFolderRule (const juce::String& store, const juce::String& key, juce::String& value) const
{
    const auto refused = refuseFolderSetting (store, key, value);

    if (refused.isEmpty())
        return true;

    const auto fallback = FolderSettings::getDefaultFolder (key, folder());

    bool firstTime = false;

    {
        // Said once per setting and value: the folders are read on every use.
        const juce::ScopedLock guard (reportedLock);
        auto& seen = reportedProblems["allowed_folders:" + key];
        firstTime = seen != value;
        seen = value;
    }

    // Outside the lock: the log may reach views that read the stores.
    if (firstTime)
        report ({ refused + "; " + (fallback != juce::File() ? "the default " + fallback.getFullPathName() + " is used"
                                                              : juce::String ("it is not used")) }, {});

    value = fallback.getFullPathName();
    return fallback != juce::File();
}

bool NamedStores::setValue (const juce::String& store, const juce::String& key, const juce::String& value, Change* change)
{
    if (const auto refused = refuseFolderSetting (store, key, value); refused.isNotEmpty())
    {
        report ({ refused + "; nothing written" }, {});
        return false;
    }

    const Change made { store, joinSurrogateCharacters (key), joinSurrogateCharacters (value), false };

    if (! modify (store, [&] (juce::DynamicObject& object) { object.setProperty (made.key, made.value); return true; }))
        return false;

    if (change != nullptr)
        *change = made;

    return true;
}

bool NamedStores::removeValue (const juce::String& store, const juce::String& key, Change* change)
{
    const Change made { store, joinSurrogateCharacters (key), {}, true };

    if (! modify (store, [&] (juce::DynamicObject& object) { object.removeProperty (made.key); return true; }))
        return false;

    if (change != nullptr)
        *change = made;

    return true;
}

bool NamedStores::ensureDefault (const juce::String& store, const juce::String& key, const juce::String& value)
{
    if (const auto refused = refuseFolderSetting (store, key, value); refused.isNotEmpty())
    {
        report ({ refused + "; nothing written" }, {});
        return false;
    }

    return modify (store, [&] (juce::DynamicObject& object)
    {
        const auto name = joinSurrogateCharacters (key);

        if (object.getProperty (name).toString().isNotEmpty())
            return false;

        object.setProperty (name, joinSurrogateCharacters (value));
        return true;
    });
}

bool NamedStores::modify (const juce::String& store, const std::function<bool (juce::DynamicObject&)>& change)
{
    if (! isKnownStore (store))
    {
        report ({ "store \"" + store + "\" is not a known store; nothing written" }, {});
        return false;
    }

    juce::StringArray messages, userMessages;
    bool written = false, nothingToWrite = false;

    {
        const juce::ScopedLock guard (lock);

        const auto file = getStoreFile (store);
        const auto content = read (file, messages, userMessages);

        juce::DynamicObject::Ptr object = getObject (content.parsed);

        if (object == nullptr)
            object = new juce::DynamicObject();

        if (content.unreadable)
        {
            // Kept as it is: what the user had in it is not known.
        }
        else if (! change (*object))
        {
            nothingToWrite = true;
        }
        else
        {
            // The whole file goes into a hidden temporary file beside the target
            // in one checked write, is synced, and only then replaces the target.
            juce::MemoryOutputStream bytes;
            auto encoded = encodeStoreFile (*object, file, bytes);

            // A store text the reader would not read back as these entries is
            // never written, since the next write would lose or change one.
            if (encoded.wasOk() && ! readsBackTheSame (*object))
                encoded = juce::Result::fail ("store file " + file.getFullPathName() + " would not read back as written; nothing written");

            bool mayWrite = encoded.wasOk();

            if (! mayWrite)
                messages.add (encoded.getErrorMessage());

            if (mayWrite && content.broken)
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
                written = FileOperations::replaceWithData (file, bytes.getData(), bytes.getDataSize()).wasOk();

                if (! written)
                    messages.add ("could not write store file " + file.getFullPathName());
                else if (! holdsExactly (file, bytes.getData(), bytes.getDataSize()))
                    messages.add ("store file " + file.getFullPathName() + " did not read back as written");
            }
        }
    }

    // Checks made of the old folders are out of date now.
    if (written && store == "allowed_folders")
        FileBoundary::folderSettingsChanged();

    // Outside the lock: the log may reach views that read the stores.
    report (messages, userMessages);
    return written || nothingToWrite;
}

void NamedStores::report (const juce::StringArray& messages, const juce::StringArray& userMessages) const
{
    if (log != nullptr)
        for (auto& message : messages)
            log (message);

    if (tellUser != nullptr)
        for (auto& message : userMessages)
            tellUser (message);
}
