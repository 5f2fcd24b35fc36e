// TarvexServer: the one application object, made during static initialisation, and the main
// routine that runs its hooks.
#include "ServerApp.h"

CServerApp theApp;

int main(int argc, char** argv) {
    return CApplication::Main(argc, argv);
}
