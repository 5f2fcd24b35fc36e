/*
 * Binds the plug-in, runs its configuration page modally and turns the outcome into printed text
 * and an exit code. A failed bind returns before any dialog exists. After a run the order is
 * fixed: copy the results, destroy the dialog, finalise the plug-in, then print.
 */
#include "ConfigureCommand.h"

#include "ClientConfigDialog.h"
#include "PluginModule.h"

int RunConfigureCommand(const std::string& pluginPath, const std::string& initialConfig, FILE* out,
                        FILE* err) {
    CPluginModule plugin;
    // The failure cases return without calling Finalize, which is reached only after Bound.
    switch (plugin.Bind(pluginPath)) {
    case CPluginModule::BindResult::NotLoaded:
        fprintf(err, "TarvexQuery: the transport plug-in %s cannot be loaded.\n",
                pluginPath.c_str());
        return 1;
    case CPluginModule::BindResult::NotAPlugin:
        fprintf(err, "TarvexQuery: %s is not a transport plug-in.\n", pluginPath.c_str());
        return 1;
    case CPluginModule::BindResult::InitializeFailed:
        fprintf(err, "TarvexQuery: the transport plug-in %s failed to initialise.\n",
                pluginPath.c_str());
        return 1;
    case CPluginModule::BindResult::Bound:
        break;
    }
    CClientConfigDialog::Outcome outcome;
    std::string config;
    std::string error;
    {
        // The page and its window end before the plug-in is finalised.
        CClientConfigDialog dialog(plugin, initialConfig);
        outcome = dialog.Run(nullptr);
        // Config and Error return references to the dialog's own members, so both are copied
        // before the scope closes.
        config = dialog.Config();
        error = dialog.Error();
    }
    plugin.Finalize();
    switch (outcome) {
    case CClientConfigDialog::Outcome::Configured:
        // Only the configuration string goes to out, so a script can capture it; the messages go
        // to err.
        fprintf(out, "%s\n", config.c_str());
        fflush(out);
        return 0;
    case CClientConfigDialog::Outcome::Cancelled:
        fprintf(err, "TarvexQuery: cancelled, no configuration string.\n");
        return 1;
    case CClientConfigDialog::Outcome::NoPage:
        fprintf(err, "TarvexQuery: the transport plug-in has no client configuration page.\n");
        return 1;
    case CClientConfigDialog::Outcome::NotShown:
        fprintf(err, "TarvexQuery: the configuration page cannot be shown: %s.\n",
                error.empty() ? "no reason given" : error.c_str());
        return 1;
    }
    // Reached only if outcome holds a value outside the enumeration.
    return 1;
}
