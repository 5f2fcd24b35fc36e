#include "ProductVersion.h"

#include <windows.h>

#include <vector>

#include "platform/ModulePath.h"

// The product version of the program's own file: the high and low words of its most significant
// half, then the high word of its least significant half. 0.0.0 when there is no version record.
ProductVersion ReadProductVersion() {
    ProductVersion version{0, 0, 0};
    std::string path = tarvex::platform::ProgramFilePath();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) {
        return version;
    }
    std::vector<char> record(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, record.data())) {
        return version;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(record.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return version;
    }
    version.major = HIWORD(fixed->dwProductVersionMS);
    version.minor = LOWORD(fixed->dwProductVersionMS);
    version.release = HIWORD(fixed->dwProductVersionLS);
    return version;
}
