#include "SealedConnection.h"

#include <cstring>
#include <new>

#include "SealErrors.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

namespace p = protocol;

// Records sealed into one buffer and handed to the socket in one call: a 64 KiB Send costs one
// system call, as a plain one does, instead of one per record.
constexpr size_t kSendBatch = 4;
constexpr size_t kOutCapacity = kSendBatch * p::kMaxRecordSize;
// Room for a whole batch and the start of the next, so one receive call brings several records.
constexpr size_t kInCapacity = (kSendBatch + 1) * p::kMaxRecordSize;

bool SealedConnection::Start(const DirectionKeys& sendKeys, const DirectionKeys& receiveKeys,
                             const uint8_t* pending, size_t pendingSize) {
    Stop();
    m_in.reset(new (std::nothrow) uint8_t[kInCapacity]);
    m_out.reset(new (std::nothrow) uint8_t[kOutCapacity]);
    if (!m_in || !m_out || pendingSize > kInCapacity || !m_sealer.SetKeys(sendKeys) ||
        !m_opener.SetKeys(receiveKeys)) {
        return false;
    }
    if (pendingSize) {
        std::memcpy(m_in.get(), pending, pendingSize);
    }
    m_inSize = pendingSize;
    m_started = true;
    return true;
}

void SealedConnection::Stop() {
    m_started = false;
    m_inSize = m_inStart = m_plainOffset = m_plainSize = m_plainTaken = m_recordEnd = 0;
    m_receiveError = m_sendError = 0;
}

bool SealedConnection::ReceiveReady() const {
    if (!m_started) {
        return false;
    }
    if (m_plainTaken < m_plainSize || m_receiveError) {
        return true;
    }
    size_t start = m_recordEnd ? m_recordEnd : m_inStart;
    size_t available = m_inSize - start;
    if (available < p::kRecordHeaderSize) {
        return false;
    }
    size_t bodySize = 0;
    if (m_opener.ReadHeader(m_in.get() + start, bodySize) != 0) {
        return true; // an alert or a bad header: Receive reports it at once
    }
    return available >= p::kRecordHeaderSize + bodySize;
}

int32_t SealedConnection::FailReceive(int32_t error) {
    m_receiveError = error;
    platform::SetLastSocketError(error);
    return -1;
}

int32_t SealedConnection::Receive(platform::Socket& socket, void* buffer, int32_t length,
                                  bool hasDeadline, velnet::TimePoint deadline) {
    if (!m_started) {
        platform::SetLastSocketError(platform::socket_error::kNotConnected);
        return -1;
    }
    if (length <= 0) {
        platform::SetLastSocketError(platform::socket_error::kInvalidArgument);
        return -1;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t wanted = static_cast<size_t>(length);
    size_t delivered = 0;
    // A failure after some bytes were handed out is kept for the next call.
    auto fail = [&](int32_t error) {
        m_receiveError = error;
        if (delivered > 0) {
            return static_cast<int32_t>(delivered);
        }
        platform::SetLastSocketError(error);
        return -1;
    };
    while (true) {
        // Opened bytes that an earlier call had no room for come first.
        if (m_plainTaken < m_plainSize) {
            size_t take = m_plainSize - m_plainTaken;
            if (take > wanted - delivered) {
                take = wanted - delivered;
            }
            std::memcpy(out + delivered, m_in.get() + m_plainOffset + m_plainTaken, take);
            m_plainTaken += take;
            delivered += take;
            if (delivered == wanted) {
                return static_cast<int32_t>(delivered);
            }
            continue;
        }
        // The record handed out is done: the next one starts behind it.
        if (m_recordEnd) {
            m_inStart = m_recordEnd;
            m_recordEnd = m_plainOffset = m_plainSize = m_plainTaken = 0;
        }
        if (m_receiveError) {
            return fail(m_receiveError);
        }
        // A whole record in the buffer: open it.
        size_t available = m_inSize - m_inStart;
        if (available >= p::kRecordHeaderSize) {
            uint8_t* record = m_in.get() + m_inStart;
            size_t bodySize = 0;
            if (int32_t error = m_opener.ReadHeader(record, bodySize)) {
                return fail(error);
            }
            size_t recordSize = p::kRecordHeaderSize + bodySize;
            if (available >= recordSize) {
                uint8_t* body = record + p::kRecordHeaderSize;
                size_t plainSize = bodySize - p::kTagSize;
                if (plainSize <= wanted - delivered) {
                    // The caller has room for all of it: opened straight into its buffer, so the
                    // plain bytes are never copied.
                    if (int32_t error = m_opener.Open(record, body, bodySize, out + delivered)) {
                        return fail(error);
                    }
                    delivered += plainSize;
                    m_inStart += recordSize;
                    if (delivered == wanted) {
                        return static_cast<int32_t>(delivered);
                    }
                    continue;
                }
                // Opened in place; the caller takes what fits and the rest waits for later calls.
                if (int32_t error = m_opener.Open(record, body, bodySize, body)) {
                    return fail(error);
                }
                m_plainOffset = m_inStart + p::kRecordHeaderSize;
                m_plainSize = plainSize;
                m_plainTaken = 0;
                m_recordEnd = m_inStart + recordSize;
                continue;
            }
        }
        // Never wait while there are bytes for the caller.
        if (delivered > 0) {
            return static_cast<int32_t>(delivered);
        }
        // The partial record moves to the front, once, before more bytes come in behind it.
        if (m_inStart > 0) {
            std::memmove(m_in.get(), m_in.get() + m_inStart, available);
            m_inSize = available;
            m_inStart = 0;
        }
        uint8_t* space = m_in.get() + m_inSize;
        int32_t room = static_cast<int32_t>(kInCapacity - m_inSize);
        int32_t received;
        if (hasDeadline) {
            // One call that takes what is there, or waits for readable alone until the deadline
            // (urgent data neither ends the wait nor lets a read block past it).
            int32_t left = velnet::MillisecondsLeft(deadline);
            if (left <= 0) {
                platform::SetLastSocketError(platform::socket_error::kTimedOut);
                return -1;
            }
            received = socket.ReceiveWithin(space, room, left);
        } else {
            received = socket.Receive(space, room);
        }
        if (received < 0) {
            return -1;
        }
        if (received == 0) {
            // Between records the peer simply closed; inside one the stream was cut.
            return m_inSize == 0 ? 0 : FailReceive(kSealTruncated);
        }
        m_inSize += static_cast<size_t>(received);
    }
}

int32_t SealedConnection::Send(platform::Socket& socket, const void* data, int32_t length,
                               int32_t sendTimeoutMs) {
    if (!m_started) {
        platform::SetLastSocketError(platform::socket_error::kNotConnected);
        return -1;
    }
    if (m_sendError) {
        platform::SetLastSocketError(m_sendError);
        return -1;
    }
    if (length < 0) {
        platform::SetLastSocketError(platform::socket_error::kInvalidArgument);
        return -1;
    }
    const uint8_t* next = static_cast<const uint8_t*>(data);
    size_t left = static_cast<size_t>(length);
    bool bounded = sendTimeoutMs >= 0;
    velnet::TimePoint deadline = bounded ? velnet::After(sendTimeoutMs) : velnet::TimePoint::max();
    while (left > 0) {
        // Seal as many records as the batch holds.
        size_t batchSize = 0;
        for (size_t record = 0; record < kSendBatch && left > 0; ++record) {
            size_t piece = left < p::kMaxRecordPlain ? left : p::kMaxRecordPlain;
            size_t recordSize = m_sealer.Seal(next, piece, m_out.get() + batchSize);
            if (recordSize == 0) {
                m_sendError = m_sealer.error();
                platform::SetLastSocketError(m_sendError);
                return -1;
            }
            batchSize += recordSize;
            next += piece;
            left -= piece;
        }
        size_t sent = 0;
        while (sent < batchSize) {
            int32_t chunk = static_cast<int32_t>(batchSize - sent);
            int32_t result;
            if (bounded) {
                // One deadline for the whole call: a peer that reads nothing frees the sender.
                int32_t remaining = velnet::MillisecondsLeft(deadline);
                if (remaining == 0) {
                    platform::SetLastSocketError(platform::socket_error::kTimedOut);
                    result = -1;
                } else {
                    result = socket.SendWithin(m_out.get() + sent, chunk, remaining, left > 0);
                }
            } else {
                result = socket.SendPiece(m_out.get() + sent, chunk, left > 0);
            }
            if (result <= 0) {
                // Records that went out in part leave the stream unusable.
                m_sendError = platform::GetLastSocketError();
                if (m_sendError == 0) {
                    m_sendError = platform::socket_error::kConnectionAborted;
                }
                return -1;
            }
            sent += static_cast<size_t>(result);
        }
    }
    return length;
}

} // namespace tarvex::sealnet
