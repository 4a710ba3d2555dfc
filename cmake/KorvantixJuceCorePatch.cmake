# JUCE's script interpreter nests every script call on the native stack and
# has no limit of its own: a recipe that recurses without end overflows the
# thread's stack and takes the whole program down. The juce_core module is
# therefore copied into the build tree with a call-depth limit patched into
# the interpreter, and the juce_core target is pointed at that copy.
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
     PATTERN "juce_Javascript.cpp" EXCLUDE)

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

       #if defined (__SANITIZE_ADDRESS__)
        static constexpr size_t stackReserve = (size_t) 4 << 20;
       #elif defined (__has_feature)
        #if __has_feature (address_sanitizer)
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

# Written only when the text changed, so that a configure does not rebuild it.
file(WRITE "${CMAKE_BINARY_DIR}/juce_Javascript.cpp.patched" "${_kx_text}")
configure_file("${CMAKE_BINARY_DIR}/juce_Javascript.cpp.patched" "${_kx_core_copy}/${_kx_interpreter}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_kx_core_source}/${_kx_interpreter}" "${CMAKE_CURRENT_LIST_FILE}")

# The juce_core target compiles the copy. Its headers are left where they are:
# they are unchanged, the copy's sources include their own neighbours, and
# every other file keeps the compile line (and the compiler cache) it had.
get_target_property(_kx_core_sources juce_core INTERFACE_SOURCES)
list(TRANSFORM _kx_core_sources REPLACE "^${_kx_core_source}/" "${_kx_core_copy}/" OUTPUT_VARIABLE _kx_patched_sources)

if(_kx_patched_sources STREQUAL _kx_core_sources)
    message(FATAL_ERROR "juce_core's sources do not lie in ${_kx_core_source}: the interpreter patch cannot be applied")
endif()

set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${_kx_patched_sources}")
