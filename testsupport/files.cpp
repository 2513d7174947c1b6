/*
 * Holds the file helpers the tests use. ScratchDir makes a unique directory and deletes it with
 * its contents on destruction. The other helpers read, write and stat files, build a
 * 44-byte-header PCM WAVE image in memory with little-endian Put helpers, and run shell commands
 * through std::system.
 */
#include "testsupport/files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velt::testing {

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset.
  std::string pattern = std::string((tmp && *tmp) ? tmp : "/tmp") + "/velt-test-XXXXXX";
  // mkdtemp replaces the six X's in the string's own buffer, so pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, not an error.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  // Returns -1 when stat fails, so a missing file can be told apart from an empty one.
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Writes the low byte first, which is the little-endian order RIFF uses.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(id[i]));
}

std::vector<std::uint8_t> CanonicalWave(int channels, int rate, int bits,
                                        const std::vector<std::int16_t>& samples) {
  const int bytesPer = bits / 8;
  // samples.size() is the total count of values. For example, four 16-bit values give 8 data bytes
  // and a RIFF size of 36 + 8 = 44.
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * bytesPer);
  std::vector<std::uint8_t> out;
  PutId(out, "RIFF");
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk header, plus the data.
  PutU32(out, 36 + dataSize);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  PutU32(out, 16);
  // Format tag 1 is uncompressed PCM. The byte rate and block align below are derived from the
  // channels, rate and bits.
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint16_t>(channels));
  PutU32(out, static_cast<std::uint32_t>(rate));
  PutU32(out, static_cast<std::uint32_t>(rate * channels * bytesPer));
  PutU16(out, static_cast<std::uint16_t>(channels * bytesPer));
  PutU16(out, static_cast<std::uint16_t>(bits));
  PutId(out, "data");
  PutU32(out, dataSize);
  for (std::int16_t s : samples) {
    if (bits == 8) {
      // 8-bit WAVE samples are unsigned. For example, 0 becomes 128, -32768 becomes 0, and 32767
      // becomes 127 + 128 = 255.
      out.push_back(static_cast<std::uint8_t>(s / 256 + 128));
    } else {
      PutU16(out, static_cast<std::uint16_t>(s));
    }
  }
  return out;
}

void WriteCanonicalWave(const std::string& path, int channels, int rate, int bits,
                        const std::vector<std::int16_t>& samples) {
  WriteBytes(path, CanonicalWave(channels, rate, bits, samples));
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  // Returns -1 when the shell can't be started or the command ends by a signal, and the exit code
  // otherwise.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) {
  // Uses the shell's "command -v" with all output discarded. A zero exit means the name resolves
  // to a program.
  return Run("command -v " + name + " >/dev/null 2>&1") == 0;
}

}  // namespace velt::testing
