#include <gtest/gtest.h>

#include "platform/QuitSignals.h"

#include <csignal>

namespace
{
    TEST (QuitSignals, TerminateAndInterruptBecomeOneQuitRequestEach)
    {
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
    }
}
