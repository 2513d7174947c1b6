// Fuzz inputs reach the readers as real files, the way users' files do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velt::fuzz {

// A folder of this process's own, memory-backed where there is such a folder, removed when the process
// ends. Readers that go by a file's name or look beside it are given their input there by name.
const std::string& ScratchFolder();

// Writes the input to a scratch file (with this extension) in that folder and returns its path.
std::string InputFile(const std::uint8_t* data, std::size_t size, const char* extension);

// Writes the input as the file at this path, a new file each time.
void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace velt::fuzz
