// The test program's entry: runs the tests, or acts as the second process of a test that needs
// two processes beside one key file.
#include "KestrelHarness.h"

#include <gmock/gmock.h>
#include <string>

int main(int argc, char** argv) {
    using namespace tarvex::cipher::test;
    if (argc == 4 && std::string(argv[1]) == kReportKeyIdFlag) {
        return ReportKeyIdMain(argv[2], argv[3]);
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
