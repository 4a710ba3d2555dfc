#include <gtest/gtest.h>

#include "platform/QuitSignals.h"

#include <csignal>

namespace
{
    TEST (QuitSignals, TerminateInterruptAndHangUpBecomeOneQuitRequestEach)
    {
        // As a program started from a terminal has it (a run under nohup
        // would keep the hang-up ignored, which is the program's rule).
        std::signal (SIGHUP, SIG_DFL);

        installQuitSignalHandlers();
        installQuitSignalHandlers();
        EXPECT_FALSE (takeQuitRequest());

        std::raise (SIGTERM);
        EXPECT_TRUE (takeQuitRequest());
        EXPECT_FALSE (takeQuitRequest());

        std::raise (SIGINT);
        std::raise (SIGINT);
        EXPECT_TRUE (takeQuitRequest());
        EXPECT_FALSE (takeQuitRequest());

        // The terminal that started the program closed.
        std::raise (SIGHUP);
        EXPECT_TRUE (isQuitRequestPending());
        EXPECT_TRUE (takeQuitRequest());
        EXPECT_FALSE (takeQuitRequest());
    }
}
