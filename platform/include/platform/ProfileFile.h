#pragma once
// Profile (INI) files: "[Section]" lines followed by "key=value" lines.
//
// Windows uses the system's profile functions; elsewhere our own reader and writer follow the same
// observable rules, which a shared table of test cases checks against the system's functions:
// - Lines end at CR, LF or CR LF. Blanks (space, tab, CR, LF, VT, FF and ^Z) around a line, around
//   a section name inside its brackets, before "=" and after it are not part of any name or value.
//   A UTF-8 byte order mark at the start of the file is skipped.
// - A section runs from its "[Name]" line (the name ends at the line's last "]") to the next one;
//   lines before the first section belong to a nameless section. A key line is split at its first
//   "="; a line without "=" is a key without a value, which reads as missing. Comment lines (";")
//   are not special: their names never match a real key.
// - Section and key names match without regard to the letter case of A-Z; only the first section of
//   a name is searched, and the first key of a name in it wins.
// - A missing file, section or key reads as the default; trailing spaces of the default are
//   dropped. One pair of matching quotes (" or ') around a value or default is dropped, except
//   from the default when the file cannot be opened at all (its directory missing, a directory).
// - A string value is read into a 260-byte buffer, so at most 259 characters come back.
// - Integers: the value read as a string (at most 29 characters), then leading blanks, one sign and
//   the digits that follow; "0x", "0o" and "0b" select hexadecimal, octal and binary as the
//   system's reader does. A value that does not start with a number reads as 0; an empty value
//   or a missing key reads as the default. The number wraps to 32 bits.
//
// Callers pass full paths: the system's functions look for a bare file name in the Windows
// directory. A null section or key gives the default as it stands (cut to 259 characters).
#include <cstdint>
#include <string>

namespace tarvex::platform {

constexpr size_t kProfileValueBufferSize = 260;

// True when a value that ReadProfileString gave fills its buffer (259 characters): it may have been
// cut short, and nothing tells a cut value from one of exactly that length. A setting whose meaning
// a cut changes (a path, a list of addresses) must take such a value for cut.
inline bool ProfileValueMayBeCut(const std::string& value) {
    return value.size() >= kProfileValueBufferSize - 1;
}

std::string ReadProfileString(const std::string& filePath, const char* section, const char* key,
                              const char* defaultValue);
int32_t ReadProfileInt(const std::string& filePath, const char* section, const char* key,
                       int32_t defaultValue);

// Sets key=value in the first section of that name, making the file, the section and the key when
// they are missing; leading blanks of the value are not stored. A null value removes the key, a
// null key removes the whole section. Writing the value a key already has leaves the file alone.
// A section, key or value that holds CR or LF, a key that holds "=" or begins with "[", is refused
// (it would break the file's line structure, or plant other keys or sections); so is a null
// section. Elsewhere than Windows every other line stays byte for byte as it was, new lines end in
// LF, and the file is replaced atomically (temporary file in the same directory, then rename)
// keeping its permission bits; a read-only file and a UTF-16 file are not written. Writers within
// one process are serialised by a lock inside the implementation; readers take no lock. Returns
// false, with the system's error as the last error, when the file could not be written; the old
// file is then unchanged. Note: windows.h defines WriteProfileString as a macro; a Windows file
// that includes windows.h after this header must #undef it before calling this function.
bool WriteProfileString(const std::string& filePath, const char* section, const char* key,
                        const char* value);

} // namespace tarvex::platform
