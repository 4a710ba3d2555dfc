#pragma once

#include <functional>

namespace testing_support
{
    /** Runs body in a forked child whose files cannot grow past maxBytes
        (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write fails with EFBIG
        instead of killing it) and returns body's answer, or false when the
        child died. Tests run as root, where a chmod stops no write; this
        limit does, and only in the child. The child must only touch files. */
    bool runWithFileSizeLimit (long maxBytes, const std::function<bool()>& body);
}
