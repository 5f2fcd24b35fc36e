#include "TreeOwnership.h"

#include <aclapi.h>
#include <memory>

#include "ServerSettings.h"

namespace {

// Rights that change an object the service uses, or add a file beside it in a directory.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;
// Rights on a directory further up that let someone move, delete or take over an entry (and so
// put another tree in its place).
constexpr ACCESS_MASK kReplaceRights =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

bool IsTrustedInstaller(PSID sid) {
    // NT SERVICE\TrustedInstaller: S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID trustedInstaller = nullptr;
    if (!AllocateAndInitializeSid(&nt, 6, 80, 956008885u, 3418522649u, 1831038044u, 1853292631u,
                                  2271478464u, 0, 0, &trustedInstaller)) {
        return false;
    }
    bool equal = EqualSid(sid, trustedInstaller) != FALSE;
    FreeSid(trustedInstaller);
    return equal;
}

bool IsTrusted(PSID sid, PSID trustedUser) {
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
           IsWellKnown(sid, WinCreatorOwnerSid) || IsTrustedInstaller(sid) ||
           (trustedUser && EqualSid(sid, trustedUser));
}

// The calling account when it is an administrator (the one who installs, or LocalSystem), whose
// own files are as trusted as the administrators'; none otherwise.
class TrustedCaller {
public:
    TrustedCaller() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, m_user.data(), size, &size)) {
            m_user.clear();
        }
        CloseHandle(token);
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof administrators;
        BOOL member = FALSE;
        if (m_user.empty() ||
            !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize) ||
            !CheckTokenMembership(nullptr, administrators, &member) || !member) {
            m_user.clear();
        }
    }
    PSID Sid() const {
        return m_user.empty() ? nullptr
                              : reinterpret_cast<const TOKEN_USER*>(m_user.data())->User.Sid;
    }

private:
    std::vector<BYTE> m_user;
};

std::string ParentOf(const std::string& path) {
    size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        return std::string();
    }
    // "C:\" is the top; "C:\dir" gives "C:\".
    if (separator == 2 && path.size() > 3 && path[1] == ':') {
        return path.substr(0, 3);
    }
    if (separator < 3) {
        return std::string();
    }
    // "\\server\share" is the top of a network path.
    if (path.compare(0, 2, "\\\\") == 0 &&
        path.find_first_of("\\/", path.find_first_of("\\/", 2) + 1) >= separator) {
        return std::string();
    }
    return path.substr(0, separator);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        return path;
    }
    std::string result(full, length);
    while (result.size() > 3 && (result.back() == '\\' || result.back() == '/')) {
        result.pop_back();
    }
    return result;
}

// True when the path exists and its descriptor grants a change to others; a path whose descriptor
// cannot be read is left to the directories above it (a file system without access lists has no
// answer, FAT on the 9x line).
bool ChangeableByOthers(const std::string& path, PSID trustedUser, bool contents) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::unique_ptr<void, LocalFreer> held(descriptor);
    return GrantsChangeToOthers(descriptor, trustedUser, contents);
}

} // namespace

bool GrantsChangeToOthers(PSECURITY_DESCRIPTOR descriptor, PSID trustedUser, bool contents) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
        (owner && !IsTrusted(owner, trustedUser))) {
        return true;
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    BOOL daclDefaulted = FALSE;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) || !present ||
        !dacl) {
        return true;
    }
    ACCESS_MASK counted = contents ? kChangeRights : kReplaceRights;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, index, reinterpret_cast<void**>(&header))) {
            return true;
        }
        if (header->AceFlags & INHERIT_ONLY_ACE) {
            continue; // applies to the objects created below, which are judged by their own
        }
        // A deny entry is not subtracted: which groups a user belongs to is not known here, so an
        // allow entry for another account is taken as granted.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        if ((ace->Mask & counted) != 0 && !IsTrusted(sid, trustedUser)) {
            return true;
        }
    }
    return false;
}

std::string FindPathWritableByOthers(const std::vector<std::string>& paths) {
    TrustedCaller caller;
    for (const std::string& path : paths) {
        std::string current = FullPath(path);
        // The path and the directory that holds it count with every right; further up, only what
        // lets someone replace an entry.
        for (int level = 0; !current.empty(); ++level) {
            if (ChangeableByOthers(current, caller.Sid(), level <= 1)) {
                return current;
            }
            current = ParentOf(current);
        }
    }
    return std::string();
}

std::vector<std::string> InstallTreePaths(const std::string& programFile,
                                          const std::string& programDirectory,
                                          const std::string& storedPluginPath) {
    std::vector<std::string> paths{programFile, ServerSettingsFile(programDirectory)};
    std::string network = programDirectory + "\\Network";
    paths.push_back(network);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((network + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name != "." && name != "..") {
                paths.push_back(network + "\\" + name);
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    if (!storedPluginPath.empty()) {
        paths.push_back(storedPluginPath);
    }
    return paths;
}

std::string WritableByOthersText(const std::string& path) {
    return path + " can be changed by users other than the administrators, and the service runs "
                  "as LocalSystem with what lies there. Allow changes to it and the folders above "
                  "it to Administrators and SYSTEM alone (install under Program Files).";
}

namespace {
thread_local std::string t_notSafePath;
} // namespace

void SetInstallTreeNotSafe(const std::string& path) {
    t_notSafePath = path;
    SetLastError(kInstallTreeNotSafe);
}

std::string InstallTreeNotSafeText() {
    return WritableByOthersText(t_notSafePath);
}
