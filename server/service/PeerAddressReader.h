#pragma once
// Reads the peer address of accepted connections (CTransportClient::GetPeerAddress) through a text
// object of the bound plug-in, for plug-ins whose objects have that slot (contract revision 2);
// with an older plug-in every peer reads as unknown (empty).
//
// Threads: used by the server loop's thread only. The text object is made once and reused for
// every connection, and released before the plug-in is finalised (the reader must not outlive the
// bound plug-in).
#include <string>

#include "PluginModule.h"
#include "TransportPlugin.h"

class CPeerAddressReader {
public:
    explicit CPeerAddressReader(const CPluginModule& plugin);
    ~CPeerAddressReader();
    CPeerAddressReader(const CPeerAddressReader&) = delete;
    CPeerAddressReader& operator=(const CPeerAddressReader&) = delete;

    // The peer's numeric address, or empty when the plug-in cannot tell it.
    std::string Read(CTransportClient* client);

private:
    CPluginString* m_text = nullptr;
};
