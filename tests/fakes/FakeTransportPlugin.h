#pragma once
// The control surface of the fake transport plug-in (FakeTransportPlugin.cpp), which tests load as
// a real shared library. Besides the plug-in exports that its variant keeps, every variant exports
// these functions, so that a test can steer the plug-in and watch what its host does with it.
#include <cstdint>

extern "C" {

// Every call the host makes is reported as one event text ("InitializePlugin", "Create",
// "Open 3081 5", "Wait", "Accept", "ClientReceive", "ClientClose", "ClientRelease", "Close",
// "Release", "FinalizePlugin", ...), in order, through this callback.
typedef void (*FakeEventSink)(const char* event);

struct FakePluginBehaviour {
    int32_t initializeResult;    // what InitializePlugin returns
    int32_t blockInitialize;     // 1: InitializePlugin waits for FakeReleaseInitialize
    int32_t serverTransportNull; // 1: QueryPluginObject(2) gives null
    int32_t createResult;        // what Create returns
    int32_t openResult;          // what Open returns (also 0 for an empty configuration string)
};

// Resets the behaviour to "everything works", clears the queue and sets the sink.
typedef void (*PFN_FakeReset)(FakeEventSink sink);
typedef FakePluginBehaviour* (*PFN_FakeBehaviour)(void);
typedef void (*PFN_FakeReleaseInitialize)(void);
// Queues a connection for Wait and Accept. refused: Accept gives null (a failed negotiation).
// request: the 8 bytes the client sends, or null for a client that sends nothing and waits.
typedef void (*PFN_FakeQueueConnection)(int32_t refused, const uint8_t* request);
// The next Wait returns 0 (a failing transport).
typedef void (*PFN_FakeFailNextWait)(void);
// Plug-in objects alive now.
typedef int32_t (*PFN_FakeLiveObjects)(void);
// The bytes the clients were sent, all replies one after another; copies at most size bytes and
// returns the total.
typedef int32_t (*PFN_FakeSentBytes)(uint8_t* buffer, int32_t size);
}
