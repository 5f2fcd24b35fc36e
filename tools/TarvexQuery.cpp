// TarvexQuery: the admin's client for a Tarvex server. Loads a transport plug-in, opens a client
// transport from a configuration string, sends one load query and prints the report, one entry per
// line (or the text exactly as received with --raw).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CipherKeyTool.h"
#include "QueryClient.h"
#include "ReportLines.h"
#include "ServerSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

#ifndef TARVEX_VERSION_TEXT
#define TARVEX_VERSION_TEXT "unknown"
#endif

namespace {

struct Options {
    std::string plugin;
    std::string config = "localhost:3081";
    uint32_t threshold = 50;
    uint32_t killFlag = 0;
    int32_t timeoutSeconds = 30;
    bool raw = false;
    std::string cipher;
    bool generateKey = false;
    bool showKeyId = false;
};

void PrintHelp() {
    printf("Usage: TarvexQuery [options] [CONFIG]\n"
           "\n"
           "Sends one load query to a Tarvex server and prints the processes that reached the\n"
           "threshold in at least two of three one-second intervals, one per line.\n"
           "\n"
           "  CONFIG              the client transport's configuration string (default\n"
           "                      \"localhost:3081\"); for Velnet HOST:PORT, optionally followed\n"
           "                      by \";secureavail\" or \";secureonly\"\n"
           "  --threshold N       load threshold in percent (default 50)\n"
           "  --kill              ask the server to terminate the reported processes\n"
           "  --kill-flag N       send N as the kill flag (0: report only)\n"
           "  --plugin PATH       the transport plug-in (default: Network/Velnet beside this "
           "program)\n"
           "  --timeout SECONDS   how long to wait for the server's bytes (default 30, 0: no "
           "limit)\n"
           "  --raw               print the report text exactly as received\n"
           "\n"
           "Keys for encrypted connections (the key file kestrel.key lies beside the cipher\n"
           "library; copy the server's to the client's Network directory):\n"
           "  --generate-key      make a new 16-byte key and print its identifier\n"
           "  --key-id            print the identifier of the installed key\n"
           "  --cipher PATH       the cipher library (default: Network/kestrel beside this "
           "program)\n"
           "  --help, --version\n");
}

bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

// 0: go on; otherwise the exit code.
int Parse(const std::vector<std::string>& arguments, Options& options) {
    bool configSeen = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                fprintf(stderr, "TarvexQuery: %s needs a value. Try 'TarvexQuery --help'.\n",
                        argument.c_str());
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--help") {
            PrintHelp();
            return -1;
        } else if (argument == "--version") {
            printf("TarvexQuery %s\n", TARVEX_VERSION_TEXT);
            return -1;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "--generate-key") {
            options.generateKey = true;
        } else if (argument == "--key-id") {
            options.showKeyId = true;
        } else if (argument == "--cipher") {
            if (!value(options.cipher)) {
                return 2;
            }
        } else if (argument == "--kill") {
            options.killFlag = 1;
        } else if (argument == "--plugin") {
            if (!value(options.plugin)) {
                return 2;
            }
        } else if (argument == "--threshold" || argument == "--kill-flag" ||
                   argument == "--timeout") {
            uint32_t number = 0;
            if (!value(text)) {
                return 2;
            }
            if (!ParseNumber(text, number) || (argument == "--timeout" && number > 2000000)) {
                fprintf(stderr, "TarvexQuery: %s takes a number, not '%s'.\n", argument.c_str(),
                        text.c_str());
                return 2;
            }
            if (argument == "--threshold") {
                options.threshold = number;
            } else if (argument == "--kill-flag") {
                options.killFlag = number;
            } else {
                options.timeoutSeconds = static_cast<int32_t>(number);
            }
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            fprintf(stderr, "TarvexQuery: unknown option '%s'. Try 'TarvexQuery --help'.\n",
                    argument.c_str());
            return 2;
        } else if (!configSeen) {
            options.config = argument;
            configSeen = true;
        } else {
            fprintf(stderr, "TarvexQuery: one configuration string only ('%s' is extra).\n",
                    argument.c_str());
            return 2;
        }
    }
    return 0;
}

// The key commands: 0 when done, 1 on failure.
int KeyCommand(Options& options) {
    if (options.cipher.empty()) {
        char separator = tarvex::platform::PathSeparator();
        options.cipher = GetModuleDirectory(nullptr) + separator + "Network" + separator +
                         KESTREL_LIBRARY_BASENAME +
                         tarvex::platform::DynamicLibrary::FileExtension();
    }
    CCipherKeyTool cipher;
    uint32_t keyId = 0;
    if (!cipher.Load(options.cipher) || (options.generateKey && !cipher.GenerateKey(16)) ||
        !cipher.KeyId(keyId)) {
        fprintf(stderr, "TarvexQuery: %s\n", cipher.Error().c_str());
        return 1;
    }
    std::string keyFile = GetDirectoryPart(options.cipher) + tarvex::platform::PathSeparator() +
                          KESTREL_KEY_FILE_NAME;
    printf("%s 0x%08X (%s)\n", options.generateKey ? "Key generated:" : "Key:", keyId,
           keyFile.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    int parsed = Parse(arguments, options);
    if (parsed != 0) {
        return parsed < 0 ? 0 : parsed;
    }
    if (options.generateKey || options.showKeyId) {
        return KeyCommand(options);
    }
    if (options.plugin.empty()) {
        char separator = tarvex::platform::PathSeparator();
        options.plugin = GetModuleDirectory(nullptr) + separator + "Network" + separator +
                         "Velnet" + tarvex::platform::DynamicLibrary::FileExtension();
    }
    CQueryClient client;
    if (!client.Load(options.plugin)) {
        fprintf(stderr, "TarvexQuery: %s\n", client.Error().c_str());
        return 1;
    }
    std::string report;
    std::string error;
    int32_t timeoutMs = options.timeoutSeconds == 0 ? -1 : options.timeoutSeconds * 1000;
    if (!client.Query(options.config, options.threshold, options.killFlag, timeoutMs, report,
                      error)) {
        fprintf(stderr, "TarvexQuery: %s\n", error.c_str());
        return 1;
    }
    if (options.raw) {
        fwrite(report.data(), 1, report.size(), stdout);
    } else {
        for (const std::string& entry : SplitReport(report)) {
            printf("%s\n", entry.c_str());
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
