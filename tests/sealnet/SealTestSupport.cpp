#include "SealTestSupport.h"

#include <cstring>

#include "RecordLayer.h"
#include "SealErrors.h"
#include "SealKey.h"

namespace tarvex::sealnet::test {

const std::vector<uint8_t> kRequest = {50, 0, 0, 0, 1, 0, 0, 0}; // threshold 50, kill flag 1
const std::vector<uint8_t> kReply = {7, 0, 0, 0, 'S', 'u', 'c', 'c', 'e', 's', 's'};

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    // Stopping at i + 1 leaves out an odd last digit: "0a1f" gives 10 and 31, "0a1" gives only 10.
    // A pair that does not start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TestKey MakeKey(uint8_t seed) {
    TestKey key;
    for (size_t i = 0; i < sizeof key.bytes; ++i) {
        // The cast wraps at 256, so seed 250 gives 250 to 255 and then 0, 1 and so on.
        key.bytes[i] = static_cast<uint8_t>(seed + i);
    }
    KeyIdentifier(key.bytes, key.id);
    return key;
}

namespace {

// One direction of the connection: what went in, what the tamper let through, and whether the
// stream was cut.
struct Stream {
    Direction direction;
    // Not owned; it points into the Outcome, which must outlive the stream.
    std::vector<uint8_t>* sentLog;
    std::vector<uint8_t> inFlight;
    // Counts passed bytes across all Put calls, so a tamper addresses handshake and record bytes
    // by one running offset.
    size_t position = 0;
    bool cut = false;

    void Put(const uint8_t* data, size_t size, const Tamper& tamper) {
        for (size_t i = 0; i < size && !cut; ++i) {
            // Logged before the tamper runs, so the log keeps the sender's own value and includes
            // the byte at which the stream is cut. With a cut at position 3 the log holds four
            // bytes and inFlight three; later Puts add nothing to either.
            sentLog->push_back(data[i]);
            uint8_t byte = data[i];
            if (tamper && !tamper(direction, position, byte)) {
                cut = true;
                break;
            }
            ++position;
            inFlight.push_back(byte);
        }
    }
};

// The receiving end of records: bytes arrive; whole records are opened.
struct RecordReceiver {
    RecordOpener opener;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t>* plain;
    int32_t error = 0;

    void Take(std::vector<uint8_t>& bytes) {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        bytes.clear();
        while (!error && buffer.size() >= protocol::kRecordHeaderSize) {
            size_t body = 0;
            if ((error = opener.ReadHeader(buffer.data(), body)) != 0) {
                return;
            }
            if (buffer.size() < protocol::kRecordHeaderSize + body) {
                return;
            }
            uint8_t* sealed = buffer.data() + protocol::kRecordHeaderSize;
            if ((error = opener.Open(buffer.data(), sealed, body, sealed)) != 0) {
                return;
            }
            plain->insert(plain->end(), buffer.begin() + protocol::kRecordHeaderSize,
                          buffer.begin() + protocol::kRecordHeaderSize + body - protocol::kTagSize);
            buffer.erase(buffer.begin(), buffer.begin() + protocol::kRecordHeaderSize + body);
        }
    }
    void Ended() {
        if (!error && !buffer.empty()) {
            error = kSealTruncated;
        }
    }
};

void SendRecord(RecordSealer& sealer, const std::vector<uint8_t>& plain, Stream& stream,
                const Tamper& tamper) {
    std::vector<uint8_t> record(plain.size() + protocol::kRecordHeaderSize + protocol::kTagSize);
    size_t size = sealer.Seal(plain.data(), plain.size(), record.data());
    stream.Put(record.data(), size, tamper);
}

} // namespace

Outcome RunExchange(const TestKey& clientKey, const TestKey& serverKey, const Tamper& tamper,
                    const std::vector<uint8_t>* replaceClient) {
    Outcome outcome;
    SealHandshake client(SealHandshake::Role::kClient, clientKey.bytes, clientKey.id);
    SealHandshake server(SealHandshake::Role::kServer, serverKey.bytes, serverKey.id);
    Stream toServer{Direction::kClientToServer, &outcome.clientStream};
    Stream toClient{Direction::kServerToClient, &outcome.serverStream};
    RecordReceiver serverRecords;
    serverRecords.plain = &outcome.requestSeen;
    RecordReceiver clientRecords;
    clientRecords.plain = &outcome.replySeen;
    bool requestSent = false;
    bool replySent = false;
    bool serverRecordsReady = false;
    bool clientRecordsReady = false;

    client.Start();
    server.Start();
    // The replacement goes in whole before the first round. The real client is started too, but
    // its output is never sent and it is never fed.
    if (replaceClient) {
        toServer.Put(replaceClient->data(), replaceClient->size(), tamper);
    }
    // A fixed count rather than a loop until done, so an exchange that stalls after a cut or a
    // refusal still ends.
    for (int round = 0; round < 16; ++round) {
        // Each side sends what it has.
        if (server.OutputSize()) {
            toClient.Put(server.Output(), server.OutputSize(), tamper);
            server.Consumed(server.OutputSize());
        }
        if (!replaceClient && client.OutputSize()) {
            toServer.Put(client.Output(), client.OutputSize(), tamper);
            client.Consumed(client.OutputSize());
        }
        // The server reads: handshake first, records only after it.
        if (server.status() == SealHandshake::Status::kRunning && !toServer.inFlight.empty()) {
            // Feed may use fewer bytes than it is given. What it leaves stays in flight, and if
            // the handshake has just finished, those bytes go to the record receiver below.
            size_t used = server.Feed(toServer.inFlight.data(), toServer.inFlight.size());
            toServer.inFlight.erase(toServer.inFlight.begin(), toServer.inFlight.begin() + used);
        }
        if (server.status() == SealHandshake::Status::kDone && !serverRecordsReady) {
            serverRecords.opener.SetKeys(server.ReceiveKeys());
            serverRecordsReady = true;
        }
        if (serverRecordsReady) {
            serverRecords.Take(toServer.inFlight);
        }
        // The client reads.
        if (!replaceClient) {
            if (client.status() == SealHandshake::Status::kRunning && !toClient.inFlight.empty()) {
                size_t used = client.Feed(toClient.inFlight.data(), toClient.inFlight.size());
                toClient.inFlight.erase(toClient.inFlight.begin(),
                                        toClient.inFlight.begin() + used);
            }
            // Runs once, in the round the client's handshake finishes. The request must wait for
            // it because SendKeys come from the finished handshake.
            if (client.status() == SealHandshake::Status::kDone && !clientRecordsReady) {
                clientRecords.opener.SetKeys(client.ReceiveKeys());
                clientRecordsReady = true;
                RecordSealer sealer;
                sealer.SetKeys(client.SendKeys());
                SendRecord(sealer, kRequest, toServer, tamper);
                requestSent = true;
            }
            if (clientRecordsReady) {
                clientRecords.Take(toClient.inFlight);
            }
        }
        // The server answers a whole request.
        if (!replySent && outcome.requestSeen.size() >= kRequest.size()) {
            RecordSealer sealer;
            sealer.SetKeys(server.SendKeys());
            SendRecord(sealer, kReply, toClient, tamper);
            replySent = true;
        }
    }
    (void)requestSent;
    // Whatever did not arrive by now never will: a cut stream ends, an intact one has nothing
    // more to carry, so each side sees its peer close.
    if (server.status() == SealHandshake::Status::kRunning) {
        server.PeerClosed();
    }
    if (client.status() == SealHandshake::Status::kRunning && !replaceClient) {
        client.PeerClosed();
    }
    if (serverRecordsReady) {
        serverRecords.Ended();
    }
    if (clientRecordsReady) {
        clientRecords.Ended();
    }
    outcome.serverHandshakeDone = server.status() == SealHandshake::Status::kDone;
    outcome.clientHandshakeDone = client.status() == SealHandshake::Status::kDone;
    // A failed handshake gives its own error; otherwise the record error counts, which stays 0 if
    // no record went wrong.
    outcome.serverError =
        server.status() == SealHandshake::Status::kFailed ? server.error() : serverRecords.error;
    outcome.clientError =
        client.status() == SealHandshake::Status::kFailed ? client.error() : clientRecords.error;
    return outcome;
}

} // namespace tarvex::sealnet::test
