# JUCE's script interpreter nests every script call, and every level of a
# parsed, evaluated or destroyed expression, on the native stack and has no
# limit of its own: a recipe that recurses without end, or a statement nested
# two million levels deep, overflows the thread's stack and takes the whole
# program down. The juce_core module is therefore copied into the build tree
# with a call-depth and a nesting limit patched into the interpreter, and the
# juce_core target is pointed at that copy.
#
# Each replacement must match the installed source exactly once: when the
# installed JUCE changes, configuring stops here instead of building an
# interpreter without the limit.

set(KORVANTIX_PATCHED_MODULES_DIR "${CMAKE_BINARY_DIR}/juce_patched")

function(korvantix_replace_once text_var original replacement)
    string(FIND "${${text_var}}" "${original}" first)
    string(FIND "${${text_var}}" "${original}" last REVERSE)

    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "The installed juce_core no longer matches the interpreter patch "
                            "(cmake/KorvantixJuceCorePatch.cmake); this text is not there exactly once:\n${original}")
    endif()

    string(REPLACE "${original}" "${replacement}" patched "${${text_var}}")
    set(${text_var} "${patched}" PARENT_SCOPE)
endfunction()

set(_kx_core_source "${JUCE_MODULES_DIR}/juce_core")
set(_kx_core_copy "${KORVANTIX_PATCHED_MODULES_DIR}/juce_core")
set(_kx_interpreter "javascript/juce_Javascript.cpp")

# file(COPY) skips files whose time stamps match, so an unchanged module is
# not rebuilt on every configure.
file(COPY "${_kx_core_source}" DESTINATION "${KORVANTIX_PATCHED_MODULES_DIR}"
     PATTERN "juce_Javascript.cpp" EXCLUDE
     PATTERN "juce_Variant.cpp" EXCLUDE
     PATTERN "juce_String.cpp" EXCLUDE)

file(READ "${_kx_core_source}/${_kx_interpreter}" _kx_text)

korvantix_replace_once(_kx_text
[==[
    Time timeout;
]==]
[==[
    Time timeout;
    int callDepth = 0;   // korvantix: script calls now running, see CallDepthGuard
]==])

korvantix_replace_once(_kx_text
[==[
    //==============================================================================
    struct FunctionObject  : public DynamicObject
    {
]==]
[==[
    //==============================================================================
    // korvantix: every script call nests on the native stack. A call deeper
    // than maximumCallDepth, or one that would leave less than stackReserve of
    // the calling thread's stack, fails with an interpreter error instead of
    // overflowing the stack (worker and message thread alike).
    struct CallDepthGuard
    {
        static constexpr int maximumCallDepth = 20000;

       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        static constexpr size_t stackReserve = (size_t) 4 << 20;
       #elif defined (__has_feature)
        #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
        static constexpr size_t stackReserve = (size_t) 4 << 20;
        #else
        static constexpr size_t stackReserve = (size_t) 1 << 20;
        #endif
       #else
        static constexpr size_t stackReserve = (size_t) 1 << 20;
       #endif

        CallDepthGuard (RootObject& r, const CodeLocation& location)  : root (r)
        {
            if (root.callDepth >= maximumCallDepth || isNearStackEnd())
                location.throwError ("Execution error: function calls nested too deeply");

            ++root.callDepth;
        }

        ~CallDepthGuard()  { --root.callDepth; }

        static bool isNearStackEnd() noexcept
        {
           #if JUCE_LINUX
            thread_local const char* const lowest = []() -> const char*
            {
                pthread_attr_t attributes;

                if (pthread_getattr_np (pthread_self(), &attributes) != 0)
                    return nullptr;

                void* address = nullptr;
                size_t size = 0;
                const auto gotStack = pthread_attr_getstack (&attributes, &address, &size) == 0;
                pthread_attr_destroy (&attributes);
                return gotStack ? static_cast<const char*> (address) : nullptr;
            }();

            // The frame address, not a local's: sanitizers may keep locals elsewhere.
            const auto* here = static_cast<const char*> (__builtin_frame_address (0));
            return lowest != nullptr && here > lowest && (size_t) (here - lowest) < stackReserve;
           #else
            return false;
           #endif
        }

        // Expressions and conditions nest on the stack while they are
        // evaluated; their depth is bounded by the parser, but a function parsed
        // on the worker's large stack may be evaluated on a smaller one.
        static void checkEvaluationStack (const CodeLocation& location)
        {
            if (isNearStackEnd())
                location.throwError ("Execution error: expressions nested too deeply");
        }

        RootObject& root;
        JUCE_DECLARE_NON_COPYABLE (CallDepthGuard)
    };

    //==============================================================================
    struct FunctionObject  : public DynamicObject
    {
]==])

korvantix_replace_once(_kx_text
[==[
        var invoke (const Scope& s, const var::NativeFunctionArgs& args) const
        {
            DynamicObject::Ptr functionRoot (new DynamicObject());
]==]
[==[
        var invoke (const Scope& s, const var::NativeFunctionArgs& args) const
        {
            const CallDepthGuard callDepthGuard (*s.root, body->location);
            DynamicObject::Ptr functionRoot (new DynamicObject());
]==])

# The parser recurses once per level of nesting that needs no bracket
# (!!!x, o.o.o, if (a) if (b) ...), and its operator loops build trees as deep
# as the chain is long (1+1+...+1), which evaluating and destroying then
# recurse through. The parser counts both and stops at a depth every stack it
# runs on can take, with its own error.
korvantix_replace_once(_kx_text
[==[
        ExpressionTreeBuilder (const String code)  : TokenIterator (code) {}
]==]
[==[
        ExpressionTreeBuilder (const String code)  : TokenIterator (code) {}

        // korvantix: one level per recursive parse and per link of an operator
        // chain, so that the deepest tree (and so its evaluation and its
        // destruction) stays within maximumNesting levels.
        struct NestingGuard
        {
            static constexpr int maximumNesting = 20000;

            explicit NestingGuard (ExpressionTreeBuilder& b, bool enterNow = true)  : builder (b)
            {
                if (enterNow)
                    deeper();
            }

            ~NestingGuard()  { builder.nesting -= levels; }

            void deeper()
            {
                if (builder.nesting >= maximumNesting || CallDepthGuard::isNearStackEnd())
                    builder.throwError ("Syntax error: nested too deeply");

                ++builder.nesting;
                ++levels;
            }

            ExpressionTreeBuilder& builder;
            int levels = 0;
            JUCE_DECLARE_NON_COPYABLE (NestingGuard)
        };

        int nesting = 0;
]==])

korvantix_replace_once(_kx_text
[==[
        Expression* parseExpression()
        {
]==]
[==[
        Expression* parseExpression()
        {
            const NestingGuard nestingGuard (*this);
]==])

korvantix_replace_once(_kx_text
[==[
        Statement* parseStatement()
        {
]==]
[==[
        Statement* parseStatement()
        {
            const NestingGuard nestingGuard (*this);
]==])

korvantix_replace_once(_kx_text
[==[
        Expression* parseSuffixes (Expression* e)
        {
            ExpPtr input (e);
]==]
[==[
        Expression* parseSuffixes (Expression* e)
        {
            ExpPtr input (e);
            const NestingGuard nestingGuard (*this);
]==])

korvantix_replace_once(_kx_text
[==[
        Expression* parseUnary()
        {
]==]
[==[
        Expression* parseUnary()
        {
            const NestingGuard nestingGuard (*this);
]==])

foreach(_kx_operand IN ITEMS parseUnary parseMultiplyDivide parseAdditionSubtraction parseShiftOperator parseComparator)
    korvantix_replace_once(_kx_text
"            ExpPtr a (${_kx_operand}());

            for (;;)
"
"            ExpPtr a (${_kx_operand}());
            NestingGuard chain (*this, false);

            for (;; chain.deeper())
")
endforeach()

korvantix_replace_once(_kx_text
[==[
        var getResult (const Scope& s) const override
        {
            var a (lhs->getResult (s)), b (rhs->getResult (s));
]==]
[==[
        var getResult (const Scope& s) const override
        {
            CallDepthGuard::checkEvaluationStack (location);
            var a (lhs->getResult (s)), b (rhs->getResult (s));
]==])

korvantix_replace_once(_kx_text
[==[
            auto p = parent->getResult (s);
            static const Identifier lengthID ("length");
]==]
[==[
            CallDepthGuard::checkEvaluationStack (location);
            auto p = parent->getResult (s);
            static const Identifier lengthID ("length");
]==])

korvantix_replace_once(_kx_text
[==[
            return (condition->getResult(s) ? trueBranch : falseBranch)->perform (s, returnedValue);
]==]
[==[
            CallDepthGuard::checkEvaluationStack (location);
            return (condition->getResult(s) ? trueBranch : falseBranch)->perform (s, returnedValue);
]==])

# The logical, type-comparing and conditional operators evaluate their own operands.
korvantix_replace_once(_kx_text
    [==[{ return lhs->getResult (s) && rhs->getResult (s); }]==]
    [==[{ CallDepthGuard::checkEvaluationStack (location); return lhs->getResult (s) && rhs->getResult (s); }]==])
korvantix_replace_once(_kx_text
    [==[{ return lhs->getResult (s) || rhs->getResult (s); }]==]
    [==[{ CallDepthGuard::checkEvaluationStack (location); return lhs->getResult (s) || rhs->getResult (s); }]==])
korvantix_replace_once(_kx_text
    [==[{ return areTypeEqual (lhs->getResult (s), rhs->getResult (s)); }]==]
    [==[{ CallDepthGuard::checkEvaluationStack (location); return areTypeEqual (lhs->getResult (s), rhs->getResult (s)); }]==])
korvantix_replace_once(_kx_text
    [==[{ return ! areTypeEqual (lhs->getResult (s), rhs->getResult (s)); }]==]
    [==[{ CallDepthGuard::checkEvaluationStack (location); return ! areTypeEqual (lhs->getResult (s), rhs->getResult (s)); }]==])
korvantix_replace_once(_kx_text
    [==[{ return (condition->getResult (s) ? trueBranch : falseBranch)->getResult (s); }]==]
    [==[{ CallDepthGuard::checkEvaluationStack (location); return (condition->getResult (s) ? trueBranch : falseBranch)->getResult (s); }]==])

# An evaluation made while the script waits inside a native (a dialog
# callback on another thread, a progress callback) arms its own deadline; the
# waiting run gets its own back afterwards, unless stop() ended it meanwhile.
korvantix_replace_once(_kx_text
[==[
var JavascriptEngine::evaluate (const String& code, Result* result)
{
    try
    {
]==]
[==[
var JavascriptEngine::evaluate (const String& code, Result* result)
{
    // korvantix: see KorvantixJuceCorePatch.cmake
    struct OuterDeadline
    {
        RootObject& root;
        const Time outer;
        ~OuterDeadline()  { if (root.timeout != Time()) root.timeout = outer; }
    };

    const OuterDeadline outerDeadline { *root, root->timeout };

    try
    {
]==])

# An assignment past an array's end fills the gap one element at a time in
# native code that never looks at the stop: a[1000000000] = 1 grows by 20 MB/s
# until memory runs out, and Cancel cannot end it. An array may hold at most
# maximumArrayLength elements: an assignment that would make it longer fails
# with an interpreter error, and the gap is filled in blocks with the stop
# checked between them.
korvantix_replace_once(_kx_text
[==[
                if (key.isInt() || key.isInt64() || key.isDouble())
                {
                    const int i = key;
                    while (array->size() < i)
                        array->add (var::undefined());

                    array->set (i, newValue);
                    return;
                }
]==]
[==[
                if (key.isInt() || key.isInt64() || key.isDouble())
                {
                    // korvantix: see KorvantixJuceCorePatch.cmake
                    const auto wanted = static_cast<double> (key);

                    if (wanted >= (double) maximumArrayLength && wanted >= (double) array->size())
                        location.throwError ("Execution error: array index " + key.toString() + " is past the largest array length ("
                                              + String (maximumArrayLength) + ")");

                    // The index the conversion to int gave before, without its
                    // undefined cases; a negative one changes nothing, as before,
                    // but without the array's assertion.
                    if (! (wanted > -1.0))
                        return;

                    const int i = static_cast<int> (wanted);

                    while (array->size() < i)
                    {
                        s.checkTimeOut (location);
                        array->insertMultiple (-1, var::undefined(), jmin (i - array->size(), 1 << 16));
                    }

                    array->set (i, newValue);
                    return;
                }
]==])

korvantix_replace_once(_kx_text
[==[
    struct ArraySubscript  : public Expression
    {
        ArraySubscript (const CodeLocation& l) noexcept : Expression (l) {}
]==]
[==[
    struct ArraySubscript  : public Expression
    {
        ArraySubscript (const CodeLocation& l) noexcept : Expression (l) {}

        // korvantix: the most elements an assignment may make an array hold.
        static constexpr int maximumArrayLength = 1 << 24;
]==])

# The script's clone() copies without recursion (see the value patch below)
# and refuses, with the interpreter's kind of error, what it cannot copy: a
# value that holds itself, and one whose copy would take more memory than a
# recipe needs (an array that holds another twice, thirty times over, makes a
# copy of 2^31 values).
korvantix_replace_once(_kx_text
[==[
        static var cloneFn (Args a)                 { return a.thisObject.clone(); }
]==]
[==[
        // korvantix: see KorvantixJuceCorePatch.cmake. Every array and object
        // and every element and property counts; a copy of as many takes up to
        // about 200 MB.
        static constexpr int maximumClonedValues = 1 << 21;

        static var cloneFn (Args a)
        {
            var copy;

            switch (korvantixCloneWithoutRecursion (a.thisObject, copy, true, (size_t) maximumClonedValues))
            {
                case KorvantixClone::holdsItself:
                    throw String ("Execution error: clone() of a value that holds itself");

                case KorvantixClone::tooLarge:
                    throw String ("Execution error: clone() would copy more than " + String (maximumClonedValues) + " values");

                case KorvantixClone::done:
                default:
                    return copy;
            }
        }
]==])

# Written only when the text changed, so that a configure does not rebuild it.
file(WRITE "${CMAKE_BINARY_DIR}/juce_Javascript.cpp.patched" "${_kx_text}")
configure_file("${CMAKE_BINARY_DIR}/juce_Javascript.cpp.patched" "${_kx_core_copy}/${_kx_interpreter}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_kx_core_source}/${_kx_interpreter}" "${CMAKE_CURRENT_LIST_FILE}")

# A value releases what it holds from inside its own release, one native frame
# per level: a script can build an array or object nested far deeper than any
# stack (a = [a] in a loop), and dropping it then overflows the stack of
# whichever thread lets go of it last (a dialog callback's return on the
# message thread, the interpreter's end). Objects that fall to no reference
# while another release is under way on the same thread are queued and deleted
# one after another by the outermost release instead.
set(_kx_variant "containers/juce_Variant.cpp")
file(READ "${_kx_core_source}/${_kx_variant}" _kx_variant_text)

korvantix_replace_once(_kx_variant_text
[==[
    static void objectCleanUp (ValueUnion& data) noexcept   { if (data.objectValue != nullptr) data.objectValue->decReferenceCount(); }
]==]
[==[
    // korvantix: see KorvantixJuceCorePatch.cmake; no recursion through nested values.
    static void deleteUnreferenced (ReferenceCountedObject* object) noexcept
    {
        object->incReferenceCount();
        object->decReferenceCount();
    }

    static void objectCleanUp (ValueUnion& data) noexcept
    {
        auto* object = data.objectValue;

        if (object == nullptr || ! object->decReferenceCountWithoutDeleting())
            return;

        // The queue lives on the outermost release's stack: a thread_local
        // with a destructor would be gone while values held by statics and by
        // a thread's last frames are still released.
        thread_local std::vector<ReferenceCountedObject*>* pending = nullptr;

        if (pending != nullptr)
        {
            pending->push_back (object);
            return;
        }

        std::vector<ReferenceCountedObject*> unreferenced;
        pending = &unreferenced;
        deleteUnreferenced (object);

        while (! unreferenced.empty())
        {
            auto* next = unreferenced.back();
            unreferenced.pop_back();
            deleteUnreferenced (next);
        }

        pending = nullptr;
    }
]==])

# Two arrays are compared element by element, one native frame per level: the
# comparison of two deep ones (a == b in a script) walks them with a list of
# its own instead.
korvantix_replace_once(_kx_variant_text
[==[
        return thisArray == otherArray || (thisArray != nullptr && otherArray != nullptr && *otherArray == *thisArray);
]==]
[==[
        // korvantix: see KorvantixJuceCorePatch.cmake
        if (thisArray == otherArray)
            return true;

        if (thisArray == nullptr || otherArray == nullptr || thisArray->size() != otherArray->size())
            return false;

        struct Pair { const Array<var>* mine; const Array<var>* other; int next; };
        std::vector<Pair> open { { thisArray, otherArray, 0 } };

        while (! open.empty())
        {
            auto& top = open.back();

            if (top.next >= top.mine->size())
            {
                open.pop_back();
                continue;
            }

            const auto& mine = top.mine->getReference (top.next);
            const auto& other = top.other->getReference (top.next);
            ++top.next;

            auto* mineArray = mine.getArray();
            auto* otherArrayHere = other.getArray();

            if (mineArray != nullptr && otherArrayHere != nullptr)
            {
                if (mineArray == otherArrayHere)
                    continue;

                if (mineArray->size() != otherArrayHere->size())
                    return false;

                open.push_back ({ mineArray, otherArrayHere, 0 });
                continue;
            }

            // At most one of them is an array here: one step, no descent.
            if (! (other == mine))
                return false;
        }

        return true;
]==])

# A clone copies a value one native frame per level of nesting as well, and
# never ends on a value that holds itself (o.self = o): an array or object
# nested 70,000 levels deep, cloned in a dialog callback, overflows the
# message thread's stack. The clone walks the value with a list of its own;
# a part that holds itself stays shared (for the program's own callers), and
# the script's clone() refuses such a value instead, and one whose copy would
# hold more values than an array may (see the interpreter's patch above).
korvantix_replace_once(_kx_variant_text
[==[
//==============================================================================
struct var::VariantType
{
]==]
[==[
//==============================================================================
// korvantix: see KorvantixJuceCorePatch.cmake
enum class KorvantixClone { done, holdsItself, tooLarge };

static KorvantixClone korvantixCloneWithoutRecursion (const var& original, var& copy,
                                                      bool refuseWhatHoldsItself, size_t maximumValues)
{
    // Arrays and plain objects are copied here; any other object (a script
    // function) makes its own copy, as it always did.
    const auto containerOf = [] (const var& value) -> const void*
    {
        if (auto* array = value.getArray())
            return array;

        if (auto* object = value.getDynamicObject())
            if (typeid (*object) == typeid (DynamicObject))
                return object;

        return nullptr;
    };

    const auto sizeOf = [] (var& value)
    {
        if (auto* array = value.getArray())
            return array->size();

        return value.getDynamicObject()->getProperties().size();
    };

    const auto elementOf = [] (var& value, int index) -> var&
    {
        if (auto* array = value.getArray())
            return array->getReference (index);

        return *value.getDynamicObject()->getProperties().getVarPointerAt (index);
    };

    // Each open copy still refers to the original's elements until they are
    // replaced by copies of their own, one after another.
    struct Open { const void* original; var* copy; int next; };
    std::vector<Open> open;
    std::unordered_set<const void*> onPath;
    size_t values = 1;

    const auto enter = [&] (var& slot) -> KorvantixClone
    {
        const auto* container = containerOf (slot);

        if (onPath.count (container) != 0)
            return refuseWhatHoldsItself ? KorvantixClone::holdsItself : KorvantixClone::done;

        values += 1 + (size_t) sizeOf (slot);

        if (values > maximumValues)
            return KorvantixClone::tooLarge;

        if (auto* array = slot.getArray())
        {
            Array<var> elements (*array);
            slot = var (std::move (elements));
        }
        else
        {
            slot = var (new DynamicObject (*slot.getDynamicObject()));
        }

        onPath.insert (container);
        open.push_back ({ container, &slot, 0 });
        return KorvantixClone::done;
    };

    copy = original;

    if (containerOf (copy) == nullptr)
    {
        if (auto* object = copy.getDynamicObject())
            copy = object->clone().get();

        return KorvantixClone::done;
    }

    if (const auto outcome = enter (copy); outcome != KorvantixClone::done)
        return outcome;

    while (! open.empty())
    {
        auto& top = open.back();

        if (top.next >= sizeOf (*top.copy))
        {
            onPath.erase (top.original);
            open.pop_back();
            continue;
        }

        auto& element = elementOf (*top.copy, top.next++);

        if (containerOf (element) != nullptr)
        {
            // A part that holds itself stays the original's when it is not refused.
            if (onPath.count (containerOf (element)) != 0 && ! refuseWhatHoldsItself)
                continue;

            // enter may grow the list, which moves top.
            if (const auto outcome = enter (element); outcome != KorvantixClone::done)
                return outcome;
        }
        else if (auto* object = element.getDynamicObject())
        {
            element = object->clone().get();
        }
    }

    return KorvantixClone::done;
}

//==============================================================================
struct var::VariantType
{
]==])

korvantix_replace_once(_kx_variant_text
[==[
    static var objectClone (const var& original)
    {
        if (auto* d = original.getDynamicObject())
            return d->clone().get();

        jassertfalse; // can only clone DynamicObjects!
        return {};
    }
]==]
[==[
    static var objectClone (const var& original)
    {
        if (original.getDynamicObject() != nullptr)
        {
            var copy;
            korvantixCloneWithoutRecursion (original, copy, false, std::numeric_limits<size_t>::max());
            return copy;
        }

        jassertfalse; // can only clone DynamicObjects!
        return {};
    }
]==])

korvantix_replace_once(_kx_variant_text
[==[
    static var arrayClone (const var& original)
    {
        Array<var> arrayCopy;

        if (auto* array = arrayToArray (original.value))
        {
            arrayCopy.ensureStorageAllocated (array->size());

            for (auto& i : *array)
                arrayCopy.add (i.clone());
        }

        return var (arrayCopy);
    }
]==]
[==[
    static var arrayClone (const var& original)
    {
        if (arrayToArray (original.value) == nullptr)
            return var (Array<var>());

        var copy;
        korvantixCloneWithoutRecursion (original, copy, false, std::numeric_limits<size_t>::max());
        return copy;
    }
]==])

file(WRITE "${CMAKE_BINARY_DIR}/juce_Variant.cpp.patched" "${_kx_variant_text}")
configure_file("${CMAKE_BINARY_DIR}/juce_Variant.cpp.patched" "${_kx_core_copy}/${_kx_variant}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kx_core_source}/${_kx_variant}")

# A string made from UTF-8 is sized by decoding and re-encoding its
# characters but copied byte for byte: text that is not valid UTF-8 (an
# overlong sequence in a file name on disk, in a file, from a recipe) takes
# more bytes than were allocated, and the copy runs past the end. The copy is
# sized by the bytes it really copies.
set(_kx_string "text/juce_String.cpp")
file(READ "${_kx_core_source}/${_kx_string}" _kx_string_text)

korvantix_replace_once(_kx_string_text
[==[
        auto bytesNeeded = sizeof (CharType) + CharPointerType::getBytesRequiredFor (text);
]==]
[==[
        // korvantix: see KorvantixJuceCorePatch.cmake; writeAll copies UTF-8 byte for byte.
        size_t bytesNeeded;

        if constexpr (std::is_same_v<CharPointer, CharPointerType>)
            bytesNeeded = text.sizeInBytes();
        else
            bytesNeeded = sizeof (CharType) + CharPointerType::getBytesRequiredFor (text);
]==])

file(WRITE "${CMAKE_BINARY_DIR}/juce_String.cpp.patched" "${_kx_string_text}")
configure_file("${CMAKE_BINARY_DIR}/juce_String.cpp.patched" "${_kx_core_copy}/${_kx_string}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kx_core_source}/${_kx_string}")

# The juce_core target compiles the copy. Its headers are left where they are:
# they are unchanged, the copy's sources include their own neighbours, and
# every other file keeps the compile line (and the compiler cache) it had.
get_target_property(_kx_core_sources juce_core INTERFACE_SOURCES)
list(TRANSFORM _kx_core_sources REPLACE "^${_kx_core_source}/" "${_kx_core_copy}/" OUTPUT_VARIABLE _kx_patched_sources)

if(_kx_patched_sources STREQUAL _kx_core_sources)
    message(FATAL_ERROR "juce_core's sources do not lie in ${_kx_core_source}: the interpreter patch cannot be applied")
endif()

set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${_kx_patched_sources}")
