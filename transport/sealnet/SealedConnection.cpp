#include "SealedConnection.h"

#include <cstring>
#include <new>

#include "SealErrors.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

namespace p = protocol;

// Room for one whole record and the start of the next, so one receive call often brings both.
constexpr size_t kInCapacity = 2 * p::kMaxRecordSize;

bool SealedConnection::Start(const DirectionKeys& sendKeys, const DirectionKeys& receiveKeys,
                             const uint8_t* pending, size_t pendingSize) {
    Stop();
    m_in.reset(new (std::nothrow) uint8_t[kInCapacity]);
    m_out.reset(new (std::nothrow) uint8_t[p::kMaxRecordSize]);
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
    m_inSize = m_plainOffset = m_plainSize = m_plainTaken = m_recordEnd = 0;
    m_receiveError = m_sendError = 0;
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
    while (true) {
        if (m_plainTaken < m_plainSize) {
            size_t take = m_plainSize - m_plainTaken;
            if (take > static_cast<size_t>(length)) {
                take = static_cast<size_t>(length);
            }
            std::memcpy(buffer, m_in.get() + m_plainOffset + m_plainTaken, take);
            m_plainTaken += take;
            return static_cast<int32_t>(take);
        }
        if (m_receiveError) {
            platform::SetLastSocketError(m_receiveError);
            return -1;
        }
        // The record handed out is done: drop it and move what follows to the front.
        if (m_recordEnd) {
            std::memmove(m_in.get(), m_in.get() + m_recordEnd, m_inSize - m_recordEnd);
            m_inSize -= m_recordEnd;
            m_recordEnd = m_plainOffset = m_plainSize = m_plainTaken = 0;
        }
        // A whole record in the buffer: open it.
        if (m_inSize >= p::kRecordHeaderSize) {
            size_t bodySize = 0;
            if (int32_t error = m_opener.ReadHeader(m_in.get(), bodySize)) {
                return FailReceive(error);
            }
            size_t recordSize = p::kRecordHeaderSize + bodySize;
            if (m_inSize >= recordSize) {
                if (int32_t error =
                        m_opener.Open(m_in.get(), m_in.get() + p::kRecordHeaderSize, bodySize)) {
                    return FailReceive(error);
                }
                m_plainOffset = p::kRecordHeaderSize;
                m_plainSize = bodySize - p::kTagSize;
                m_plainTaken = 0;
                m_recordEnd = recordSize;
                continue;
            }
        }
        if (hasDeadline) {
            int32_t left = velnet::MillisecondsLeft(deadline);
            int32_t ready = left > 0 ? socket.WaitFor(platform::kSocketReadable, left) : 0;
            if (ready == 0) {
                platform::SetLastSocketError(platform::socket_error::kTimedOut);
                return -1;
            }
            if (ready < 0) {
                return -1;
            }
        }
        int32_t received =
            socket.Receive(m_in.get() + m_inSize, static_cast<int32_t>(kInCapacity - m_inSize));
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
        size_t piece = left < p::kMaxRecordPlain ? left : p::kMaxRecordPlain;
        size_t recordSize = m_sealer.Seal(next, piece, m_out.get());
        if (recordSize == 0) {
            m_sendError = m_sealer.error();
            platform::SetLastSocketError(m_sendError);
            return -1;
        }
        size_t sent = 0;
        while (sent < recordSize) {
            int32_t chunk = static_cast<int32_t>(recordSize - sent);
            int32_t result;
            if (bounded) {
                // One deadline for the whole call: a peer that reads nothing frees the sender.
                int32_t remaining = velnet::MillisecondsLeft(deadline);
                if (remaining == 0) {
                    platform::SetLastSocketError(platform::socket_error::kTimedOut);
                    result = -1;
                } else {
                    result = socket.SendWithin(m_out.get() + sent, chunk, remaining, left > piece);
                }
            } else {
                result = socket.SendPiece(m_out.get() + sent, chunk, left > piece);
            }
            if (result <= 0) {
                // A record that went out in part leaves the stream unusable.
                m_sendError = platform::GetLastSocketError();
                if (m_sendError == 0) {
                    m_sendError = platform::socket_error::kConnectionAborted;
                }
                return -1;
            }
            sent += static_cast<size_t>(result);
        }
        next += piece;
        left -= piece;
    }
    return length;
}

} // namespace tarvex::sealnet
