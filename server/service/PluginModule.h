#pragma once
// One bound transport plug-in: the library loaded from exactly the given path and its exports
// found by name. Binding follows the hosts' calling order: "QueryPluginObject", "QueryPluginInfo"
// and "InitializePlugin" are looked up first, "FinalizePlugin" only when all three are there, and
// InitializePlugin is called only when all four are; a library that lacks any of them, or whose
// InitializePlugin returns 0, is unloaded without FinalizePlugin. Finalize looks "FinalizePlugin"
// up again, calls it and unloads the library.
//
// Not thread-safe; the thread that binds it is the one that finalises it.
#include <string>

#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"

class CPluginModule {
public:
    enum class BindResult { Bound, NotLoaded, NotAPlugin, InitializeFailed };

    CPluginModule() = default;
    // Finalises a still-bound plug-in.
    ~CPluginModule();
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;

    BindResult Bind(const std::string& path);
    bool IsBound() const { return m_library.IsLoaded(); }
    // Null when not bound.
    void* QueryObject(int32_t kind) const;
    const PluginInfo* QueryInfo() const;
    // The contract revision the plug-in's objects follow: its QueryPluginRevision, or 1 (the
    // base contract) when it has none. 0 when not bound.
    uint32_t Revision() const { return m_revision; }
    // FinalizePlugin, then unload. Nothing when not bound.
    void Finalize();

private:
    tarvex::platform::DynamicLibrary m_library;
    PFN_QueryPluginObject m_queryObject = nullptr;
    uint32_t m_revision = 0;
};

// "Name ver.1.0.3" as hosts list a plug-in (the build number is not shown).
std::string PluginDisplayName(const PluginInfo& info);
