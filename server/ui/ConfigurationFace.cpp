#include "ConfigurationFace.h"

#include <cstdio>

#include "ServerDialog.h"
#include "dialogkit/ModalDialog.h"

int ShowConfigurationDialog(CServerApp& app) {
    CServerDialog dialog(app);
    if (dialog.DoModal() < 0) {
        std::string why = dialogkit::DialogFailureText();
        fprintf(stderr, "TarvexServer: the configuration dialog cannot be shown: %s\n",
                why.empty() ? "the window system refused it." : why.c_str());
        return 1;
    }
    return 0;
}
