/*
 * Reads a record whole through BufferedFile and writes it through ReplaceFile; the existence and
 * removal helpers call stat and unlink directly.
 */
#include "soundtree/record_file.h"

#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "soundtree/member_names.h"

namespace velt {

std::optional<std::vector<std::uint8_t>> ReadRecordFile(const std::string& path, std::size_t maxSize,
                                                        UserInterface& ui, bool* tooLong) {
  if (tooLong) *tooLong = false;
  BufferedFile file(&ui);
  if (!file.Open(path, kOpenRead)) return std::nullopt;
  const std::int64_t length = file.GetLength64();
  if (length < 0) return std::nullopt;
  // The size is checked before the buffer is allocated, so maxSize bounds the memory one record
  // can take.
  if (static_cast<std::uint64_t>(length) > maxSize) {
    if (tooLong) *tooLong = true;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // An empty file yields an empty buffer without a read; a short read gets the reading error here
  // only while the file layer is still ok.
  if (length > 0 && file.Read(bytes.data(), length) != length) {
    if (file.ok()) ui.Error(fmt::sprintf(text::kErrorReading, path));
    return std::nullopt;
  }
  return bytes;
}

bool WriteRecordFile(const std::string& path, std::span<const std::uint8_t> bytes, UserInterface& ui) {
  return ReplaceFile(path, bytes, ui);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) {
  // errno is read only after unlink fails; ENOENT makes an already missing file a success.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace velt
