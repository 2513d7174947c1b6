// Any bytes given to the detection-file reader either open as a file that reads back the same way in
// any pieces and keeps the format's invariants through writes, or are refused (at Open, or when a
// damaged block is met); never a crash, a hang or undefined behaviour.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/detection_file.h"
#include "fuzz/fuzz_file.h"

namespace {

// The length a header claims may reach 2^31; the checks look at a window at its start.
constexpr std::int64_t kWindow = 1 << 16;

std::uint64_t Mix(const std::uint8_t* data, std::size_t size, std::uint64_t salt) {
  std::uint64_t h = 1469598103934665603ull ^ salt;
  for (std::size_t i = 0; i < size; i += 1 + size / 64)
    h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velt::fuzz::InputFile(data, size, "det");
  velt::DetectionFile file;
  if (!file.Open(path, velt::kOpenReadWrite)) return 0;
  const std::int64_t length = file.GetLength();
  if (length < 0 || length > velt::DetectionFile::kMaxLength) __builtin_trap();
  const std::int64_t window = std::min(length, kWindow);
  const bool healthy = file.CheckInvariants().ok();

  std::vector<std::uint8_t> whole(static_cast<std::size_t>(window));
  const std::int64_t got = file.Read(whole.data(), window);
  if (got != window) {
    // Only damage may stop a read, and damage stops the file.
    if (healthy || file.ok() || file.Write(whole.data(), 1) != -1) __builtin_trap();
    return 0;
  }
  // The same bytes in odd pieces, through the caches in another order.
  std::vector<std::uint8_t> piece(333);
  for (std::int64_t at = window; at > 0;) {
    const std::int64_t n = std::min<std::int64_t>(333, at);
    at -= n;
    if (file.Seek(at, velt::SeekOrigin::Begin) != at) __builtin_trap();
    const std::int64_t read = file.Read(piece.data(), n);
    if (read < 0 && !healthy) return 0;
    if (read != n || !std::equal(piece.begin(), piece.begin() + n, whole.begin() + at)) __builtin_trap();
  }
  if (!healthy) return 0;

  // Writes chosen by the input land in a model of the window as well; the file must follow it.
  std::vector<std::uint8_t>& model = whole;
  std::uint64_t h = Mix(data, size, 0);
  for (int k = 0; k < 4; ++k) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    const auto modelSize = static_cast<std::int64_t>(model.size());
    const std::int64_t at = static_cast<std::int64_t>((h >> 33) % static_cast<std::uint64_t>(modelSize + 1));
    const std::int64_t n = 1 + static_cast<std::int64_t>((h >> 13) % 5000);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t source =
          size ? data[static_cast<std::size_t>((static_cast<std::uint64_t>(i) + h) % size)] : 0;
      bytes[static_cast<std::size_t>(i)] =
          (h >> 60) & 1 ? source : static_cast<std::uint8_t>(source & (i % 2 ? 0 : 7));
    }
    if (file.Seek(at, velt::SeekOrigin::Begin) != at || file.Write(bytes.data(), n) != n) __builtin_trap();
    if (at + n > modelSize) model.resize(static_cast<std::size_t>(at + n));
    std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    if (!file.CheckInvariants().ok()) __builtin_trap();
  }
  std::vector<std::uint8_t> back(model.size());
  file.Seek(0, velt::SeekOrigin::Begin);
  if (file.Read(back.data(), static_cast<std::int64_t>(back.size())) !=
          static_cast<std::int64_t>(back.size()) ||
      back != model) {
    __builtin_trap();
  }
  file.Close();
  velt::DetectionFile again;
  if (!again.Open(path, velt::kOpenRead)) __builtin_trap();
  return 0;
}
