// The test programs' entry: a child mode when started as a test's child, GoogleTest otherwise.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--monitor-child") == 0) {
        return monitor_test::RunChildMode(std::vector<std::string>(argv + 2, argv + argc));
    }
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    monitor_test::RemoveProgramCopies();
    return result;
}
