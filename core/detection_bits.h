// What the bits of a detection byte mean, and the binary window's operations on a detection file:
// setting, clearing and toggling bits over a range, the modified-area bounds, and Find bits.
//
// Positions are sample frames (one detection byte each); ranges given to the bit operations are
// inclusive at both ends. The operations work through DetectionFile's Read and Write in pieces of
// 1024 samples on a 1024-byte buffer of their own (on the stack); they allocate nothing. Messages are
// returned as outcomes for the front end to show (their texts are in core/texts.h); a Progress may be
// passed for long searches. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velt {

class DetectionFile;
class Progress;

namespace bits {

// Bit n has the mask 1 << n; the program's messages number them ("bits no 2/4", "bit no. 1 or 3").
inline constexpr std::uint8_t kBit0 = 0x01;         // no settled meaning; stored and edited like the others
inline constexpr std::uint8_t kAlarmLeft = 0x02;    // detector alarm, left or mono (bit 1)
inline constexpr std::uint8_t kManualLeft = 0x04;   // manual block, left or mono (bit 2)
inline constexpr std::uint8_t kAlarmRight = 0x08;   // detector alarm, right (bit 3)
inline constexpr std::uint8_t kManualRight = 0x10;  // manual block, right (bit 4)
inline constexpr std::uint8_t kBit5 = 0x20;         // no settled meaning
inline constexpr std::uint8_t kSpeechLeft = 0x40;   // speech pulse mark, left or mono (bit 6)
inline constexpr std::uint8_t kSpeechRight = 0x80;  // speech pulse mark, right (bit 7)
inline constexpr std::uint8_t kAll = 0xFF;

inline constexpr std::uint8_t Mask(int bit) {
  return static_cast<std::uint8_t>(1u << bit);
}

}  // namespace bits

// A short name for bit 0..7: "bit0", "alarm-left", "manual-left", "alarm-right", "manual-right",
// "bit5", "speech-left", "speech-right".
const char* BitName(int bit);
// The names of the bits set in a byte, lowest bit first.
std::vector<std::string> BitNames(std::uint8_t value);
// The bit number of a name given by BitName (or a digit "0".."7"); nullopt when unknown.
std::optional<int> BitFromName(const std::string& name);

// The bits the user edits: those of the visible bit traces that are switched on.
inline std::uint8_t ActiveMask(std::uint8_t visible, std::uint8_t switchedOn) {
  return static_cast<std::uint8_t>(visible & switchedOn);
}

enum class BitOperation { Set, Clear, Toggle };

// The lowest and highest sample changed by bit editing so far.
struct ModifiedArea {
  bool any = false;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;

  void Include(std::int64_t from, std::int64_t to);
  void Clear() { any = false; }
};

enum class BitEditResult {
  Done,
  NoActiveBits,  // empty mask: show "Select active bits." and change nothing
  Failed,        // a read or write failed; the file layer reported it
};

// Applies the operation with the mask to every byte of [min(a, b), max(a, b)] (cut to the file's
// length) in pieces of 1024: seek, read, change, seek back, write. The area is widened to include the
// range before the change. The caller keeps the undo copy and marks its window modified.
BitEditResult EditBits(DetectionFile& file, BitOperation operation, std::uint8_t mask, std::int64_t a,
                       std::int64_t b, ModifiedArea& area);

struct Selection {
  std::int64_t from = 0;
  std::int64_t to = 0;  // inclusive
  bool operator==(const Selection&) const = default;
};

// "Select the modified area": the area widened by 10 x resolution (samples per pixel) on each side,
// kept inside 0 .. length - 1; nullopt (cancel the selection) when nothing was changed.
std::optional<Selection> SelectModifiedArea(const ModifiedArea& area, std::int64_t resolution,
                                            std::int64_t length);

enum class FindDirection { Forward, Backward };

struct FindBitsRequest {
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 32767;
  static constexpr int kDefaultCount = 10;

  int count = kDefaultCount;  // consecutive matching samples wanted, 1..32767
  FindDirection direction = FindDirection::Forward;
  std::int64_t cursor = 0;
  std::int64_t resolution = 1;  // samples per pixel: a forward search starts this far after the cursor
  std::uint8_t activeMask = 0;
  std::uint8_t visibleMask = bits::kAll;
  bool ignoreBitSettings = true;  // the setup option "Ignore bit settings in 'Find bits'", on at start
};

enum class FindBitsOutcome {
  Found,
  EndOfFile,        // "End of the file."
  BeginningOfFile,  // "Beginning of the file."
  NotFound,         // "Couldn't find selected number of bits in this direction."
  NoActiveBits,     // "Select active bits." (no bit is visible)
  Cancelled,        // the progress was cancelled; no message
  Failed,           // a read failed; the file layer reported it
};

struct FindBitsResult {
  FindBitsOutcome outcome = FindBitsOutcome::NotFound;
  std::int64_t position = -1;  // when found: the lowest sample of the counted stretch
};

// Searches from the cursor for `count` consecutive matching samples. With an empty active mask or
// ignoreBitSettings a sample matches when it has any visible bit; otherwise when it has every bit of
// the active mask (limited to the visible bits). The counter starts only after the first sample that
// does not match, so a stretch the cursor sits in is not counted from its middle. After 20 pieces of
// 1024 without success the progress (if given) is told the fraction searched after each piece, and
// Flow::Stop ends the search as Cancelled.
FindBitsResult FindBits(DetectionFile& file, const FindBitsRequest& request, Progress* progress = nullptr);

// The system's text for an outcome that shows one; nullptr for Found, Cancelled and Failed.
const char* FindBitsText(FindBitsOutcome outcome);

}  // namespace velt
