// Sealnet's information and objects, for the exports every transport plug-in shares. The text
// object is Velnet's: the two share their configuration strings.
#include "PluginEntry.h"
#include "SealnetClientPage.h"
#include "SealnetModule.h"
#include "SealnetServerPage.h"
#include "SealnetTransportClient.h"
#include "SealnetTransportServer.h"
#include "VelnetPluginString.h"

namespace tarvex::transport {

constinit const PluginEntry kPluginEntry =
    MakePluginEntry<sealnet::SealnetModule, velnet::CVelnetPluginString,
                    sealnet::CSealnetTransportClient, sealnet::CSealnetTransportServer,
                    sealnet::CSealnetServerPage, sealnet::CSealnetClientPage>(
        {0x01000000u, "Sealed TCP module"});

} // namespace tarvex::transport
