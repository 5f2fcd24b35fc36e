#pragma once
// The admin's face of TarvexServer: what the program does with command-line options, and the
// configuration face a user gets without them. Without arguments the choice is the one of the
// service's design: the service when IsServiceContext says so, the configuration face otherwise,
// exit code 0 either way. Options never change that; they are for admins who script the service.
//
// Output goes to the given streams; not thread-safe (the main thread runs it once).
#include <cstdio>
#include <string>
#include <vector>

class CServerApp;

class CServerCommands {
public:
    // The configuration face a user gets without arguments: the exit code.
    using ConfigurationFace = int (*)(CServerApp& app);

    // Without a face, the status printout stands in for it.
    CServerCommands(CServerApp& app, FILE* out, FILE* err, ConfigurationFace face = nullptr);

    // Runs the command that the arguments name and returns the exit code.
    int Execute(const std::vector<std::string>& arguments);

    // The service's state and the stored settings (--status).
    int ShowConfiguration();

private:
    int Serve();
    int Install();
    int Uninstall();
    int SetTransport(const std::string& path, const std::string& config);
    // The unit text of --install for the program at program (this one when empty).
    int PrintUnit(const std::string& program);
    void PrintHelp(FILE* stream);
    // The system's text for the last error, for messages.
    std::string LastErrorText();

    CServerApp& m_app;
    ConfigurationFace m_face;
    FILE* m_out;
    FILE* m_err;
};
