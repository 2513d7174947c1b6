/*
 * Names the bits of a detection byte, edits bits over a range, and searches for runs of set bits
 * in a DetectionFile. EditBits and FindBits move through the file in pieces of kPiece bytes held
 * in a stack array. They seek before every Read and Write, and any short transfer ends the
 * operation as Failed. ModifiedArea gathers the bounds of every edit, which SelectModifiedArea
 * widens into a selection.
 */
#include "core/detection_bits.h"

#include <algorithm>
#include <array>

#include "core/detection_file.h"
#include "core/progress.h"
#include "core/texts.h"

namespace velt {

namespace {

constexpr std::int64_t kPiece = 1024;
// A search shows its progress only once it has gone this many pieces without finding.
constexpr int kQuietPieces = 20;

constexpr std::array<const char*, 8> kBitNames = {"bit0",        "alarm-left",   "manual-left",
                                                  "alarm-right", "manual-right", "bit5",
                                                  "speech-left", "speech-right"};

}  // namespace

const char* BitName(int bit) {
  return bit >= 0 && bit < 8 ? kBitNames[static_cast<std::size_t>(bit)] : "?";
}

std::vector<std::string> BitNames(std::uint8_t value) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 8; ++bit) {
    if (value & bits::Mask(bit)) names.emplace_back(BitName(bit));
  }
  return names;
}

std::optional<int> BitFromName(const std::string& name) {
  // A single digit "0".."7" names its bit directly; other names must equal a kBitNames entry
  // exactly.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '7') return name[0] - '0';
  for (int bit = 0; bit < 8; ++bit) {
    if (name == kBitNames[static_cast<std::size_t>(bit)]) return bit;
  }
  return std::nullopt;
}

void ModifiedArea::Include(std::int64_t from, std::int64_t to) {
  // The first range sets both bounds; later ranges only widen them, so any gap between edited
  // ranges counts as modified.
  if (!any) {
    lowest = from;
    highest = to;
    any = true;
    return;
  }
  lowest = std::min(lowest, from);
  highest = std::max(highest, to);
}

BitEditResult EditBits(DetectionFile& file, BitOperation operation, std::uint8_t mask, std::int64_t a,
                       std::int64_t b, ModifiedArea& area) {
  if (mask == 0) return BitEditResult::NoActiveBits;
  const std::int64_t length = file.GetLength();
  if (length < 0) return BitEditResult::Failed;
  // Both ends are cut to the file: a = -5, b = 3000 on a length of 2000 gives 0..1999. An empty
  // file gives to = -1, so from > to and neither the file nor the area changes.
  const std::int64_t from = std::max<std::int64_t>(0, std::min(a, b));
  const std::int64_t to = std::min(length - 1, std::max(a, b));
  if (from > to) return BitEditResult::Done;
  // The area is widened before any write, so a failure part way still marks the whole range.
  area.Include(from, to);
  std::array<std::uint8_t, kPiece> piece;
  for (std::int64_t at = from; at <= to;) {
    const std::int64_t n = std::min(kPiece, to - at + 1);
    if (file.Seek(at, SeekOrigin::Begin) != at || file.Read(piece.data(), n) != n)
      return BitEditResult::Failed;
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint8_t& byte = piece[static_cast<std::size_t>(i)];
      switch (operation) {
        case BitOperation::Set:
          byte = static_cast<std::uint8_t>(byte | mask);
          break;
        case BitOperation::Clear:
          byte = static_cast<std::uint8_t>(byte & ~mask);
          break;
        case BitOperation::Toggle:
          byte = static_cast<std::uint8_t>(byte ^ mask);
          break;
      }
    }
    // Read moved the position forward by n, so the write must seek back to overwrite the same
    // bytes.
    if (file.Seek(at, SeekOrigin::Begin) != at || file.Write(piece.data(), n) != n)
      return BitEditResult::Failed;
    at += n;
  }
  return BitEditResult::Done;
}

std::optional<Selection> SelectModifiedArea(const ModifiedArea& area, std::int64_t resolution,
                                            std::int64_t length) {
  if (!area.any || length <= 0) return std::nullopt;
  // A resolution below 1 counts as 1. Area 100..200 at resolution 5 gives a margin of 50, so
  // 50..250.
  const std::int64_t margin = 10 * std::max<std::int64_t>(1, resolution);
  return Selection{std::max<std::int64_t>(0, area.lowest - margin),
                   std::min(length - 1, area.highest + margin)};
}

FindBitsResult FindBits(DetectionFile& file, const FindBitsRequest& request, Progress* progress) {
  const std::int64_t length = file.GetLength();
  if (length < 0) return {FindBitsOutcome::Failed};
  const std::uint8_t visible = request.visibleMask;
  std::uint8_t mask = static_cast<std::uint8_t>(request.activeMask & visible);
  // With no visible active bit, or with the option on, any visible bit matches; mask 0 after this
  // means no bit is visible.
  const bool anyBit = mask == 0 || request.ignoreBitSettings;
  if (anyBit) mask = visible;
  if (mask == 0) return {FindBitsOutcome::NoActiveBits};
  const auto matches = [anyBit, mask](std::uint8_t byte) {
    return anyBit ? (byte & mask) != 0 : (byte & mask) == mask;
  };
  const std::int64_t wanted =
      std::clamp(request.count, FindBitsRequest::kMinCount, FindBitsRequest::kMaxCount);
  const bool forward = request.direction == FindDirection::Forward;

  std::int64_t start = 0;
  std::int64_t stop = 0;  // exclusive, in the direction of the search
  if (forward) {
    // The cursor sample is skipped: cursor 100 at resolution 4 starts the search at 104.
    start = std::max<std::int64_t>(0, request.cursor) + std::max<std::int64_t>(1, request.resolution);
    if (start >= length) return {FindBitsOutcome::EndOfFile};
    stop = length;
  } else {
    // Backward starts at the cursor, clipped to the last sample; at sample 0 there is nothing
    // before it to search.
    start = std::min(request.cursor, length - 1);
    if (start <= 0) return {FindBitsOutcome::BeginningOfFile};
    stop = -1;
  }
  // The number of samples to be searched, used as the denominator of the progress fraction.
  const std::int64_t span = forward ? stop - start : start + 1;

  std::array<std::uint8_t, kPiece> piece;
  bool armed = false;  // a sample that does not match was seen
  std::int64_t counter = 0;
  int pieces = 0;
  for (std::int64_t at = start; at != stop;) {
    const std::int64_t n = forward ? std::min(kPiece, stop - at) : std::min(kPiece, at + 1);
    // Backward reads the piece that ends at `at` and scans it from its top down.
    const std::int64_t low = forward ? at : at - n + 1;
    if (file.Seek(low, SeekOrigin::Begin) != low || file.Read(piece.data(), n) != n) {
      return {FindBitsOutcome::Failed};
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t offset = forward ? i : n - 1 - i;
      if (!matches(piece[static_cast<std::size_t>(offset)])) {
        armed = true;
        counter = 0;
        continue;
      }
      // Counting only begins after a non-matching sample, so a run that is already under the
      // cursor is passed over.
      if (armed && ++counter == wanted) {
        const std::int64_t sample = low + offset;
        // Forward, the last counted sample is the top of the stretch: with 3 wanted and matches at
        // 10, 11, 12, the result is 10. Backward, the last counted sample is already the lowest.
        return {FindBitsOutcome::Found, forward ? sample - wanted + 1 : sample};
      }
    }
    at = forward ? at + n : at - n;
    // The piece count includes the quiet pieces, so from the twentieth piece on, progress is
    // reported after each one.
    if (++pieces >= kQuietPieces && progress) {
      const double done = static_cast<double>(forward ? at - start : start - at) / static_cast<double>(span);
      if (progress->Report(done) == Flow::Stop) return {FindBitsOutcome::Cancelled};
    }
  }
  return {FindBitsOutcome::NotFound};
}

const char* FindBitsText(FindBitsOutcome outcome) {
  switch (outcome) {
    case FindBitsOutcome::EndOfFile:
      return text::kEndOfFile;
    case FindBitsOutcome::BeginningOfFile:
      return text::kBeginningOfFile;
    case FindBitsOutcome::NotFound:
      return text::kCouldntFindBits;
    case FindBitsOutcome::NoActiveBits:
      return text::kSelectActiveBits;
    case FindBitsOutcome::Found:
    case FindBitsOutcome::Cancelled:
    case FindBitsOutcome::Failed:
      break;
  }
  // Found, Cancelled and Failed have no text to show.
  return nullptr;
}

}  // namespace velt
