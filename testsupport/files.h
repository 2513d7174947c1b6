// File helpers for tests: a scratch folder removed afterwards, whole-file byte access, and a WAVE
// writer independent of the soundfile layer (so the layer is checked against bytes it did not make).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velt::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool FileExists(const std::string& path);
std::int64_t FileSize(const std::string& path);

// The canonical 44-byte header followed by the samples (16-bit: as given; 8-bit: value/256 + 128).
std::vector<std::uint8_t> CanonicalWave(int channels, int rate, int bits,
                                        const std::vector<std::int16_t>& samples);
void WriteCanonicalWave(const std::string& path, int channels, int rate, int bits,
                        const std::vector<std::int16_t>& samples);

// Little-endian appenders for building odd headers by hand.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutId(std::vector<std::uint8_t>& out, const char* id);

// Runs a shell command; returns its exit status (or -1).
int Run(const std::string& command);
// True when a program is on the PATH.
bool HaveProgram(const std::string& name);

}  // namespace velt::testing
