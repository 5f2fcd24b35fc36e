#pragma once
// The transport plug-in contract, shared by the server program, the plug-in and any other host.
//
// A plug-in is a shared library with four exports (below) and five kinds of objects. Every object
// is an abstract interface called through its table of operations; the slot order of each table is
// the declaration order below and never changes (new operations may only be appended). Interfaces
// carry no data, no destructor and no overloads, and only plain C types cross the boundary. Every
// object is made inside the plug-in and ended only by its own Release, so memory is always taken
// and given back by the same module.
//
// Revisions. A host must not call a slot that a plug-in's objects lack, so a plug-in that has
// appended slots says so through the optional fifth export QueryPluginRevision; a plug-in without
// it is of revision 1, and its hosts call only the slots of revision 1 on its objects.
//   revision 1: the slots below up to CTransportClient::GetLocalAddress (slot 12);
//   revision 2: CTransportClient::GetPeerAddress (slot 13).
#include <cstddef>
#include <cstdint>

#include "platform/NativeWindow.h"

// The plug-in's static information record; QueryPluginInfo returns its address.
struct PluginInfo {
    uint32_t version; // four 8-bit numbers, major in the top byte: 0x01000300 is 1.0.3.0
    const char* name; // NUL-terminated
};

// A rectangle in pixels of the parent's client area, laid out as the Win32 RECT.
struct PluginRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Object kinds that QueryPluginObject makes.
enum PluginObjectKind : int32_t {
    kPluginObjectString = 0,
    kPluginObjectTransportClient = 1,
    kPluginObjectTransportServer = 2,
    kPluginObjectServerPage = 3,
    kPluginObjectClientPage = 4,
};

// Kind 0: a text object. Hosts make an empty one to receive texts.
class CPluginString {
public:
    virtual void Release() = 0;                        // slot 0
    virtual const char* GetText() = 0;                 // slot 1: null while no text is set
    virtual const char* SetText(const char* text) = 0; // slot 2: keeps a copy; null clears
};

// The operations that both transports share, slots 0 to 4. Slots 5 (Close) and 6 (Open) sit at the
// same place in both transports but differ in their arguments and results, so each declares them.
class CTransport {
public:
    virtual void Release() = 0;                            // slot 0
    virtual int32_t GetInfo(CPluginString* out) = 0;       // slot 1: 1 written, 0 failed
    virtual int32_t GetError() = 0;                        // slot 2: the thread's last error
    virtual CPluginString* GetErrorText(int32_t code) = 0; // slot 3: new object, caller releases
    virtual int32_t Create() = 0;                          // slot 4: 1 socket made, 0 failed
};

// Kind 1, and every object that CTransportServer::Accept returns.
class CTransportClient : public CTransport {
public:
    virtual void Close() = 0;                                       // slot 5
    virtual int32_t Open(const char* config) = 0;                   // slot 6: 1 open, 0 failed
    virtual int32_t IsConnected() = 0;                              // slot 7
    virtual int32_t Receive(void* buffer, int32_t length) = 0;      // slot 8: >0, 0 closed, -1
    virtual int32_t Send(const void* data, int32_t length) = 0;     // slot 9
    virtual int32_t WaitFor(int32_t events, int32_t timeoutMs) = 0; // slot 10
    virtual int32_t GetRemoteAddress(CPluginString* out) = 0;       // slot 11: 0 ok, -1 failed
    virtual int32_t GetLocalAddress(CPluginString* out) = 0;        // slot 12: 0 ok, -1 failed
    // Revision 2. The peer's numeric address without the port ("127.0.0.2"), as the server
    // transport accepted the connection from it (or, on a client transport, as Open connected to
    // it). Recorded when the connection is made and kept through Close, so the host may read it at
    // any time until Release; it is what the host logs as the peer and matches its own lists of
    // addresses against. 0 written; -1 when the object never had a connection (or the text could
    // not be stored), and then the text object is left as it was.
    virtual int32_t GetPeerAddress(CPluginString* out) = 0; // slot 13: 0 ok, -1 failed
};

// WaitFor's event bits.
enum TransportEvent : int32_t {
    kTransportReadable = 1,
    kTransportWritable = 2,
    kTransportException = 0x14,
};

// Kind 2.
class CTransportServer : public CTransport {
public:
    virtual int32_t Close() = 0;                                   // slot 5: 0 ok, -1 failed
    virtual int32_t Open(const char* config, int32_t backlog) = 0; // slot 6: 1 open, 0 failed
    virtual int32_t Wait(int32_t timeoutMs) = 0;                   // slot 7: >0, 0, -1
    virtual CTransportClient* Accept() = 0;                        // slot 8: new, or null
};

// Kinds 3 and 4: a configuration page hosted in a window of the host.
class CConfigPage {
public:
    virtual void Release() = 0; // slot 0
    virtual int32_t CreatePage(NativeParentWindow parent, const PluginRect* rect,
                               const char* config) = 0;                         // slot 1
    virtual int32_t GetConfigString(CPluginString* out) = 0;                    // slot 2
    virtual int32_t DestroyPage() = 0;                                          // slot 3
    virtual int32_t GetAddressText(const char* config, CPluginString* out) = 0; // slot 4
};

// The four exports, resolved by these names.
extern "C" {
typedef int32_t (*PFN_InitializePlugin)(const char* pluginPath);
typedef int32_t (*PFN_FinalizePlugin)(void);
typedef const PluginInfo* (*PFN_QueryPluginInfo)(void);
typedef void* (*PFN_QueryPluginObject)(int32_t kind);
// Optional: the contract revision the plug-in's objects follow (see the top of this file).
typedef uint32_t (*PFN_QueryPluginRevision)(void);
}

// The revision this header describes, and the first revision that has each appended slot.
constexpr uint32_t kPluginRevisionBase = 1;
constexpr uint32_t kPluginRevisionPeerAddress = 2;
constexpr uint32_t kPluginRevision = kPluginRevisionPeerAddress;

#define TARVEX_EXPORT_INITIALIZE_PLUGIN "InitializePlugin"
#define TARVEX_EXPORT_FINALIZE_PLUGIN "FinalizePlugin"
#define TARVEX_EXPORT_QUERY_PLUGIN_INFO "QueryPluginInfo"
#define TARVEX_EXPORT_QUERY_PLUGIN_OBJECT "QueryPluginObject"
#define TARVEX_EXPORT_QUERY_PLUGIN_REVISION "QueryPluginRevision"

// What crosses the boundary is fixed: plain records and interfaces that are a table pointer only.
static_assert(sizeof(PluginInfo) == 2 * sizeof(void*), "PluginInfo: version then name pointer");
static_assert(offsetof(PluginInfo, version) == 0, "PluginInfo.version first");
static_assert(offsetof(PluginInfo, name) == sizeof(void*), "PluginInfo.name second");
static_assert(sizeof(PluginRect) == 16 && offsetof(PluginRect, bottom) == 12, "PluginRect as RECT");
static_assert(sizeof(CPluginString) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(CTransport) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(CTransportClient) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(CTransportServer) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(CConfigPage) == sizeof(void*), "interfaces carry no data");
static_assert(sizeof(int32_t) == 4 && sizeof(uint32_t) == 4, "32-bit integers");
