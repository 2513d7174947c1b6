// Fuzz inputs reach the readers as real files, the way users' files do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velt::fuzz {

// Writes the input to a per-process scratch file (with this extension) and returns its path.
std::string InputFile(const std::uint8_t* data, std::size_t size, const char* extension);

}  // namespace velt::fuzz
