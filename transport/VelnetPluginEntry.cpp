// Velnet's information and objects, for the exports every transport plug-in shares.
#include "PluginEntry.h"
#include "VelnetClientPage.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "VelnetServerPage.h"
#include "VelnetTransportClient.h"
#include "VelnetTransportServer.h"

namespace tarvex::transport {

constinit const PluginEntry kPluginEntry = {
    {0x01000300u, "TCP/IP module"},
    [] { return velnet::VelnetModule::Instance().Initialize(); },
    [] { return velnet::VelnetModule::Instance().Finalize(); },
    &NewAs<CPluginString, velnet::CVelnetPluginString>,
    &NewAs<CTransportClient, velnet::CVelnetTransportClient>,
    &NewAs<CTransportServer, velnet::CVelnetTransportServer>,
    &NewAs<CConfigPage, velnet::CVelnetServerPage>,
    &NewAs<CConfigPage, velnet::CVelnetClientPage>,
};

} // namespace tarvex::transport
