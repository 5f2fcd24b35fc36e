#pragma once
// The record stream of one established sealed connection over a socket: Send seals the caller's
// bytes into records of at most 16 KiB, Receive reads whole records, checks and opens them and
// hands out their bytes however the caller splits its reads. The first failure (an altered record,
// an alert, a connection ending inside a record) ends the stream for good: every later call fails
// with the same error, so a caller never sees bytes past a forged or missing record.
//
// Threads: Send and Receive may run on two threads at once (each direction has its own state);
// each of them on one thread at a time.
#include <cstdint>
#include <memory>

#include "Deadline.h"
#include "RecordLayer.h"
#include "SealProtocol.h"
#include "platform/Socket.h"

namespace tarvex::sealnet {

class SealedConnection {
public:
    SealedConnection() = default;
    SealedConnection(const SealedConnection&) = delete;
    SealedConnection& operator=(const SealedConnection&) = delete;

    // Takes the handshake's keys and the bytes that arrived behind the handshake. False when the
    // keys could not be taken into use.
    bool Start(const DirectionKeys& sendKeys, const DirectionKeys& receiveKeys,
               const uint8_t* pending, size_t pendingSize);
    bool IsStarted() const { return m_started; }
    void Stop();

    // Receive: above 0 bytes, 0 when the peer closed the connection between records, -1 on error
    // with the socket's or a sealed error code as the thread's last socket error. With a deadline,
    // waiting past it fails with 10060.
    int32_t Receive(platform::Socket& socket, void* buffer, int32_t length, bool hasDeadline,
                    velnet::TimePoint deadline);
    // Send: length when all went out, else -1. With sendTimeoutMs >= 0 the whole call may take
    // that long before it fails with 10060 (a peer that reads nothing cannot hold the sender).
    int32_t Send(platform::Socket& socket, const void* data, int32_t length,
                 int32_t sendTimeoutMs = -1);
    // True when a Receive would return at once without reading the socket: opened bytes not yet
    // handed out, a whole record that came in with an earlier read, or a failure to report. The
    // socket's own readiness cannot tell these: a peer's two records often arrive in one read, and
    // the second then waits here while the socket has nothing. On the receiving thread only.
    bool ReceiveReady() const;

private:
    int32_t FailReceive(int32_t error);

    bool m_started = false;
    RecordSealer m_sealer;
    RecordOpener m_opener;
    // Receive side: raw bytes from the socket. A record whose plain bytes fit the caller's read is
    // opened straight into the caller's buffer; a larger one is opened in place here and handed
    // out from here over several reads.
    std::unique_ptr<uint8_t[]> m_in;
    size_t m_inSize = 0;  // bytes in m_in
    size_t m_inStart = 0; // where the first record not yet handed out starts
    size_t m_plainOffset = 0;
    size_t m_plainSize = 0;
    size_t m_plainTaken = 0;
    size_t m_recordEnd = 0;
    int32_t m_receiveError = 0;
    // Send side: a batch of records sealed for one send call.
    std::unique_ptr<uint8_t[]> m_out;
    int32_t m_sendError = 0;
};

} // namespace tarvex::sealnet
