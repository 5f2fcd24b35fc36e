/*
 * Finds the cipher library, resolves its functions and holds both together. Bind drops the old
 * binding, then tries the plug-in's directory and after that the bare name. Either way
 * TakeIfComplete accepts a library as a whole or not at all, so m_library is replaced only
 * together with a full set of pointers.
 */
#include "CipherLibrary.h"

#include <utility>

#include "platform/ModulePath.h"

namespace tarvex::velnet {

std::string CipherLibrary::FileName() {
    return std::string(KESTREL_LIBRARY_BASENAME) + platform::DynamicLibrary::FileExtension();
}

bool CipherLibrary::TakeIfComplete(platform::DynamicLibrary library) {
    if (!library.IsLoaded()) {
        return false;
    }
    // Collected in a local first, so an incomplete library leaves the members as they were.
    CipherFunctions functions;
    // Looked up in this order; a library that lacks any one is no use and is unloaded.
    functions.getKeyId = reinterpret_cast<PFN_RC4GetKeyID>(library.FindExport("RC4GetKeyID"));
    functions.generateKey =
        reinterpret_cast<PFN_RC4GenerateKey>(library.FindExport("RC4GenerateKey"));
    functions.create = reinterpret_cast<PFN_RC4Create>(library.FindExport("RC4Create"));
    functions.processByte =
        reinterpret_cast<PFN_RC4ProcessByte>(library.FindExport("RC4ProcessByte"));
    functions.perform = reinterpret_cast<PFN_RC4Perform>(library.FindExport("RC4Perform"));
    functions.performInplace =
        reinterpret_cast<PFN_RC4PerformInplace>(library.FindExport("RC4PerformInplace"));
    functions.close = reinterpret_cast<PFN_RC4Close>(library.FindExport("RC4Close"));
    if (!functions.getKeyId || !functions.generateKey || !functions.create ||
        !functions.processByte || !functions.perform || !functions.performInplace ||
        !functions.close) {
        return false; // `library` unloads as it goes out of scope
    }
    m_library = std::move(library);
    m_functions = functions;
    return true;
}

void CipherLibrary::Bind(const std::string& modulePath) {
    Unbind();
    size_t separator = modulePath.find_last_of(platform::PathSeparator());
    std::string name = FileName();
    // separator + 1 is the length of the directory with its separator, and the last + 1 counts the
    // NUL: with the 10 characters of kestrel.so the separator may stand at index 1012 at most.
    if (separator != std::string::npos && separator + 1 + name.size() + 1 <= kPathBufferSize) {
        if (TakeIfComplete(
                platform::DynamicLibrary::LoadFromPath(modulePath.substr(0, separator + 1) + name))) {
            return;
        }
        TakeIfComplete(platform::DynamicLibrary::LoadByName(name));
    }
}

void CipherLibrary::Unbind() {
    // The pointers lead into the library's code, so they are reset along with the unload.
    m_library.Unload();
    m_functions = CipherFunctions();
}

} // namespace tarvex::velnet
