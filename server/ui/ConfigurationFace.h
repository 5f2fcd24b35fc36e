#pragma once
// The configuration face of TarvexServer: the configuration dialog on the platform's renderer.
// 0 when it ended by OK or Cancel; 1, with the reason on standard error, when it could not be shown
// (on Linux: no terminal, or one too small for the dialog).
class CServerApp;

int ShowConfigurationDialog(CServerApp& app);
