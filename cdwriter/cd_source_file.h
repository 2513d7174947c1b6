// The files a cue sheet names: checking that one can go on an audio CD, and reading its audio.
//
// A WAVE file must be a RIFF WAVE file whose size field does not exceed the file, with a "fmt " chunk
// of 16 to 80 bytes giving PCM, 2 channels, 44100 Hz, block align 4 and 16 bits, and a "data" chunk
// that fits in the file. An AIFF file must hold a "COMM" chunk giving 2 channels, 16 bits and
// 44100 Hz and an "SSND" chunk that fits. BINARY (little-endian) and MOTOROLA (big-endian) files are
// audio from their first byte to their last. Offsets and lengths are bytes.
// CdSourceReader takes no buffer of its own; the caller's buffer receives the audio in little-endian
// sample order whatever the file's order. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "cdwriter/cue_sheet.h"
#include "core/buffered_file.h"

namespace velt::cd {

struct CdSourceInfo {
  std::int64_t dataOffset = 0;  // where the audio starts in the file
  std::int64_t dataLength = 0;  // bytes of audio
  bool bigEndian = false;       // samples stored most significant byte first
};

enum class SourceProblem { None, CannotOpen, InvalidWave, InvalidAiff };

// Quiet: the caller turns the problem into its message.
SourceProblem InspectCdSource(const std::string& path, CueFileType type, CdSourceInfo& info);

class CdSourceReader {
 public:
  // File-layer failures are reported through ui.
  explicit CdSourceReader(UserInterface* ui) : file_(ui) {}
  bool Open(const std::string& path, const CdSourceInfo& info);
  // Reads bytes of audio starting at offset (from the start of the audio) into out, swapped to
  // little-endian; returns the bytes read, or -1.
  std::int64_t Read(std::int64_t offset, std::uint8_t* out, std::int64_t bytes);
  void Close() { file_.Close(); }

 private:
  BufferedFile file_;
  CdSourceInfo info_;
};

}  // namespace velt::cd
