#pragma once
// The binding to the cipher library (kestrel): loaded from the plug-in's own directory first,
// then by bare name through the system's safe library search (never the current directory); it
// counts as bound only when all seven functions were found.
#include <string>

#include "Kestrel.h"
#include "platform/DynamicLibrary.h"

namespace tarvex::velnet {

struct CipherFunctions {
    PFN_RC4GetKeyID getKeyId = nullptr;
    PFN_RC4GenerateKey generateKey = nullptr;
    PFN_RC4Create create = nullptr;
    PFN_RC4ProcessByte processByte = nullptr;
    PFN_RC4Perform perform = nullptr;
    PFN_RC4PerformInplace performInplace = nullptr;
    PFN_RC4Close close = nullptr;
};

class CipherLibrary {
public:
    // The longest path of the cipher library, terminating NUL included, that is tried beside the
    // plug-in (the file name buffer of the module's path).
    static constexpr size_t kPathBufferSize = 1024;

    // Binds the library for the plug-in at modulePath; a path without a directory, or one too
    // long for the cipher library's name to fit behind it, tries no load at all.
    void Bind(const std::string& modulePath);
    void Unbind();
    bool IsAvailable() const { return m_library.IsLoaded(); }
    // Valid only while IsAvailable().
    const CipherFunctions& Functions() const { return m_functions; }
    // The cipher library's file name on this platform ("kestrel.dll" / "kestrel.so").
    static std::string FileName();

private:
    bool TakeIfComplete(platform::DynamicLibrary library);

    platform::DynamicLibrary m_library;
    CipherFunctions m_functions;
};

} // namespace tarvex::velnet
