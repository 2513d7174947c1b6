// Any bytes given to the soundfile reader either open as a soundfile whose every frame can be read,
// written and settled, or are refused with a reason; never a crash, a hang or undefined behaviour.
// What opens for reading (transfers cut short included) also hands its chunks to a new result, which
// opens again with what was written.
#include <cstdint>
#include <vector>

#include "core/wave_file.h"
#include "fuzz/fuzz_file.h"

namespace {

void CheckReading(const std::string& path, std::size_t size) {
  velt::WaveFile file;
  if (!file.Open(path, velt::kOpenRead)) {
    if (file.LastError().empty()) __builtin_trap();  // every refusal says why
    return;
  }
  const velt::WaveHeader& format = file.Header();
  const std::int64_t frames = file.GetLength();
  if (frames < 0 || frames * format.blockAlign > static_cast<std::int64_t>(size)) __builtin_trap();
  if (format.IsSupported() != format.Unsupported().empty()) __builtin_trap();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(file.UnitSize()) * 256);
  std::int64_t read = 0;
  for (std::int64_t got; (got = file.Read(buffer.data(), 256)) > 0;)
    read += got;
  if (read != frames) __builtin_trap();

  velt::WaveFile result;
  if (!result.Open(path + ".out", velt::kOpenCreateReadWrite)) return;
  velt::WaveHeader empty = format;
  empty.dataSize = 0;
  if (!result.TakeChunksFrom(file, "velt fuzz") || !result.SetHeader(empty)) __builtin_trap();
  const std::int64_t written = std::min<std::int64_t>(frames, 256);
  if (result.Write(buffer.data(), written) != written || !result.FlushHeader()) __builtin_trap();
  result.Close();
  velt::WaveFile again;
  if (!again.Open(path + ".out", velt::kOpenRead) || again.GetLength() != written || again.Truncated())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velt::fuzz::InputFile(data, size, "wav");
  CheckReading(path, size);
  velt::WaveFile file;
  if (!file.Open(path, velt::kOpenReadWrite)) return 0;
  const std::int64_t frames = file.GetLength();
  if (frames < 0 || frames * file.Header().blockAlign > static_cast<std::int64_t>(size)) __builtin_trap();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(file.UnitSize()) * 256);
  while (file.Read(buffer.data(), 256) > 0) {
  }
  // Growing the data chunk moves whatever follows it; the file must stay readable.
  file.Seek(0, velt::SeekOrigin::End);
  file.Write(buffer.data(), 3);
  if (frames > 2) file.DeleteFrames(1, 1);
  file.FlushHeader();
  file.Close();
  velt::WaveFile again;
  if (!again.Open(path, velt::kOpenRead)) __builtin_trap();
  return 0;
}
