// Velnet's information and objects, for the exports every transport plug-in shares.
#include "PluginEntry.h"
#include "VelnetClientPage.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "VelnetServerPage.h"
#include "VelnetTransportClient.h"
#include "VelnetTransportServer.h"

namespace tarvex::transport {

constinit const PluginEntry kPluginEntry =
    MakePluginEntry<velnet::VelnetModule, velnet::CVelnetPluginString,
                    velnet::CVelnetTransportClient, velnet::CVelnetTransportServer,
                    velnet::CVelnetServerPage, velnet::CVelnetClientPage>(
        {0x01000300u, "TCP/IP module"});

} // namespace tarvex::transport
