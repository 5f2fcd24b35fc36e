/*
 * Keeps a static pointer to the object under construction, through which the static Main later
 * reaches the hooks of its derived class.
 */
#include "Application.h"

CApplication* CApplication::s_pApplication = nullptr;

CApplication::CApplication() {
    s_pApplication = this;
}

CApplication::~CApplication() {
    if (s_pApplication == this) {
        s_pApplication = nullptr;
    }
}

int CApplication::Main(int argc, char** argv) {
    CApplication* application = s_pApplication;
    if (!application) {
        return 1;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    // Set before InitInstance, so both hooks can already read Arguments().
    application->SetArguments(std::move(arguments));
    if (!application->InitInstance()) {
        return 1;
    }
    return application->RunInstance();
}
