/*
 * Turns a library path into an initialised plug-in and back. The loaded library is itself the
 * bound state, so Bind unloads it on each failure after loading, and Finalize clears the function
 * pointer and revision along with it.
 */
#include "PluginModule.h"

#include <cstdio>

#include "platform/LastError.h"

CPluginModule::~CPluginModule() {
    Finalize();
}

CPluginModule::BindResult CPluginModule::Bind(const std::string& path) {
    // An earlier plug-in is given up first, even if the new path then fails to load.
    Finalize();
    m_library = tarvex::platform::DynamicLibrary::LoadFromPath(path);
    if (!m_library.IsLoaded()) {
        return BindResult::NotLoaded;
    }
    auto queryObject = reinterpret_cast<PFN_QueryPluginObject>(
        m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_OBJECT));
    void* queryInfo = m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_INFO);
    auto initialize = reinterpret_cast<PFN_InitializePlugin>(
        m_library.FindExport(TARVEX_EXPORT_INITIALIZE_PLUGIN));
    void* finalize = nullptr;
    if (queryObject && queryInfo && initialize) {
        finalize = m_library.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN);
    }
    if (!finalize) {
        m_library.Unload();
        return BindResult::NotAPlugin;
    }
    if (initialize(path.c_str()) == 0) {
        // The guard keeps the error InitializePlugin left from being replaced by the unload, so
        // the caller can still report it.
        tarvex::platform::LastErrorGuard keep;
        m_library.Unload();
        return BindResult::InitializeFailed;
    }
    m_queryObject = queryObject;
    auto revision = reinterpret_cast<PFN_QueryPluginRevision>(
        m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_REVISION));
    m_revision = revision ? revision() : kPluginRevisionBase;
    // A plug-in that reports 0 is raised to the base revision, since 0 stands for "not bound".
    if (m_revision < kPluginRevisionBase) {
        m_revision = kPluginRevisionBase;
    }
    return BindResult::Bound;
}

void* CPluginModule::QueryObject(int32_t kind) const {
    return m_queryObject ? m_queryObject(kind) : nullptr;
}

const PluginInfo* CPluginModule::QueryInfo() const {
    auto queryInfo = reinterpret_cast<PFN_QueryPluginInfo>(
        m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_INFO));
    return queryInfo ? queryInfo() : nullptr;
}

void CPluginModule::Finalize() {
    if (!m_library.IsLoaded()) {
        return;
    }
    tarvex::platform::LastErrorGuard keep;
    auto finalize =
        reinterpret_cast<PFN_FinalizePlugin>(m_library.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN));
    if (finalize) {
        finalize();
    }
    m_queryObject = nullptr;
    m_revision = 0;
    m_library.Unload();
}

// The version packs one number per byte, highest first: 0x01000305 gives " ver.1.0.3", and the low
// byte 5 is dropped. A null name leaves just the version text.
std::string PluginDisplayName(const PluginInfo& info) {
    char text[64];
    snprintf(text, sizeof text, " ver.%d.%d.%d", static_cast<int>(info.version >> 24),
             static_cast<int>((info.version >> 16) & 0xFF),
             static_cast<int>((info.version >> 8) & 0xFF));
    return std::string(info.name ? info.name : "") + text;
}
