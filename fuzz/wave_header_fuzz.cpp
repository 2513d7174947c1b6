// Any bytes given to the soundfile reader either open as a soundfile whose every frame can be read,
// written and settled, or are refused; never a crash, a hang or undefined behaviour.
#include <cstdint>
#include <vector>

#include "core/wave_file.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velt::fuzz::InputFile(data, size, "wav");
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
