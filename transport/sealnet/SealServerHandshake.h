#pragma once
// The sealed handshake's server side as the transport core drives it: SealHandshake (which already
// is a byte-fed state machine) behind the core's handshake interface. A handshake that ends in
// failure leaves its reason in the server's failure record, from which Accept reports it.
//
// Threads: driven by the thread that drives the server transport.
#include <cstdint>
#include <deque>

#include "SealHandshake.h"
#include "SealKey.h"
#include "ServerHandshake.h"

namespace tarvex::sealnet {

// The reasons of failed handshakes, oldest first, until Accept hands out their nulls. Bounded: a
// host that never calls Accept loses the oldest reasons, nothing else.
class HandshakeFailures {
public:
    static constexpr size_t kLimit = 256;
    void Add(int32_t error) {
        if (m_errors.size() == kLimit) {
            m_errors.pop_front();
        }
        m_errors.push_back(error);
    }
    // The oldest reason, or 0 when none is left.
    int32_t Take() {
        if (m_errors.empty()) {
            return 0;
        }
        int32_t error = m_errors.front();
        m_errors.pop_front();
        return error;
    }
    void Clear() { m_errors.clear(); }

private:
    std::deque<int32_t> m_errors;
};

class SealServerHandshake final : public transport::ServerHandshake {
public:
    SealServerHandshake(const SealKey& key, HandshakeFailures& failures)
        : m_handshake(SealHandshake::Role::kServer, key.bytes, key.id), m_failures(failures) {}
    ~SealServerHandshake() override {
        if (m_handshake.status() == SealHandshake::Status::kFailed) {
            m_failures.Add(m_handshake.error());
        }
    }

    Status Start() override { return Map(m_handshake.Start()); }
    const uint8_t* Output() const override { return m_handshake.Output(); }
    size_t OutputSize() const override { return m_handshake.OutputSize(); }
    void Consumed(size_t count) override { m_handshake.Consumed(count); }
    size_t BytesWanted() const override { return m_handshake.BytesWanted(); }
    size_t Feed(const uint8_t* data, size_t size) override { return m_handshake.Feed(data, size); }
    void PeerClosed() override { m_handshake.PeerClosed(); }
    void Fail(int32_t error, bool tellPeer) override { m_handshake.Fail(error, tellPeer); }
    Status status() const override { return Map(m_handshake.status()); }

    // After kDone: the record keys.
    const SealHandshake& Handshake() const { return m_handshake; }

private:
    static Status Map(SealHandshake::Status status) {
        switch (status) {
        case SealHandshake::Status::kDone:
            return Status::kDone;
        case SealHandshake::Status::kFailed:
            return Status::kFailed;
        default:
            return Status::kRunning;
        }
    }

    SealHandshake m_handshake;
    HandshakeFailures& m_failures;
};

} // namespace tarvex::sealnet
