/*
 * Does its work through access control lists: it lists who besides the current user, the system
 * and the administrators is granted access to a file, and it replaces a path's DACL with a single
 * entry for Everyone. The directory object uses such an entry to take write access away, checks
 * the effect by creating a file, and puts full access back when restored or destroyed. The helpers
 * hand out SIDs and descriptors as byte vectors, where an empty vector means failure.
 */
#include "FileAccess.h"

#include <cstdint>
#include <vector>
#include <windows.h>
#include <sddl.h>

namespace tarvex::cipher::test {

namespace {

std::vector<uint8_t> ReadDacl(const std::string& path) {
    DWORD needed = 0;
    // The first call has no buffer and only asks for the size; the second one fills the
    // descriptor. Pointers taken from the result, such as the DACL, point into this vector and
    // live no longer than it does.
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<uint8_t> descriptor(needed);
    if (needed == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                         needed, &needed)) {
        descriptor.clear();
    }
    return descriptor;
}

std::vector<uint8_t> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    // The largest size a SID can have, so one call is enough. The vector is not cut down
    // afterwards; the SID carries its own length.
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<uint8_t> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        sid.clear();
    }
    return sid;
}

// The buffer holds a TOKEN_USER followed by the SID its pointer refers to, so it must be kept
// whole while that SID is in use.
std::vector<uint8_t> ProcessUser() {
    HANDLE token = nullptr;
    std::vector<uint8_t> user;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD needed = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        user.resize(needed);
        if (needed == 0 || !GetTokenInformation(token, TokenUser, user.data(), needed, &needed)) {
            user.clear();
        }
        CloseHandle(token);
    }
    return user;
}

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "?";
    }
    std::string out(text);
    LocalFree(text);
    return out;
}

// Sets a DACL of one allow entry for sid; protected from inheritance when asked.
bool SetSingleEntryDacl(const std::string& path, PSID sid, DWORD access, bool isProtected) {
    // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, which is why one DWORD is
    // taken off. For Everyone, a SID of 12 bytes, this gives 8 + 12 - 4 + 12 = 28.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    std::vector<uint8_t> aclBuffer(aclSize);
    auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor{};
    // Each step needs the one before it, and the chain stops at the first failure. The descriptor
    // only points to the ACL, so aclBuffer must live until SetFileSecurityA has read it.
    return InitializeAcl(acl, aclSize, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, access, sid) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           (!isProtected ||
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) &&
           SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor);
}

} // namespace

std::string AccessBeyondOwner(const std::filesystem::path& path) {
    std::vector<uint8_t> descriptor = ReadDacl(path.string());
    if (descriptor.empty()) {
        return "cannot read the security descriptor, error " + std::to_string(GetLastError());
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted)) {
        return "cannot read the DACL, error " + std::to_string(GetLastError());
    }
    // A missing or null DACL grants everyone full access, unlike a DACL without entries, which
    // grants nothing and passes the loop below with an empty result.
    if (!present || !dacl) {
        return "no DACL: everyone may open the file";
    }
    // The entries decide, inherited ones included; whether the DACL is marked protected is not
    // read back by every implementation (Wine drops the mark).
    std::string out;
    std::vector<uint8_t> user = ProcessUser();
    std::vector<uint8_t> system = WellKnownSid(WinLocalSystemSid);
    std::vector<uint8_t> admins = WellKnownSid(WinBuiltinAdministratorsSid);
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        if (!GetAce(dacl, index, &ace)) {
            return out + "cannot read entry " + std::to_string(index);
        }
        auto* header = static_cast<ACE_HEADER*>(ace);
        // Entries of other types, deny entries among them, add nothing to the report.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        // The SID lies inside the entry, starting at this field, so its address serves as the SID
        // pointer.
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        // An identity that could not be looked up matches nothing, so its entry is reported rather
        // than silently accepted.
        bool allowed = (!user.empty() &&
                        EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) ||
                       (!system.empty() && EqualSid(sid, system.data())) ||
                       (!admins.empty() && EqualSid(sid, admins.data()));
        if (!allowed) {
            out += "allows " + SidText(sid) + "; ";
        }
    }
    return out;
}

bool OpenToEveryone(const std::filesystem::path& path) {
    std::vector<uint8_t> everyone = WellKnownSid(WinWorldSid);
    return !everyone.empty() &&
           SetSingleEntryDacl(path.string(), everyone.data(), FILE_ALL_ACCESS, false);
}

UnwritableDirectory::UnwritableDirectory(std::filesystem::path directory)
    : m_directory(std::move(directory)) {
    // Everyone may list and traverse, no one may add or remove entries; the owner keeps the right
    // to change the DACL back.
    std::vector<uint8_t> everyone = WellKnownSid(WinWorldSid);
    // Protection keeps the parent's inheritable entries out, which could otherwise grant the write
    // access again.
    m_changed =
        !everyone.empty() && SetSingleEntryDacl(m_directory.string(), everyone.data(),
                                                FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true);
    if (!m_changed) {
        m_whyNot = "cannot set a read-only ACL on " + m_directory.string() + ", error " +
                   std::to_string(GetLastError());
        return;
    }
    std::string probe = (m_directory / "probe").string();
    // CREATE_NEW fails if the name exists, so a success means that the directory took a new entry.
    // m_changed stays true in that case, and Restore still runs.
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        DeleteFileA(probe.c_str());
        m_whyNot = "the directory still takes new files under a read-only ACL (Wine does not "
                   "enforce ACLs, and its user here may write anywhere)";
    }
}

UnwritableDirectory::~UnwritableDirectory() {
    Restore();
}

void UnwritableDirectory::Restore() {
    if (!m_changed) {
        return;
    }
    std::vector<uint8_t> everyone = WellKnownSid(WinWorldSid);
    // Full access for Everyone takes the place of the read-only entry; the DACL from before the
    // constructor is not kept.
    SetSingleEntryDacl(m_directory.string(), everyone.data(), FILE_ALL_ACCESS, false);
    m_changed = false;
}

} // namespace tarvex::cipher::test
