// Any bytes given to the playlist reader either read as a playlist, which then writes back into bytes
// that read as the same playlist, or are refused; never a crash, a hang, undefined behaviour or an
// allocation beyond the input's size. The file-backed reader must agree with the in-memory one.
#include <cstdint>
#include <vector>

#include "core/archive.h"
#include "core/buffered_file.h"
#include "fuzz/fuzz_file.h"
#include "playlist/orx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velt::ArchiveReader memory(std::span(data, size));
  velt::OrxPlaylist playlist;
  const bool read = velt::DecodeOrx(memory, playlist);
  if (!read && !playlist.entries.empty()) __builtin_trap();
  // Each entry takes at least its tag, two string lengths and three integers.
  if (playlist.entries.size() * velt::CWaveFileInfo::kMinArchiveBytes > size) __builtin_trap();

  const std::string path = velt::fuzz::InputFile(data, size, "orx");
  velt::BufferedFile file;
  if (!file.Open(path, velt::kOpenRead)) __builtin_trap();
  velt::ArchiveReader fromFile(file);
  velt::OrxPlaylist again;
  if (velt::DecodeOrx(fromFile, again) != read || fromFile.error() != memory.error()) __builtin_trap();
  if (read && (again.directory != playlist.directory || again.entries != playlist.entries)) __builtin_trap();

  if (read) {
    const std::vector<std::uint8_t> written = velt::EncodeOrx(playlist);
    velt::ArchiveReader back(written);
    velt::OrxPlaylist reread;
    if (!velt::DecodeOrx(back, reread) || reread.directory != playlist.directory) __builtin_trap();
    if (reread.entries != playlist.entries) __builtin_trap();
  }
  return 0;
}
