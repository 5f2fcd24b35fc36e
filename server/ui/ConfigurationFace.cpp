#include "ConfigurationFace.h"

#include <cstdio>

#include "ServerDialog.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/ModalDialog.h"

int ShowConfigurationDialog(CServerApp& app) {
    CServerDialog dialog(app);
    // Modal on the platform's renderer; the program's resources hold the template on Windows.
    if (dialogkit::RunModalDialog(nullptr, kServerDialogTemplate, dialog) < 0) {
        std::string why = dialogkit::DialogFailureText();
        fprintf(stderr, "TarvexServer: the configuration dialog cannot be shown:\n%s\n",
                why.empty() ? "the window system refused it." : why.c_str());
        return 1;
    }
    return 0;
}
