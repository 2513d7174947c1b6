// Whole-file reads and writes of the soundtree's small records (soundtree and info files).
//
// A write replaces the file atomically (core/atomic_file.h), so a disk that fills up part way or a
// killed process leaves the previous record as it was. Failures are reported through the
// UserInterface: the file layer's own messages for opening and reading, "Disk full. <file> was not
// changed." for a write that does not complete. The buffers are the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt {

class UserInterface;

// The file's bytes; nullopt when it cannot be read or is longer than maxSize (then *tooLong is set).
std::optional<std::vector<std::uint8_t>> ReadRecordFile(const std::string& path, std::size_t maxSize,
                                                        UserInterface& ui, bool* tooLong = nullptr);
// Replaces the file's content with bytes.
bool WriteRecordFile(const std::string& path, std::span<const std::uint8_t> bytes, UserInterface& ui);
// True when something (a file or a folder) exists at path.
bool PathExists(const std::string& path);
// Removes a file; a missing file is no failure.
bool RemoveFile(const std::string& path);

}  // namespace velt
