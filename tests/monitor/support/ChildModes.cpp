/*
 * Lets the test program serve as its own child process. On the parent's side it finds the
 * program's file and makes renamed copies in one folder, whose path is kept from the first copy
 * until the folder is removed. On the child's side it runs the requested mode and returns the exit
 * code, passing modes it does not know to the platform's code.
 */
#include "ChildProcess.h"
#include "TestPlatform.h"

#include "platform/ModulePath.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace monitor_test {

namespace {

std::filesystem::path CopiesFolder() {
    std::filesystem::path program(ThisProgram());
    return program.parent_path() /
           (program.stem().string() + "-children-" + std::to_string(std::rand() % 100000));
}

// An empty path means that no folder is in use; callers set and clear it through the reference.
std::filesystem::path& Copies() {
    static std::filesystem::path folder;
    return folder;
}

} // namespace

std::string ThisProgram() {
    return tarvex::platform::ProgramFilePath();
}

std::string CopyOfThisProgram(const std::string& baseName) {
    std::error_code error;
    if (Copies().empty()) {
        // Seeds rand before CopiesFolder draws its number, so that separate runs get different
        // folder names.
        std::srand(
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        Copies() = CopiesFolder();
        std::filesystem::create_directories(Copies(), error);
        if (error) {
            return std::string();
        }
    }
    std::filesystem::path program(ThisProgram());
    std::filesystem::path copy = Copies() / (baseName + program.extension().string());
    // A second request for the same name reuses the file, which a child may be running.
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(program, copy, error);
        if (error) {
            return std::string();
        }
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    }
    return copy.string();
}

void RemoveProgramCopies() {
    if (!Copies().empty()) {
        std::error_code error;
        std::filesystem::remove_all(Copies(), error);
        // Clearing the path makes the next copy start a new folder.
        Copies().clear();
    }
}

int RunChildMode(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return 2;
    }
    const std::string& mode = arguments[0];
    // Platform modes may put something else here, such as a process id; the number is then unused.
    double seconds = arguments.size() > 1 ? std::atof(arguments[1].c_str()) : 60.0;
    auto limit = std::chrono::duration<double>(seconds);
    if (mode == "burn") {
        if (arguments.size() > 2 &&
            !PinToProcessor(static_cast<unsigned>(std::atoi(arguments[2].c_str())))) {
            // Lies well above the roughly 0 to 100 that a measured share gives.
            return 201;
        }
        auto start = std::chrono::steady_clock::now();
        uint64_t cpuAtStart = OwnCpuTime100ns();
        // volatile keeps the compiler from removing the loop.
        volatile uint64_t spins = 0;
        while (std::chrono::steady_clock::now() - start < limit) {
            for (int i = 0; i < 10000; ++i) {
                spins = spins + 1;
            }
        }
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = static_cast<double>(OwnCpuTime100ns() - cpuAtStart) / 1e7;
        // Adding 0.5 rounds to the nearest percent: 1.5 s of processor time in 2 s gives 75.
        return static_cast<int>(cpu / wall * 100.0 + 0.5);
    }
    if (mode == "sleep") {
        std::this_thread::sleep_for(limit);
        return 0;
    }
    return RunPlatformChildMode(arguments);
}

} // namespace monitor_test
