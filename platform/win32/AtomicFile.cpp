/*
 * Replaces a file's contents in one step, so that readers find either the old file or the complete
 * new one. The data goes to a randomly named temporary file in the same directory, is flushed and
 * closed, and is then renamed over the target. For owner-only access, the security descriptor is
 * built first and applied as the temporary file is created, so the data is never on disk under
 * wider permissions.
 */
#include "platform/AtomicFile.h"

#include "platform/SecureRandom.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>
#include <windows.h>

namespace tarvex::platform {

namespace {

// Owns one kernel handle; Close reports whether closing succeeded.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        // Both values mean "no handle", since CreateFile fails with INVALID_HANDLE_VALUE while
        // other calls use null.
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            DWORD saved = GetLastError();
            CloseHandle(m_handle);
            SetLastError(saved);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // The member is nulled as it is closed, so the destructor does not close the handle again.
    bool Close() { return CloseHandle(std::exchange(m_handle, nullptr)) != FALSE; }

private:
    HANDLE m_handle;
};

// A security descriptor whose DACL grants full access to the calling user, SYSTEM and the
// Administrators group and to no one else, protected from the directory's inheritable entries.
class OwnerOnlySecurity {
public:
    // The descriptor ends up pointing into m_acl, so this object must stay alive and uncopied
    // while the descriptor is in use.
    bool Build() {
        if (!QueryUserSid() || !AddWellKnownSid(WinLocalSystemSid, m_systemSid) ||
            !AddWellKnownSid(WinBuiltinAdministratorsSid, m_adminsSid)) {
            return false;
        }
        PSID userSid = reinterpret_cast<TOKEN_USER*>(m_tokenUser.data())->User.Sid;
        PSID sids[] = {userSid, m_systemSid.data(), m_adminsSid.data()};
        DWORD aclSize = sizeof(ACL);
        for (PSID sid : sids) {
            // An ACE's declared size already includes the first DWORD of its SID, which is
            // subtracted to avoid counting it twice. With a 28-byte user SID, 12 for SYSTEM and 16
            // for Administrators, the total is 8 + 36 + 20 + 24 = 88 bytes.
            aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
        }
        m_acl.assign(aclSize, 0);
        auto* acl = reinterpret_cast<PACL>(m_acl.data());
        if (!InitializeAcl(acl, aclSize, ACL_REVISION)) {
            return false;
        }
        for (PSID sid : sids) {
            if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) {
                return false;
            }
        }
        return InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) &&
               SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }

    SECURITY_DESCRIPTOR* Descriptor() { return &m_descriptor; }

private:
    // The user the thread acts as: its impersonation token if it has one, else the process's.
    bool QueryUserSid() {
        HANDLE raw = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) {
            // Only a missing thread token leads to the process token. Any other failure stops
            // here, as the process user might not be the one the thread acts as.
            if (GetLastError() != ERROR_NO_TOKEN ||
                !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
                return false;
            }
        }
        Handle token(raw);
        DWORD needed = 0;
        // The first call is expected to fail; it only reports the size needed, which depends on
        // the length of the user's SID.
        GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed);
        if (needed == 0) {
            return false;
        }
        m_tokenUser.assign(needed, 0);
        return GetTokenInformation(token.Get(), TokenUser, m_tokenUser.data(), needed, &needed);
    }

    static bool AddWellKnownSid(WELL_KNOWN_SID_TYPE type, std::vector<uint8_t>& sid) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        sid.assign(size, 0);
        return CreateWellKnownSid(type, nullptr, sid.data(), &size);
    }

    std::vector<uint8_t> m_tokenUser;
    std::vector<uint8_t> m_systemSid;
    std::vector<uint8_t> m_adminsSid;
    std::vector<uint8_t> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
};

// A name beside path that no one else picks: a random suffix, created with CREATE_NEW.
HANDLE CreateTemporary(const std::string& path, SECURITY_ATTRIBUTES* attributes,
                       std::string& tempPath) {
    // A name already taken leads to a new draw, up to 16 times; any other error is returned at
    // once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t suffix = 0;
        if (!FillSecureRandom(&suffix, sizeof suffix)) {
            return INVALID_HANDLE_VALUE;
        }
        char tail[32];
        // Eight padded hex digits: suffix 0x1f on "a.cfg" gives "a.cfg.tmp-0000001f".
        std::snprintf(tail, sizeof tail, ".tmp-%08x", static_cast<unsigned>(suffix));
        tempPath = path + tail;
        // CREATE_NEW refuses an existing file, so nothing is overwritten. Share mode 0 keeps
        // others from opening the file while it is being written.
        HANDLE file = CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes pieces of 1, 1 and 0.5 when each is written in full. Size 0 writes nothing and
        // leaves an empty file.
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         NewFileAccess access) {
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    OwnerOnlySecurity ownerOnly;
    // With a null descriptor, the file gets the default permissions, including what it inherits
    // from the directory.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (access == NewFileAccess::OwnerOnly) {
        if (!ownerOnly.Build()) {
            return false;
        }
        attributes.lpSecurityDescriptor = ownerOnly.Descriptor();
    }
    std::string tempPath;
    Handle file(CreateTemporary(path, &attributes, tempPath));
    if (!file.IsValid()) {
        return false;
    }
    // Flushed before the rename, so that the final name does not come to refer to data still
    // waiting in the cache.
    bool written = WriteAll(file.Get(), static_cast<const uint8_t*>(data), size) &&
                   FlushFileBuffers(file.Get());
    // The rename keeps the temporary file's own security descriptor, so the new ACL comes along.
    if (!file.Close() || !written ||
        !MoveFileExA(tempPath.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Deleting the temporary file may set its own error, so the one that explains the failure
        // is put back for the caller.
        DWORD saved = GetLastError();
        DeleteFileA(tempPath.c_str());
        SetLastError(saved);
        return false;
    }
    return true;
}

} // namespace tarvex::platform
