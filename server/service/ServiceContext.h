#pragma once
// The mode choice at start-up: true when the process is to be the service, false when a user
// started it and it is to show the configuration face. Windows: the process token's groups hold
// the interactive group S-1-5-4 (a token that cannot be read means the service). Linux: standard
// input is a terminal.
bool IsServiceContext();
