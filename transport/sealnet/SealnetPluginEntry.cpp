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

constinit const PluginEntry kPluginEntry = {
    {0x01000000u, "Sealed TCP module"},
    [] { return sealnet::SealnetModule::Instance().Initialize(); },
    [] { return sealnet::SealnetModule::Instance().Finalize(); },
    &NewAs<CPluginString, velnet::CVelnetPluginString>,
    &NewAs<CTransportClient, sealnet::CSealnetTransportClient>,
    &NewAs<CTransportServer, sealnet::CSealnetTransportServer>,
    &NewAs<CConfigPage, sealnet::CSealnetServerPage>,
    &NewAs<CConfigPage, sealnet::CSealnetClientPage>,
};

} // namespace tarvex::transport
