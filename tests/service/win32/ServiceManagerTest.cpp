// The service on Windows for real, under the system's service control manager: installation with
// its event source and the Application log's "Sources" list, status, a start, a load query over
// loopback, a stop while a query runs, and removal. TarvexServer.exe runs from a private install
// tree in the temporary directory, so its settings file is its own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "QueryClient.h"
#include "Service.h"
#include "ServerSettings.h"

namespace {

using namespace std::string_literals;

// Runs a copied TarvexServer.exe by its command line and checks what each call leaves in the
// registry and in the service control manager. The fixture builds the install tree first and
// clears away a service of the same name before and after the test. The service name and the
// registry keys belong to the whole machine, so these tests cannot run beside each other or beside
// an installed Tarvex service. The free functions open the service manager or the key afresh for
// each question, so an answer is the state at that moment. They need the rights of an
// administrator.
constexpr const char kApplicationKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// Installation makes this key and removal deletes it; the fixture deletes it too, for a test that
// ended between the two.
constexpr const char kSourceKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarvex";

// Status questions asked the way the configuration face asks them.
class StatusProbe : public CService {
public:
    // The name must be the one that the server registers, since the status questions look the
    // service up by it. The probe is not run as a service itself, so Run and OnStop have nothing
    // to do.
    StatusProbe() : CService("Tarvex", "Tarvex Service") {}
    void Run(uint32_t, char**) override {}
    int32_t OnStop() override { return 0; }
};

// Returns the program's exit code, or -1 when it could not be started. If it still runs after 60
// seconds, the code read is STILL_ACTIVE (259), which a test for 0 rejects.
int RunProgram(const std::string& program, const std::string& arguments) {
    // The quotes keep a path with a blank together as the program's first argument. The string is
    // a local copy because CreateProcessA takes the command line through a pointer that is not
    // const.
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

struct RegistryValue {
    bool exists = false;
    DWORD type = 0;
    std::string bytes;
};

// Reads a value of any type as raw bytes, with the terminating zeros that are stored in it. A
// missing key or value is no error here: it comes back with exists false.
RegistryValue ReadValue(const char* keyPath, const char* name) {
    RegistryValue value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return value;
    }
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size; the second one
    // fetches the data into a string of that size.
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.bytes.assign(size, '\0');
        value.exists =
            RegQueryValueExA(key, name, nullptr, &value.type,
                             reinterpret_cast<BYTE*>(value.bytes.data()), &size) == ERROR_SUCCESS;
        // The second query sets size to the number of bytes it delivered, so the string is cut to
        // that.
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// Makes the Sources value equal to the given one, so a value that did not exist is deleted and not
// written as an empty list. A failed ASSERT_EQ leaves only this function; the caller goes on.
void WriteSources(const RegistryValue& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kApplicationKey, &key), ERROR_SUCCESS);
    if (value.exists) {
        RegSetValueExA(key, "Sources", 0, value.type,
                       reinterpret_cast<const BYTE*>(value.bytes.data()),
                       static_cast<DWORD>(value.bytes.size()));
    } else {
        RegDeleteValueA(key, "Sources");
    }
    RegCloseKey(key);
}

// Every failure to open the key counts as absence, a refused access as well.
bool KeyExists(const char* keyPath) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The service's state through the service manager, 0 when it cannot be read.
DWORD ServiceState() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return 0;
    }
    // The real states begin at 1 (SERVICE_STOPPED), so 0 cannot be mistaken for one of them.
    // RemoveLeftoverService takes it to mean that there is nothing to remove.
    DWORD state = 0;
    if (SC_HANDLE service = OpenServiceA(manager, "Tarvex", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status)) {
            state = status.dwCurrentState;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

// Asks every 50 ms until the state is reached or the time is up. The state is read before the
// clock, so a state that already holds returns true without a wait. A service that is not
// installed reads as 0 and uses up the whole time.
bool WaitForState(DWORD wanted, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ServiceState() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

// Starts the service when control is 0, which is no control code (SERVICE_CONTROL_STOP is 1), and
// otherwise sends the code. True means that the request was accepted, not that the new state is
// reached, so callers follow it with WaitForState.
bool Control(DWORD control) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        return false;
    }
    bool done = false;
    if (SC_HANDLE service = OpenServiceA(manager, "Tarvex", SERVICE_ALL_ACCESS)) {
        if (control == 0) {
            done = StartServiceA(service, 0, nullptr) != FALSE;
        } else {
            SERVICE_STATUS status{};
            done = ControlService(service, control, &status) != FALSE;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return done;
}

// A port that nothing listens on right now.
int FreePort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, which lets bind choose an unused one; getsockname then reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    // The probe must give the port up, or the server could not listen on it.
    closesocket(probe);
    WSACleanup();
    return ntohs(address.sin_port);
}

// A private install tree: TarvexServer.exe and Network\Velnet.dll, Network\kestrel.dll.
class ServiceManager : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bin = GetModuleDirectory(nullptr);
        char temp[MAX_PATH];
        // The returned path ends with a backslash, so the names below are appended to it directly.
        GetTempPathA(sizeof temp, temp);
        // A blank in the tree's name, and a program planted where an unquoted service path
        // would be cut at that blank: the service manager must start the real one.
        std::string name = "tarvex-scm-" + std::to_string(GetCurrentProcessId());
        // With process id 1234 the tree is "tarvex-scm-1234 tree" and the planted program
        // "tarvex-scm-1234.exe" beside it. An unquoted path cut at the blank ends in
        // "tarvex-scm-1234", and with .exe added that is the planted file.
        m_tree = std::string(temp) + name + " tree";
        m_planted = std::string(temp) + name + ".exe";
        CopyFileA((bin + "\\tvx_load_child.exe").c_str(), m_planted.c_str(), FALSE);
        m_program = m_tree + "\\TarvexServer.exe";
        m_plugin = m_tree + "\\Network\\Velnet.dll";
        CreateDirectoryA(m_tree.c_str(), nullptr);
        CreateDirectoryA((m_tree + "\\Network").c_str(), nullptr);
        bool copied = CopyFileA((bin + "\\TarvexServer.exe").c_str(), m_program.c_str(), FALSE) &&
                      CopyFileA((bin + "\\Network\\Velnet.dll").c_str(), m_plugin.c_str(), FALSE) &&
                      CopyFileA((bin + "\\Network\\kestrel.dll").c_str(),
                                (m_tree + "\\Network\\kestrel.dll").c_str(), FALSE);
        if (!copied) {
            GTEST_SKIP() << "TarvexServer.exe, Velnet.dll or kestrel.dll is not built in " << bin;
        }
        // A service left by a run that was broken off would make the installation in the test
        // fail.
        RemoveLeftoverService();
        m_savedSources = ReadValue(kApplicationKey, "Sources");
    }
    void TearDown() override {
        if (m_program.empty()) {
            return;
        }
        // The service goes first, because Windows does not delete the file of a running program.
        // Below, the files go before their folders, since RemoveDirectoryA takes only empty ones.
        RemoveLeftoverService();
        DeleteFileA(m_planted.c_str());
        WriteSources(m_savedSources);
        DeleteFileA((m_tree + "\\TarvexServer.ini").c_str());
        DeleteFileA(m_program.c_str());
        DeleteFileA(m_plugin.c_str());
        DeleteFileA((m_tree + "\\Network\\kestrel.dll").c_str());
        DeleteFileA((m_tree + "\\Network\\Velnet.ini").c_str());
        RemoveDirectoryA((m_tree + "\\Network").c_str());
        RemoveDirectoryA(m_tree.c_str());
    }
    // Stops the service, waits up to 20 seconds and deletes it without the server's own
    // --uninstall, so it works even when that is what failed.
    static void RemoveLeftoverService() {
        if (ServiceState() == 0) {
            return;
        }
        // The result does not matter: the request fails for a service that is already stopped, and
        // the wait then returns at once.
        Control(SERVICE_CONTROL_STOP);
        WaitForState(SERVICE_STOPPED, 20);
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (SC_HANDLE service = OpenServiceA(manager, "Tarvex", SERVICE_ALL_ACCESS)) {
            // This only marks the service for deletion. It disappears when it is stopped and the
            // last handle to it is closed, hence the stop before and the close right after.
            DeleteService(service);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSourceKey);
    }
    int Server(const std::string& arguments) { return RunProgram(m_program, arguments); }

    std::string m_tree;
    std::string m_planted;
    std::string m_program;
    std::string m_plugin;
    RegistryValue m_savedSources;
};

// The three lists are the raw bytes of a REG_MULTI_SZ value: each entry ends with a zero and one
// more zero ends the list. With exists false there is no value at all, and the lists are not
// compared.
struct SourcesCase {
    const char* label;
    bool exists;
    std::string before;
    std::string afterInstall;
    std::string afterUninstall;
};

// The fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class ServiceManagerSources : public ServiceManager,
                              public ::testing::WithParamInterface<SourcesCase> {};

// Follows one list through installation, a refused second installation and removal, and compares
// whole values, so a lost terminator or a changed order would show.
TEST_P(ServiceManagerSources, InstallAndUninstallEditTheListByteForByte) {
    const SourcesCase& c = GetParam();
    WriteSources(RegistryValue{c.exists, REG_MULTI_SZ, c.before});

    ASSERT_EQ(Server("--install"), 0) << c.label;
    RegistryValue sources = ReadValue(kApplicationKey, "Sources");
    EXPECT_EQ(sources.exists, c.exists) << c.label;
    if (c.exists) {
        EXPECT_EQ(sources.type, static_cast<DWORD>(REG_MULTI_SZ));
        EXPECT_EQ(sources.bytes, c.afterInstall) << c.label;
    }
    RegistryValue messageFile = ReadValue(kSourceKey, "EventMessageFile");
    EXPECT_TRUE(messageFile.exists);
    EXPECT_EQ(messageFile.type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The stored string includes its terminating zero, so the expected bytes need one too.
    EXPECT_EQ(messageFile.bytes, m_program + '\0');
    RegistryValue types = ReadValue(kSourceKey, "TypesSupported");
    EXPECT_EQ(types.type, static_cast<DWORD>(REG_DWORD));
    // The number 7 as four little-endian bytes. The s suffix keeps the three zeros, where a plain
    // literal would be cut at the first.
    EXPECT_EQ(types.bytes, "\x07\0\0\0"s);

    // A second installation fails and changes nothing.
    EXPECT_NE(Server("--install"), 0);
    // Compared with the value read after the first installation, so a second Tarvex entry would
    // show here.
    EXPECT_EQ(ReadValue(kApplicationKey, "Sources").bytes, sources.bytes);

    ASSERT_EQ(Server("--uninstall"), 0) << c.label;
    EXPECT_FALSE(KeyExists(kSourceKey));
    sources = ReadValue(kApplicationKey, "Sources");
    EXPECT_EQ(sources.exists, c.exists);
    if (c.exists) {
        EXPECT_EQ(sources.bytes, c.afterUninstall) << c.label;
    }
}

// The s suffix counts the embedded zeros: "Application\0WSH\0\0"s has 12 + 4 + 1 = 17 bytes, and
// the added "Tarvex\0" makes 24. Removal takes out every Tarvex entry, even one listed before the
// installation, so the third and fourth cases do not return to their first list. An entry starting
// with a digit from 0 to 7 could not follow \0 directly in a literal, as the digit would become
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Lists, ServiceManagerSources,
    ::testing::Values(SourcesCase{"no list: none is made", false, "", "", ""},
                      SourcesCase{"appended once", true, "Application\0WSH\0\0"s,
                                  "Application\0WSH\0Tarvex\0\0"s, "Application\0WSH\0\0"s},
                      SourcesCase{"already listed: unchanged", true, "Application\0Tarvex\0\0"s,
                                  "Application\0Tarvex\0\0"s, "Application\0\0"s},
                      SourcesCase{"listed twice: both removed", true, "Tarvex\0A\0Tarvex\0\0"s,
                                  "Tarvex\0A\0Tarvex\0\0"s, "A\0\0"s}));

// One pass through the whole life of the service. Each step builds on the one before, so those
// that the rest depends on are ASSERTs.
TEST_F(ServiceManager, ServiceLifeThroughTheServiceManager) {
    StatusProbe probe;
    ASSERT_FALSE(probe.IsInstalled());
    int port = FreePort();
    // The port has to be set before the start, because the queries below go to this number.
    ASSERT_EQ(Server("--set-transport \"" + m_plugin + "\" " + std::to_string(port)), 0);
    ASSERT_EQ(Server("--install"), 0);
    EXPECT_TRUE(probe.IsInstalled());
    // Automatic start takes effect when the system boots, so a fresh installation is still
    // stopped.
    EXPECT_FALSE(probe.IsRunning());

    // The service as created: own process, automatic start, the program's path in quotes (a path
    // with blanks must not let a planted program run in its place).
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "Tarvex", SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    // The strings of the configuration lie in this buffer behind the structure, and its pointers
    // lead into it. The buffer must therefore live as long as config is used.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigA(service,
                                    reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                                    static_cast<DWORD>(buffer.size()), &needed));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    EXPECT_EQ(std::string(config->lpBinaryPathName), "\"" + m_program + "\"");
    EXPECT_STREQ(config->lpDisplayName, "Tarvex Service");
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwErrorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    ASSERT_TRUE(Control(0));
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 30));
    EXPECT_TRUE(probe.IsRunning());

    std::string address = "127.0.0.1:" + std::to_string(port);
    CQueryClient client;
    ASSERT_TRUE(client.Load(m_plugin)) << client.Error();
    std::string report, error;
    ASSERT_TRUE(client.Query(address, 0xFFFFFFFFu, 0, 30000, report, error)) << error;
    EXPECT_EQ(report, "Success");

    // A stop while a query is being sampled: the service stops once that session is over.
    std::promise<bool> answered;
    // The thread uses client, address and answered by reference, so it is joined before they go
    // out of scope. Its text and error are its own, and the promise carries the result across.
    std::thread inFlight([&] {
        std::string text, error;
        answered.set_value(client.Query(address, 0xFFFFFFFFu, 0, 30000, text, error));
    });
    // Gives the query time to reach the server, so that the stop meets a session under way.
    Sleep(700);
    ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
    EXPECT_TRUE(WaitForState(SERVICE_STOPPED, 30));
    inFlight.join();
    EXPECT_FALSE(answered.get_future().get()); // its session was stopped: no reply
    SERVICE_STATUS status{};
    manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    service = OpenServiceA(manager, "Tarvex", SERVICE_QUERY_STATUS);
    QueryServiceStatus(service, &status);
    // The exit code is the one the service reported when it stopped, so it is read after
    // SERVICE_STOPPED and before the removal takes the entry away.
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_FALSE(probe.IsRunning());

    ASSERT_EQ(Server("--uninstall"), 0);
    EXPECT_FALSE(probe.IsInstalled());
}

// The service runs as LocalSystem with the plug-ins in Network\: a tree where everyone may add or
// change one is refused, and nothing is installed.
TEST_F(ServiceManager, InstallRefusesATreeOthersCanChange) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Full access for LocalSystem, for the administrators and, in the last entry, for everyone;
    // that last entry is the reason for the refusal.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    std::string network = m_tree + "\\Network";
    DWORD set = SetNamedSecurityInfoA(network.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
    // The list read above points into the descriptor, so the descriptor is freed only after the
    // list has been applied.
    LocalFree(descriptor);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));

    // Exactly 1 and not just any failure: RunProgram gives -1 when the program did not start, and
    // that must not pass for a refusal.
    EXPECT_EQ(Server("--install"), 1);
    StatusProbe probe;
    EXPECT_FALSE(probe.IsInstalled());
}

} // namespace
