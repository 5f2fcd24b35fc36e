#pragma once
// Running another program (in these tests: this test program again, in a child mode) and waiting
// for it to end.
#include <string>
#include <vector>

namespace tarvex::cipher::test {

// Starts program with the arguments and waits at most timeoutSeconds for it to end. A child still
// running then is killed by its id. Returns the exit code, or -1 when the program could not be
// started or had to be killed.
int RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                    int timeoutSeconds);

} // namespace tarvex::cipher::test
