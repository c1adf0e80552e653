#include "platform/termination.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/in_child.h"

namespace oxle::platform {
namespace {

// In a child each: the handler stays installed in the process it was put in.
TEST(Termination, TheFirstRequestIsNotedOnceAndTheSecondEndsTheProcess) {
    const std::string noted = inChild([] {
        catchTermination();
        if (takeTermination()) return std::string("noted before any request");
        std::raise(SIGTERM);
        if (!takeTermination()) return std::string("the request was not noted");
        if (takeTermination()) return std::string("one request noted twice");
        return std::string();
    });
    EXPECT_EQ(noted, "");

    const std::string second = inChild([] {
        catchTermination();
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        return std::string("still running after the second request");
    });
    EXPECT_EQ(second, "the child died of signal " + std::to_string(SIGTERM));
}

}  // namespace
}  // namespace oxle::platform
