// Whatever rate a soundfile's header claims, and whatever rate is asked for, the rate converter plans
// and runs without overflow: headers it cannot use are refused before it, the rest convert.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/progress.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "fuzz/fuzz_file.h"
#include "toolbox/rate_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // The first eight bytes are two rates for the planner alone; the rest is a soundfile.
  std::int32_t from = 0, to = 0;
  std::memcpy(&from, data, 4);
  std::memcpy(&to, data + 4, 4);
  if (from > 0 && to > 0) velt::RatePlan::For(from, to, 14, 1000);

  const std::string path = velt::fuzz::InputFile(data + 8, size - 8, "wav");
  velt::SilentUserInterface ui;
  velt::WaveFile source(&ui);
  if (!source.Open(path, velt::kOpenRead) || !source.Header().IsSupported()) return 0;
  const int rate = std::clamp(to < 0 ? -to : to, 1, velt::WaveHeader::kMaxSamplesPerSec);
  // Short results only: the aim is the arithmetic, not the time a long conversion takes.
  const std::int64_t frames = std::min<std::int64_t>(source.GetLength(), 4096);
  velt::WaveFile destination(&ui);
  if (!destination.Open(path + ".out", velt::kOpenCreateReadWrite)) return 0;
  velt::WaveHeader format = source.Header();
  format.dataSize = 0;
  destination.SetHeader(format);
  velt::NoProgress progress;
  const std::int64_t length = std::min<std::int64_t>(
      static_cast<std::int64_t>(static_cast<double>(frames) * rate / source.Header().samplesPerSec), 8192);
  velt::ConvertRate(source, destination, 0, frames, rate, 4, length, progress, ui);
  return 0;
}
