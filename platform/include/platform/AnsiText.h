#pragma once
// Text in the system's ANSI code page, made from UTF-16.
#include <cstddef>
#include <string>

namespace tarvex::platform {

// UTF-16 text, counted up to its zero terminator, converted to the system's ANSI code page; none
// (null) gives the empty string. Windows: WideCharToMultiByte with CP_ACP and no flags, so the
// system's default character stands for what the code page lacks. Elsewhere the code page is UTF-8
// and '?' stands for an unpaired surrogate, the one thing UTF-8 cannot hold.
std::string WideToAnsi(const char16_t* text);

// The same conversion of exactly `length` characters into `out`, whose storage is reused.
void WideToAnsi(const char16_t* text, size_t length, std::string& out);

} // namespace tarvex::platform
