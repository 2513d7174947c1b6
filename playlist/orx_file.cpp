#include "playlist/orx_file.h"

namespace velt {

std::vector<std::uint8_t> EncodeOrx(const OrxPlaylist& playlist) {
  std::vector<std::uint8_t> bytes;
  ArchiveWriter archive(bytes);
  archive.String(playlist.directory);
  archive.Count(static_cast<std::uint32_t>(playlist.entries.size()));
  for (const CWaveFileInfo& entry : playlist.entries) {
    archive.ObjectTag(CWaveFileInfo::kClass);
    entry.Store(archive);
  }
  return bytes;
}

bool DecodeOrx(ArchiveReader& reader, OrxPlaylist& out) {
  out = OrxPlaylist{};
  out.directory = reader.String();
  // A missing entry is only its 2-byte tag; entries are read one by one, never reserved from the count.
  const std::uint32_t count = reader.Count(2);
  const ArchiveClass known[] = {CWaveFileInfo::kClass};
  for (std::uint32_t i = 0; i < count && reader.ok(); ++i) {
    if (reader.ObjectTag(known) < 0) continue;  // a missing entry, or a failure that ends the loop
    CWaveFileInfo entry;
    entry.Load(reader);
    if (reader.ok()) out.entries.push_back(std::move(entry));
  }
  if (!reader.ok()) out = OrxPlaylist{};
  return reader.ok();
}

}  // namespace velt
