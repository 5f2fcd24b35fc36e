#pragma once
// What one transport plug-in module hands to the exports that every plug-in shares
// (PluginExports.cpp, compiled into each module): its information record, its module's start and
// stop, and a factory per kind of object. Each module defines kPluginEntry once, beside its own
// objects; nothing of it crosses the module's boundary but what the exports return.
#include <cstdint>

#include "TransportPlugin.h"

namespace tarvex::transport {

struct PluginEntry {
    PluginInfo info; // QueryPluginInfo returns its address
    int32_t (*initialize)();
    int32_t (*finalize)();
    CPluginString* (*newString)();
    CTransportClient* (*newTransportClient)();
    CTransportServer* (*newTransportServer)();
    CConfigPage* (*newServerPage)();
    CConfigPage* (*newClientPage)();
};

// A factory of one kind: the plug-in's class made by its New and handed out as the interface the
// kind stands for (the address of that base, which is what a host casts the export's result to).
template <class Interface, class Object> Interface* NewAs() {
    return Object::New();
}

// The entry of a module whose state is Module (its Instance's Initialize and Finalize start and
// stop it) and whose objects of the five kinds are made by the New of the classes named.
template <class Module, class String, class Client, class Server, class ServerPage,
          class ClientPage>
constexpr PluginEntry MakePluginEntry(PluginInfo info) {
    return {info,
            [] { return Module::Instance().Initialize(); },
            [] { return Module::Instance().Finalize(); },
            &NewAs<CPluginString, String>,
            &NewAs<CTransportClient, Client>,
            &NewAs<CTransportServer, Server>,
            &NewAs<CConfigPage, ServerPage>,
            &NewAs<CConfigPage, ClientPage>};
}

// The module's entry, constant-initialized so that the exports may be called at any time.
extern const PluginEntry kPluginEntry;

} // namespace tarvex::transport
