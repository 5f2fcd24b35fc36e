// TarvexServer: the one application object, made during static initialisation, and the main
// routine that runs its hooks. The program's run hook puts the pieces together: the admin
// commands and, for a user without options, the configuration dialog.
#include "ConfigurationFace.h"
#include "ServerApp.h"
#include "ServerCommands.h"

CServerApp theApp;

namespace {

int RunProgram(CServerApp& app) {
    CServerCommands commands(app, stdout, stderr, &ShowConfigurationDialog);
    return commands.Execute(app.Arguments());
}

} // namespace

int main(int argc, char** argv) {
    theApp.SetRunHook(&RunProgram);
    return CApplication::Main(argc, argv);
}
