#pragma once

// See KorvantixJuceFixes.h: juce_core.h may already have come in from the
// module's own folder.
#ifndef JUCE_CORE_H_INCLUDED
 #include <juce_core/juce_core.h>
#endif

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

/*  How long an array and a string made for a script may grow. The
    interpreter's own operations and every native of the program build what
    they hand a script through here, and the interpreter measures every
    native's answer here once more before the script gets it, so that a native
    that builds its answer some other way cannot pass the limits either. Past
    a limit the run ends with the limit's error.

    The checks keep no state: any thread may call them. A builder belongs to
    the thread that fills it.
*/
namespace korvantix::juce_fixes
{
    /** The most elements an array may hold. */
    inline constexpr int maximumArrayLength = 1 << 24;

    /** The most bytes of UTF-8 a string may hold: well below 2^31, where the
        framework's int lengths wrap (length turns negative, and an append
        adds nothing). */
    inline constexpr std::size_t maximumStringBytes = std::size_t (1) << 30;

    /** The limits in force: the constants above, unless a test lowered them. */
    int arrayLengthLimit() noexcept;
    std::size_t stringBytesLimit() noexcept;

    /** Lowers the limits for its lifetime, so that a test reaches them with
        kilobytes instead of the gigabytes the real ones take. Made and
        destroyed while no script runs; any thread reads the limits. */
    class ScopedLimitsForTesting
    {
    public:
        ScopedLimitsForTesting (int arrayLength, std::size_t stringBytes) noexcept;
        ~ScopedLimitsForTesting() noexcept;

    private:
        const int previousArrayLength;
        const std::size_t previousStringBytes;

        JUCE_DECLARE_NON_COPYABLE (ScopedLimitsForTesting)
    };

    /** Why an array of size elements may not take count more ("an array of
        N elements is past the largest array length (L)"), empty when it may. */
    juce::String refuseArrayGrowth (juce::int64 size, juce::int64 count);

    /** Why a string of that many bytes may not be made ("a string of N bytes
        is past the largest string length (L bytes)"), empty when it may. */
    juce::String refuseStringOf (std::size_t bytes);

    //==============================================================================
    /** What ends the run when a native's answer would pass a limit. Thrown by
        the checks and builders below; where the interpreter calls a native it
        becomes the script's error, with the line of the call. */
    struct PastLimit
    {
        juce::String error;     // "Execution error: " and the refusal
    };

    /** Throws PastLimit when an array of size elements may not take count more. */
    void keepArrayGrowth (juce::int64 size, juce::int64 count);

    /** Throws PastLimit when a string of that many bytes may not be made. */
    void keepStringBytes (std::size_t bytes);

    /** Throws PastLimit when the value is an array or a string past a limit. */
    void keepWithinLimits (const juce::var& value);

    /** The native's answer, measured by keepWithinLimits; a PastLimit thrown
        by the native or by the measure gives its error in refused instead,
        with a void answer. Every native the interpreter calls goes through
        here. */
    juce::var callWithinLimits (const juce::var::NativeFunction& native, const juce::var::NativeFunctionArgs& args,
                                juce::String& refused);

    /** An array for a script, an element at a time: an element past the
        limit throws PastLimit before anything is added. */
    class LimitedArray
    {
    public:
        void add (juce::var element);
        int size() const noexcept                   { return elements.size(); }

        /** The array as a value; the builder is empty afterwards. */
        juce::var take();

    private:
        juce::Array<juce::var> elements;
    };

    /** A string for a script, built from UTF-8 bytes: a write past the limit
        throws PastLimit before anything is written. As a stream it takes the
        framework's writers. */
    class LimitedText  : public juce::OutputStream
    {
    public:
        LimitedText() = default;

        void append (std::string_view bytes)        { write (bytes.data(), bytes.size()); }
        void append (char byte)                     { write (&byte, 1); }
        std::size_t size() const noexcept           { return bytes.size(); }

        /** The text made so far. */
        juce::String toString() const;

        bool write (const void* data, std::size_t numBytes) override;
        void flush() override                       {}
        bool setPosition (juce::int64) override     { return false; }
        juce::int64 getPosition() override          { return (juce::int64) bytes.size(); }

    private:
        std::string bytes;

        JUCE_DECLARE_NON_COPYABLE (LimitedText)
    };

    //==============================================================================
    // The interpreter's own operations.

    /** first + second into joined, or why not (joined left alone). */
    juce::String concatenate (const juce::String& first, const juce::String& second, juce::String& joined);

    /** The elements' texts joined by the separator (the script's join), or
        why not (joined left alone). A null array joins to an empty text. */
    juce::String joinElements (const juce::Array<juce::var>* array, const juce::String& separator, juce::String& joined);

    /** The script's split(): the text cut at every occurrence of the
        separator's first character, or into its characters for an empty
        separator; void when there is nothing to cut. Throws PastLimit. */
    juce::var splitText (const juce::String& text, const juce::String& separator);

    /** array[key] = value for a numeric key. A gap before the index is filled
        with undefined in blocks, with checkStop (which throws to end the run)
        called before each; a negative index changes nothing. Returns why the
        assignment is refused (it would make the array longer than
        arrayLengthLimit()), empty when it was made. */
    juce::String assignArrayElement (juce::Array<juce::var>& array, const juce::var& key, const juce::var& value,
                                     const std::function<void()>& checkStop);
}
