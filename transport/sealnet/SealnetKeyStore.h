#pragma once
// What the configuration pages ask of Sealnet's key: make a new one, and read the identifier of
// the one the key file holds now. The module answers for the key file beside the plug-in; tests
// give a key file of their own.
#include <cstdint>

namespace tarvex::sealnet {

class SealnetKeyStore {
public:
    // Makes and stores a new key; false on failure, with the system's last error.
    virtual bool GenerateKey() = 0;
    // The identifier of the key that the key file holds now; false when it holds none.
    virtual bool StoredKeyId(uint32_t& id) const = 0;

protected:
    ~SealnetKeyStore() = default;
};

} // namespace tarvex::sealnet
