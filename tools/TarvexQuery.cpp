// TarvexQuery: the admin's client for a Tarvex server. Loads a transport plug-in, opens a client
// transport from a configuration string, sends one load query and prints the report, one entry per
// line (or the text exactly as received with --raw). Several hosts are queried at once; the output
// may also be a monitoring system's check result (--format nagios) or JSON (--format json).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CipherKeyTool.h"
#include "ConfigureCommand.h"
#include "FleetQuery.h"
#include "HostList.h"
#include "JsonOutput.h"
#include "NagiosOutput.h"
#include "PlainOutput.h"
#include "PluginKeyTool.h"
#include "QueryClient.h"
#include "ServerSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Terminal.h"

#ifndef TARVEX_VERSION_TEXT
#define TARVEX_VERSION_TEXT "unknown"
#endif

namespace {

enum class Format { Plain, Nagios, Json };

struct Options {
    std::string plugin;
    std::vector<std::string> hosts;
    uint32_t threshold = 50;
    // Tells an explicit --threshold 50 from the default 50, because Parse replaces only the
    // default with a value taken from the limits.
    bool thresholdGiven = false;
    Format format = Format::Plain;
    NagiosLimits limits;
    uint32_t parallel = 16;
    // Written by both --kill and --kill-flag, so the one that comes later on the command line
    // wins.
    uint32_t killFlag = 0;
    int32_t timeoutSeconds = 30;
    bool raw = false;
    std::string cipher;
    bool generateKey = false;
    bool showKeyId = false;
    bool configure = false;
};

void PrintHelp() {
    printf("Usage: TarvexQuery [options] [CONFIG...]\n"
           "\n"
           "Sends one load query to each Tarvex server and prints the processes that reached the\n"
           "threshold in at least two of three one-second intervals, one per line.\n"
           "\n"
           "  CONFIG              the client transport's configuration string (default\n"
           "                      \"localhost:3081\"); for Velnet HOST:PORT, optionally followed\n"
           "                      by \";secureavail\" or \";secureonly\"; several are queried at\n"
           "                      once and reported in the order given\n"
           "  --hosts FILE        also query the hosts listed in FILE, one CONFIG a line ('#'\n"
           "                      starts a comment; '-' reads standard input)\n"
           "  --parallel N        queries in flight at once (default 16)\n"
           "  --threshold N       load threshold in percent (default 50, or the lower of\n"
           "                      --warning and --critical when one is given)\n"
           "  --format FORMAT     plain (default), nagios (a check plug-in's status line and\n"
           "                      exit code: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN) or json\n"
           "                      (one object per host and line)\n"
           "  --warning N         nagios: WARNING when a reported process peaked at N%% or more\n"
           "                      (default: the threshold)\n"
           "  --critical N        nagios: CRITICAL when a reported process peaked at N%% or more\n"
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
           "With --plugin PATH of a plug-in that keeps a key of its own (Sealnet: a 32-byte key\n"
           "in sealnet.key beside the plug-in), --generate-key and --key-id make and show that\n"
           "key instead.\n"
           "\n"
           "  --configure [CONFIG]  show the transport plug-in's client configuration page,\n"
           "                      filled from CONFIG, and print the configuration string it\n"
           "                      gives on OK\n"
           "  --help, --version\n");
}

// Reads one unsigned 32-bit number and leaves value untouched on failure. Base 0 lets the prefix
// choose the notation: "0x32" is 50 and "010" is 8. A leading minus is refused up front because
// strtoull would accept it and wrap the result around.
bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-') {
        return false;
    }
    // strtoull reports overflow through errno but does not reset it on success, so an older error
    // would otherwise look like a failed parse.
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = strtoull(text.c_str(), &end, 0);
    // The test on end covers trailing text, as in "50x", as well as text with no number at all.
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

// 0: go on; otherwise the exit code.
int Parse(const std::vector<std::string>& arguments, Options& options) {
    // Options are applied from left to right, so a repeated single-valued option overwrites the
    // earlier value, while CONFIG arguments add up. The first error ends the walk with 2, after a
    // message on stderr.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read it again as an option. Whatever stands there is taken: in "--cipher --raw" the path
        // becomes "--raw".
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
            // 0 already means go on, so a negative value marks a run that is finished without
            // error; main turns it into exit code 0.
            return -1;
        } else if (argument == "--version") {
            printf("TarvexQuery %s\n", TARVEX_VERSION_TEXT);
            return -1;
        } else if (argument == "--raw") {
            options.raw = true;
        } else if (argument == "--generate-key") {
            options.generateKey = true;
        } else if (argument == "--configure") {
            options.configure = true;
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
        } else if (argument == "--hosts") {
            std::string error;
            if (!value(text)) {
                return 2;
            }
            if (!ReadHostList(text, options.hosts, error)) {
                fprintf(stderr, "TarvexQuery: %s\n", error.c_str());
                return 2;
            }
        } else if (argument == "--format") {
            if (!value(text)) {
                return 2;
            }
            if (text == "plain") {
                options.format = Format::Plain;
            } else if (text == "nagios") {
                options.format = Format::Nagios;
            } else if (text == "json") {
                options.format = Format::Json;
            } else {
                fprintf(stderr, "TarvexQuery: --format takes plain, nagios or json, not '%s'.\n",
                        text.c_str());
                return 2;
            }
        } else if (argument == "--threshold" || argument == "--kill-flag" ||
                   argument == "--timeout" || argument == "--warning" || argument == "--critical" ||
                   argument == "--parallel") {
            uint32_t number = 0;
            if (!value(text)) {
                return 2;
            }
            // The timeout limit keeps main's conversion to milliseconds within int32_t: 2000000 s
            // gives 2000000000, below 2147483647. A parallel count has to be from 1 to 1024.
            if (!ParseNumber(text, number) || (argument == "--timeout" && number > 2000000) ||
                (argument == "--parallel" && (number == 0 || number > 1024))) {
                fprintf(stderr, "TarvexQuery: %s takes a number, not '%s'.\n", argument.c_str(),
                        text.c_str());
                return 2;
            }
            if (argument == "--threshold") {
                options.threshold = number;
                options.thresholdGiven = true;
            } else if (argument == "--warning") {
                options.limits.warning = number;
            } else if (argument == "--critical") {
                options.limits.critical = number;
            } else if (argument == "--parallel") {
                options.parallel = number;
            } else if (argument == "--kill-flag") {
                options.killFlag = number;
            } else {
                options.timeoutSeconds = static_cast<int32_t>(number);
            }
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            fprintf(stderr, "TarvexQuery: unknown option '%s'. Try 'TarvexQuery --help'.\n",
                    argument.c_str());
            return 2;
        } else {
            // An argument without two leading dashes that is no option's value lands here, so a
            // word such as "-x" is taken as a configuration string instead of being refused.
            options.hosts.push_back(argument);
        }
    }
    // Without an explicit threshold the server has to report down to the lower limit, or a process
    // between that limit and 50 would go unseen: --warning 30 --critical 90 sends 30. The test
    // asks whether a limit was given, so --warning 0 counts as well. A missing limit stands in as
    // the largest value and loses.
    if (!options.thresholdGiven && (options.limits.warning || options.limits.critical)) {
        options.threshold = std::min(options.limits.warning.value_or(0xFFFFFFFFu),
                                     options.limits.critical.value_or(0xFFFFFFFFu));
    }
    return 0;
}

// Whether the command line asks for the check output, whatever else is wrong with it.
bool WantsNagios(const std::vector<std::string>& arguments) {
    // Looks at the raw arguments because Parse stops at the first error, which may come before
    // --format. The two words have to be adjacent, hence the loop ends one short of the last
    // argument.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--format" && arguments[i + 1] == "nagios") {
            return true;
        }
    }
    return false;
}

// The key commands: 0 when done, 1 on failure.
int KeyCommand(Options& options) {
    // A plug-in that keeps a key of its own makes and shows that one; for any other the key is
    // the cipher library's.
    CPluginKeyTool plugin;
    // Without --plugin nothing is loaded here and the cipher library is used. Only kNoOwnKey leads
    // on to it; kFailed enters the branch below and ends in an error, so a plug-in that cannot be
    // loaded does not silently switch the command to a different key.
    CPluginKeyTool::LoadResult loaded = options.plugin.empty()
                                            ? CPluginKeyTool::LoadResult::kNoOwnKey
                                            : plugin.Load(options.plugin);
    if (loaded != CPluginKeyTool::LoadResult::kNoOwnKey) {
        uint32_t keyId = 0;
        // The order of the tests matters: the key is made before KeyId reads the identifier, so
        // what is printed belongs to the new key. With both key options given, one pass does the
        // work of both.
        if (loaded == CPluginKeyTool::LoadResult::kFailed ||
            (options.generateKey && !plugin.GenerateKey()) || !plugin.KeyId(keyId)) {
            fprintf(stderr, "TarvexQuery: %s\n", plugin.Error().c_str());
            return 1;
        }
        printf("%s 0x%08X (%s)\n", options.generateKey ? "Key generated:" : "Key:", keyId,
               plugin.KeyFilePath().c_str());
        return 0;
    }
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
    // Derived from the library's path, so --cipher moves the displayed key file along with it.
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
        if (parsed > 0 && WantsNagios(arguments)) {
            // A monitoring system shows a check's usage error as UNKNOWN, never as CRITICAL.
            printf("TARVEX UNKNOWN - invalid arguments (see TarvexQuery --help)\n");
            return kNagiosUnknown;
        }
        return parsed < 0 ? 0 : parsed;
    }
    // Has to come before the default plug-in path is filled in: KeyCommand reads an empty plugin
    // as none named and then uses the cipher library.
    if (options.generateKey || options.showKeyId) {
        return KeyCommand(options);
    }
    if (options.plugin.empty()) {
        char separator = tarvex::platform::PathSeparator();
        options.plugin = GetModuleDirectory(nullptr) + separator + "Network" + separator +
                         "Velnet" + tarvex::platform::DynamicLibrary::FileExtension();
    }
    if (options.configure) {
        if (options.hosts.size() > 1) {
            fprintf(stderr, "TarvexQuery: --configure takes one configuration string at most.\n");
            return 2;
        }
        // Without a configuration string the page gets an empty one; the localhost default is
        // filled in further down, for queries only.
        return RunConfigureCommand(options.plugin, options.hosts.empty() ? "" : options.hosts[0],
                                   stdout, stderr);
    }
    bool nagios = options.format == Format::Nagios;
    CQueryClient client;
    // One binding serves all the hosts, so a failure here ends the run before any query. In nagios
    // format the reason goes to stdout, where the status line belongs, with the UNKNOWN exit code.
    if (!client.Load(options.plugin)) {
        fprintf(nagios ? stdout : stderr, nagios ? "TARVEX UNKNOWN - %s\n" : "TarvexQuery: %s\n",
                client.Error().c_str());
        return nagios ? kNagiosUnknown : 1;
    }
    if (options.hosts.empty()) {
        options.hosts.push_back("localhost:3081");
    }
    FleetRequest request;
    request.threshold = options.threshold;
    request.killFlag = options.killFlag;
    // 0 on the command line means no limit, which CQueryClient::Query expects as -1; 30 becomes
    // 30000.
    request.timeoutMs = options.timeoutSeconds == 0 ? -1 : options.timeoutSeconds * 1000;
    request.parallel = options.parallel;
    // A progress line on the terminal while a large fan-out runs; the output itself may be a pipe.
    bool showProgress = options.hosts.size() >= 10 && tarvex::platform::IsTerminal(stderr);
    FleetProgress progress;
    int progressWidth = 0; // written by the progress calls, which never overlap
    if (showProgress) {
        // Captures progressWidth by reference, so that variable has to outlive the calls made
        // during QueryFleet. The carriage return puts each progress line over the one before.
        progress = [&progressWidth](size_t done, size_t total) {
            progressWidth = fprintf(stderr, "\rTarvexQuery: %zu of %zu hosts done", done, total);
            fflush(stderr);
        };
    }
    std::vector<HostResult> results = QueryFleet(client, options.hosts, request, progress);
    // The stored width counts the leading carriage return, hence one blank less: the line for 3 of
    // 12 hosts is 32 characters with it and needs 31 blanks. The last carriage return leaves the
    // cursor at the start of the line for what follows.
    if (showProgress) {
        // Blanks over the line rather than an erase sequence, which not every console knows.
        fprintf(stderr, "\r%*s\r", progressWidth > 1 ? progressWidth - 1 : 0, "");
        fflush(stderr);
    }

    int exitCode = 0;
    std::string output;
    if (nagios) {
        // Starts as OK and is handed to NagiosOutput, which can change it; the state's number is
        // itself the exit code.
        NagiosState state = kNagiosOk;
        output = NagiosOutput(results, options.limits, state);
        exitCode = state;
    } else if (options.format == Format::Json) {
        for (const HostResult& result : results) {
            output += JsonLine(result) + "\n";
            // One host without a report sets 1 for good, since later good results keep the value.
            exitCode = result.isReport ? exitCode : 1;
        }
    } else {
        output = PlainOutput(results, options.raw);
        for (const HostResult& result : results) {
            // An unanswered host makes the exit code 1 however many were asked. The reason is
            // printed here only for a single host, on stderr, apart from the output text.
            if (!result.answered) {
                exitCode = 1;
                if (results.size() == 1) {
                    fprintf(stderr, "TarvexQuery: %s\n", result.error.c_str());
                }
            } else if (!result.isReport && results.size() > 1) {
                // An answer not marked as a report counts as a failure only among several hosts; a
                // single host's leaves the code at 0, whereas the JSON branch sets 1 in both
                // cases.
                exitCode = 1;
            }
        }
    }
    // Written by length, so a NUL byte in the text does not end the output early.
    fwrite(output.data(), 1, output.size(), stdout);
    // Buffered output may reach its destination only at the flush, so a full disk or a closed pipe
    // can show up here. That overrides the result, because a check whose status line was lost must
    // not pass as OK.
    if (fflush(stdout) != 0) {
        return nagios ? kNagiosUnknown : 1;
    }
    return exitCode;
}
