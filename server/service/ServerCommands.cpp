/*
 * Turns the command line into one action and an exit code. Execute checks the option and its
 * argument count before it calls a handler, so the handlers can rely on their arguments being
 * there. Handlers work through the application object, print results to one stream and complaints
 * to the other, and return 0 for success, 1 for an operation that failed and 2 for input that was
 * refused.
 */
#include "ServerCommands.h"

#include <filesystem>

#include "PluginModule.h"
#include "ServerApp.h"
#include "ServerSettings.h"
#include "ServiceContext.h"
#include "ServiceDefinition.h"
#include "platform/LastError.h"
#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"

#ifndef TARVEX_VERSION_TEXT
// Used when the build defines no version text; --version then prints "TarvexServer unknown".
#define TARVEX_VERSION_TEXT "unknown"
#endif

CServerCommands::CServerCommands(CServerApp& app, FILE* out, FILE* err, ConfigurationFace face)
    : m_app(app), m_face(face), m_out(out), m_err(err) {
}

// Reads the error left by the last failing operation, so it has to be called before anything else
// that could change that error, printing included.
std::string CServerCommands::LastErrorText() {
    char text[512];
    m_app.FormatLastError(text, sizeof text);
    return text;
}

void CServerCommands::PrintHelp(FILE* stream) {
    fprintf(stream,
            "Usage: TarvexServer [option]\n"
            "\n"
            "Without an option the program is the Tarvex service when the service manager starts "
            "it,\nand shows the configuration dialog when a user starts it (on Linux: from a "
            "terminal).\n"
            "\n"
            "Options:\n"
            "  --serve                      run the server in the foreground until Ctrl-C or "
            "SIGTERM\n"
            "  --install                    install the service (starts with the system)\n"
            "  --uninstall                  remove the service\n"
            "  --status                     show whether the service is installed and running, "
            "and its settings\n"
            "  --set-transport PATH CONFIG  store the transport plug-in and its configuration "
            "string\n"
            "                               (for the Velnet plug-in: a port, optionally followed "
            "by\n"
            "                               \";secureavail\" or \";secureonly\")\n"
            "  --print-unit [PROGRAM]       print the systemd unit that --install writes (for\n"
            "                               the program at the absolute path PROGRAM)\n"
            "  --help                       show this text\n"
            "  --version                    show the program's version\n");
}

int CServerCommands::Execute(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        if (IsServiceContext()) {
            // Not the service manager's start (a scheduler, a remote shell): the reason went to
            // the system log; whoever started it gets it too, and the exit code stays 0.
            if (!m_app.RunService()) {
                std::string reason = LastErrorText();
                if (!reason.empty()) {
                    fprintf(m_err, "TarvexServer: %s\n", reason.c_str());
                }
            }
            return 0;
        }
        // The face's own result becomes the exit code. With no face set, the settings are printed
        // instead, as --status does.
        if (m_face) {
            return m_face(m_app);
        }
        ShowConfiguration();
        return 0;
    }
    const std::string& option = arguments[0];
    // The counts include the option itself: "--set-transport PATH CONFIG" makes 3, "--status"
    // makes 1.
    size_t expected = option == "--set-transport" ? 3 : 1;
    // PROGRAM is optional, so two arguments are accepted here as well as one. With three, expected
    // stays 1 and the count check below refuses the call.
    if (option == "--print-unit" && arguments.size() == 2) {
        expected = 2;
    }
    // Checked before the count, so that a mistyped option followed by further arguments is
    // reported as unknown and not as having too many. A new option needs an entry here as well as
    // a branch below.
    bool known = option == "--serve" || option == "--install" || option == "--uninstall" ||
                 option == "--status" || option == "--set-transport" || option == "--help" ||
                 option == "--version" || option == "--print-unit";
    if (!known) {
        fprintf(m_err, "TarvexServer: unknown option '%s'. Try 'TarvexServer --help'.\n",
                option.c_str());
        return 2;
    }
    if (arguments.size() != expected) {
        // The --set-transport text has no %s; the option passed after it is then surplus, which
        // fprintf ignores.
        fprintf(m_err,
                option == "--set-transport"
                    ? "TarvexServer: --set-transport takes a plug-in path and a configuration "
                      "string. Try 'TarvexServer --help'.\n"
                : option == "--print-unit"
                    ? "TarvexServer: %s takes one program path at most. Try 'TarvexServer "
                      "--help'.\n"
                    : "TarvexServer: %s takes no arguments. Try 'TarvexServer --help'.\n",
                option.c_str());
        return 2;
    }
    if (option == "--serve") {
        return Serve();
    }
    if (option == "--install") {
        return Install();
    }
    if (option == "--uninstall") {
        return Uninstall();
    }
    if (option == "--status") {
        return ShowConfiguration();
    }
    if (option == "--set-transport") {
        return SetTransport(arguments[1], arguments[2]);
    }
    if (option == "--print-unit") {
        return PrintUnit(arguments.size() == 2 ? arguments[1] : std::string());
    }
    if (option == "--help") {
        PrintHelp(m_out);
        return 0;
    }
    // Only --version gets this far. An option added to the known list without its own branch above
    // would end up here and print the version.
    fprintf(m_out, "TarvexServer %s\n", TARVEX_VERSION_TEXT);
    return 0;
}

int CServerCommands::Serve() {
    // Text still buffered is written out before the server takes over the console for as long as
    // it runs.
    fflush(m_out);
    if (!m_app.RunInForeground()) {
        fprintf(m_err, "TarvexServer: the server could not be started: %s\n",
                LastErrorText().c_str());
        return 1;
    }
    // A run that started may still have ended without serving, for example because the port was
    // taken (OpenFailed). The reason is null just for the ends a stop request caused, and those
    // count as success.
    if (const char* reason = CServerApp::LoopEndText(m_app.LastLoopEnd())) {
        fprintf(m_err, "TarvexServer: %s.\n", reason);
        return 1;
    }
    return 0;
}

int CServerCommands::Install() {
    if (!m_app.Install()) {
        // Fetched before the message is printed. With a reason the line ends ": reason", without
        // one it ends with a plain full stop.
        std::string reason = LastErrorText();
        fprintf(m_err, "TarvexServer: the service could not be installed%s%s\n",
                reason.empty() ? "." : ": ", reason.c_str());
        return 1;
    }
    fprintf(m_out, "Service installed.\n");
    return 0;
}

int CServerCommands::Uninstall() {
    if (!m_app.Uninstall()) {
        std::string reason = LastErrorText();
        fprintf(m_err, "TarvexServer: the service could not be removed%s%s\n",
                reason.empty() ? "." : ": ", reason.c_str());
        return 1;
    }
    fprintf(m_out, "Service removed.\n");
    return 0;
}

// An empty program stands for this executable's own path.
int CServerCommands::PrintUnit(const std::string& program) {
    std::string path = program.empty() ? tarvex::platform::ProgramFilePath() : program;
    // The service manager does not start in the caller's directory, so a relative path would mean
    // nothing in the unit. It is refused, not completed.
    if (!std::filesystem::path(path).is_absolute()) {
        fprintf(m_err, "TarvexServer: --print-unit takes an absolute path, not '%s'.\n",
                path.c_str());
        return 2;
    }
    std::string text = ServiceDefinitionText(m_app.DisplayName(), path);
    // Empty text means this platform has no definition file to show.
    if (text.empty()) {
        fprintf(m_err, "TarvexServer: the service manager here keeps the service's definition "
                       "itself; --install registers it.\n");
        return 1;
    }
    fputs(text.c_str(), m_out);
    // Output to a file or pipe is buffered, so a full disk may show up only at the flush; its
    // result decides the exit code.
    return fflush(m_out) == 0 ? 0 : 1;
}

// Stores a plug-in only after it has been bound once in this process, so a refused or failing one
// leaves the settings as they were. No transport is opened in the trial, so an unusable
// configuration string shows only when the server runs.
int CServerCommands::SetTransport(const std::string& path, const std::string& config) {
    if (config.empty()) {
        fprintf(m_err, "TarvexServer: the configuration string must not be empty.\n");
        return 2;
    }
    // The service's working directory is not the admin's: store a full path.
    std::error_code error;
    // The error_code form reports failure without throwing; the path is then used as it was typed.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalising works on the text alone: "../lib/./a.so" given in /opt/x becomes
    // "/opt/lib/a.so".
    std::string fullPath = error ? path : absolute.lexically_normal().make_preferred().string();
    // The settings give back at most 259 characters; a longer path would be read cut short.
    if (tarvex::platform::ProfileValueMayBeCut(fullPath) ||
        tarvex::platform::ProfileValueMayBeCut(config)) {
        // A value of exactly 259 characters cannot be told from a cut one, so the longest accepted
        // is one shorter, 258; the message derives that limit from the buffer size.
        fprintf(m_err,
                "TarvexServer: %s is too long to be stored: the settings keep at most %u "
                "characters of a value.\n",
                tarvex::platform::ProfileValueMayBeCut(fullPath) ? "the plug-in path"
                                                                 : "the configuration string",
                static_cast<unsigned>(tarvex::platform::kProfileValueBufferSize - 2));
        return 2;
    }
    CPluginModule plugin;
    CPluginModule::BindResult bound = plugin.Bind(fullPath);
    if (bound != CPluginModule::BindResult::Bound) {
        const char* why = bound == CPluginModule::BindResult::NotLoaded ? "cannot be loaded"
                          : bound == CPluginModule::BindResult::NotAPlugin
                              ? "is not a transport plug-in (an export is missing)"
                              : "failed to initialise";
        fprintf(m_err, "TarvexServer: %s %s.\n", fullPath.c_str(), why);
        return 1;
    }
    const PluginInfo* info = plugin.QueryInfo();
    // The name is copied into a string while the library is still loaded; info must not be used
    // after Finalize, which unloads it.
    std::string name = info ? PluginDisplayName(*info) : std::string("(no information)");
    plugin.Finalize();
    // The path is written first, and if that fails the configuration is not attempted.
    bool stored = m_app.WriteSetting(kTransportPathKey, fullPath) &&
                  m_app.WriteSetting(kTransportConfigKey, config);
    if (!stored) {
        fprintf(m_err, "TarvexServer: the settings could not be written to %s.\n",
                m_app.SettingsFile().c_str());
        return 1;
    }
    fprintf(m_out, "Transport set: %s (%s), configuration \"%s\".\n", fullPath.c_str(),
            name.c_str(), config.c_str());
    return 0;
}

// Returns 0 whatever it finds, so a script has to read the text to learn whether the service is
// installed or running.
int CServerCommands::ShowConfiguration() {
    bool installed = m_app.IsInstalled();
    bool running = m_app.IsRunning();
    fprintf(m_out, "%s: %s, %s\n", m_app.DisplayName(), installed ? "installed" : "not installed",
            running ? "running" : "not running");
    fprintf(m_out, "Settings file: %s\n", m_app.SettingsFile().c_str());
    fprintf(m_out, "Transport DLL path: %s\n", m_app.GetTransportPath().c_str());
    fprintf(m_out, "Transport config string: %s\n", m_app.GetTransportConfig().c_str());
    return 0;
}
