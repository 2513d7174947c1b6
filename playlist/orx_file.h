// The playlist file (".orx"): an object archive (core/archive.h) holding the document's directory
// string, the entry count and one `CWaveFileInfo` record per entry: the first introduces the class
// (tag 0xFFFF, schema 4, "CWaveFileInfo"), every later one carries the tag 0x8001; a missing entry
// (tag 0x0000) is skipped on reading. Little-endian throughout. Bytes after the last entry are ignored.
// Encoding builds the whole file in memory (a playlist is small); decoding allocates per entry read.
// Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "playlist/wave_file_info.h"

namespace velt {

struct OrxPlaylist {
  std::string directory;
  std::vector<CWaveFileInfo> entries;
};

std::vector<std::uint8_t> EncodeOrx(const OrxPlaylist& playlist);

// Reads a whole playlist; false when the archive is damaged (the reader says why). Every count and
// string is checked against the bytes that remain before anything is allocated.
bool DecodeOrx(ArchiveReader& reader, OrxPlaylist& out);

}  // namespace velt
