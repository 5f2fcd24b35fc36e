/*
 * Makes one text object up front, into which each accepted client then writes its address.
 */
#include "PeerAddressReader.h"

CPeerAddressReader::CPeerAddressReader(const CPluginModule& plugin) {
    // With an older plug-in m_text stays null, which keeps Read from calling a slot its clients
    // lack.
    if (plugin.Revision() >= kPluginRevisionPeerAddress) {
        m_text = static_cast<CPluginString*>(plugin.QueryObject(kPluginObjectString));
    }
}

CPeerAddressReader::~CPeerAddressReader() {
    if (m_text) {
        m_text->Release();
    }
}

std::string CPeerAddressReader::Read(CTransportClient* client) {
    if (!m_text || !client) {
        return std::string();
    }
    m_text->SetText(nullptr);
    if (client->GetPeerAddress(m_text) != 0) {
        return std::string();
    }
    const char* text = m_text->GetText();
    return text ? std::string(text) : std::string();
}
