#pragma once
// Reading the start of a file straight into the caller's memory with the system's own calls: no
// library buffer (the C library's stream buffer, freed later with the bytes still in it) keeps a
// copy. For secrets such as the key file, whose bytes must live only where the caller wipes them.
#include <cstddef>
#include <string>

namespace tarvex::platform {

// Reads up to capacity bytes from the start of the file into buffer; length receives how many came.
// A read that fails part-way keeps what came before it. False when the file cannot be opened (the
// last error tells why); length is 0 then.
bool ReadFileStart(const std::string& path, void* buffer, size_t capacity, size_t& length);

} // namespace tarvex::platform
