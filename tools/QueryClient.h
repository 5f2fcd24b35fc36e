#pragma once
// One load query through a transport plug-in's client transport: bind the plug-in, open a client
// transport from a configuration string, send the 8-byte request (threshold and kill flag, both
// unsigned 32-bit little-endian), read the 4-byte little-endian length and the report text.
//
// Threads: Load once, then Query from any number of threads at once; each query has its own client
// transport and reports its own error. The plug-in stays bound for the object's life.
#include <cstdint>
#include <string>

#include "PluginModule.h"

class CQueryClient {
public:
    CQueryClient() = default;
    ~CQueryClient();
    CQueryClient(const CQueryClient&) = delete;
    CQueryClient& operator=(const CQueryClient&) = delete;

    // Binds the plug-in; false with the reason in Error().
    bool Load(const std::string& pluginPath);
    // One query; false with the reason (the transport's error text where it has one) in error.
    // timeoutMs bounds each wait for the server's bytes; -1 waits without limit.
    bool Query(const std::string& config, uint32_t threshold, uint32_t killFlag, int32_t timeoutMs,
               std::string& report, std::string& error) const;
    // The reason Load failed.
    const std::string& Error() const { return m_error; }

private:
    CPluginModule m_plugin;
    std::string m_error;
};
