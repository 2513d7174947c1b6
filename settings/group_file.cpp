/*
 * Reads and writes group files: a settings record, then the soundfile-window records (each
 * followed by its markers from settings version 28 on), then the detection-window records.
 * DecodeGroup applies the settings record to a copy of the start settings, then walks the windows
 * by their own length fields and keeps each record's bytes as found. EncodeGroup writes the
 * settings record with the two window counts and appends the stored bytes again. WindowRecord
 * turns a record into a WindowState and back, but only for records with the current version text;
 * any other record gives default fields and no markers. SoundWindowOpeningOrder reads each
 * window's flags to put processing sources first.
 */
#include "settings/group_file.h"

#include <fmt/format.h>

#include <cstring>

#include "core/byte_io.h"

namespace velt {

namespace {

// The version text fills the record from its offset to the end, 352 − 336 = 16 bytes, zero-padded
// by Make.
constexpr std::size_t kVersionTextSize = kWindowRecordSize - kWindowVersionOffset;
// After the 2-byte length, 2-byte flags, 256-byte file name (4..259), nine i32 fields (260..295)
// and the 2-byte channel switch at 296, the count lands at 298.
constexpr std::size_t kMarkerCountOffset = 298;

// A record without the current version text counts as having no markers, so DecodeGroup reads none
// after it and EncodeGroup requires its markers vector to be empty.
std::uint16_t MarkerCount(const WindowRecord& record) {
  if (!record.CurrentLayout()) return 0;
  ByteReader in(record.bytes);
  in.Seek(kMarkerCountOffset);
  return in.u16();
}

}  // namespace

// The text must match exactly and be followed by a zero byte, so a longer text with the same
// beginning is refused; a record too short for text and terminator is refused before any
// comparison.
bool WindowRecord::CurrentLayout() const {
  const std::size_t length = std::strlen(kWindowRecordVersion);
  if (bytes.size() < kWindowVersionOffset + length + 1) return false;
  return std::memcmp(bytes.data() + kWindowVersionOffset, kWindowRecordVersion, length) == 0 &&
         bytes[kWindowVersionOffset + length] == 0;
}

WindowState WindowRecord::State() const {
  WindowState s;
  // Records in another layout give the WindowState defaults (blockStart -1, framesPerPixel 1, no
  // markers) instead of fields read from the wrong places.
  if (!CurrentLayout()) return s;
  ByteReader in(bytes);
  // Skips the record's own length field.
  in.Seek(2);
  s.flags = in.u16();
  s.fileName = in.text(kSettingsTextSize);
  s.left = in.i32();
  s.top = in.i32();
  s.width = in.i32();
  s.height = in.i32();
  s.firstVisible = in.i32();
  s.framesPerPixel = in.i32();
  s.cursor = in.i32();
  s.blockStart = in.i32();
  s.blockEnd = in.i32();
  s.channelSwitch = in.u16();
  ByteReader marks(markers);
  // Markers are 4 bytes each; a remainder under 4 bytes is ignored.
  while (marks.remaining() >= 4)
    s.markers.push_back(marks.i32());
  return s;
}

WindowRecord WindowRecord::Make(const WindowState& s) {
  WindowRecord record;
  // The zero fill leaves bytes 300..335 and the padding after the version text at zero without
  // writing them.
  record.bytes.assign(kWindowRecordSize, 0);
  ByteWriter out(record.bytes);
  // Markers past 16 are dropped because DecodeGroup refuses a record that counts more; with 20
  // markers only the first 16 are stored and counted.
  const std::size_t markerCount = std::min<std::size_t>(s.markers.size(), kMaxWindowMarkers);
  out.u16(static_cast<std::uint16_t>(kWindowRecordSize));
  out.u16(s.flags);
  // A file name that does not fit is stored as 256 zero bytes rather than failing the record.
  if (!out.text(s.fileName, kSettingsTextSize)) out.zeros(kSettingsTextSize);
  for (std::int32_t v : {s.left, s.top, s.width, s.height, s.firstVisible, s.framesPerPixel, s.cursor,
                         s.blockStart, s.blockEnd})
    out.i32(v);
  out.u16(s.channelSwitch);
  out.u16(static_cast<std::uint16_t>(markerCount));
  // Skips the unused bytes after the marker count to the fixed place of the version text.
  out.Seek(kWindowVersionOffset);
  out.text(kWindowRecordVersion, kVersionTextSize);
  // The markers go into their own vector, not the record bytes, the same split DecodeGroup makes.
  record.markers.assign(markerCount * 4, 0);
  ByteWriter marks(record.markers);
  for (std::size_t i = 0; i < markerCount; ++i)
    marks.i32(s.markers[i]);
  return record;
}

GroupState DecodeGroup(std::span<const std::uint8_t> bytes, const Settings& start, GroupFile& out,
                       std::string* problem) {
  // Resets out so nothing from an earlier call survives; the record is then applied onto a copy of
  // the caller's start settings.
  out = GroupFile{};
  out.settings = start;
  const auto damaged = [problem](std::string why) {
    if (problem) *problem = std::move(why);
    return GroupState::Damaged;
  };
  // forceKeepNames is false, so the record's own keep-names field decides whether its destination
  // names replace the start values.
  out.record = ApplySettingsRecord(bytes, out.settings, false);
  switch (out.record.state) {
    // Neither TooOld nor a damaged settings record changes out.settings, which keeps the start
    // values.
    case RecordState::TooOld:
      return GroupState::TooOld;
    case RecordState::Damaged:
      return damaged(out.record.damage);
    case RecordState::Applied:
      break;
  }
  // Window records begin right after the settings record, whose size comes from its version, not
  // from the span length.
  std::size_t at = out.record.size;
  const auto readWindows = [&](int count, bool withMarkers, std::vector<WindowRecord>& windows,
                               const char* kind) -> bool {
    for (int i = 0; i < count; ++i) {
      // Every bound is checked as size − at, which cannot underflow because at starts at most at
      // the span's size and only advances after a check.
      if (bytes.size() - at < 2) {
        if (problem) *problem = fmt::format("it is cut off before {} window {} of {}", kind, i + 1, count);
        return false;
      }
      // The length is little-endian and counts its own two bytes: the bytes 0x60 0x01 give 352.
      const std::size_t length = bytes[at] | (std::size_t{bytes[at + 1]} << 8);
      // A length under 2 could not hold even itself; a length past the end means the record is cut
      // off.
      if (length < 2 || bytes.size() - at < length) {
        if (problem)
          *problem = length < 2 ? fmt::format("{} window {} gives its length as {}", kind, i + 1, length)
                                : fmt::format("it is cut off inside {} window {} of {}", kind, i + 1, count);
        return false;
      }
      WindowRecord record;
      record.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
      // Only soundfile windows from version 28 on carry markers, and their count is read from
      // inside the record just copied; with 3 markers, 12 bytes must remain.
      if (withMarkers) {
        const std::uint16_t markers = MarkerCount(record);
        if (markers > kMaxWindowMarkers) {
          if (problem) *problem = fmt::format("{} window {} counts {} markers", kind, i + 1, markers);
          return false;
        }
        if (bytes.size() - at < std::size_t{markers} * 4) {
          if (problem) *problem = fmt::format("it is cut off in the markers of {} window {}", kind, i + 1);
          return false;
        }
        record.markers.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(at + std::size_t{markers} * 4));
        at += std::size_t{markers} * 4;
      }
      windows.push_back(std::move(record));
    }
    return true;
  };
  const bool markers = out.record.version >= kMarkersFromVersion;
  // Soundfile windows come first in the file; the shared position at carries on into the detection
  // windows.
  if (!readWindows(out.record.soundWindows, markers, out.soundWindows, "soundfile") ||
      !readWindows(out.record.detectionWindows, false, out.detectionWindows, "detection")) {
    // Any window failure drops the whole group, including the applied settings and the record
    // reading, and leaves only the start settings; problem already holds readWindows' reason.
    const Settings kept = start;
    out = GroupFile{};
    out.settings = kept;
    return GroupState::Damaged;
  }
  // Bytes left after the last detection window are not checked.
  return GroupState::Loaded;
}

std::vector<std::uint8_t> EncodeGroup(const Settings& settings, const std::vector<WindowRecord>& soundWindows,
                                      const std::vector<WindowRecord>& detectionWindows,
                                      std::string* problem) {
  // The counts come from the vector sizes; an empty result means a text did not fit, with problem
  // set by EncodeSettingsRecord.
  std::vector<std::uint8_t> bytes =
      EncodeSettingsRecord(settings, static_cast<std::uint16_t>(soundWindows.size()),
                           static_cast<std::uint16_t>(detectionWindows.size()), problem);
  if (bytes.empty()) return bytes;
  // Every soundfile window is checked before anything is appended, so a mismatch returns empty
  // rather than a partial file.
  for (std::size_t i = 0; i < soundWindows.size(); ++i) {
    // A reader finds the markers by the count in the record: the two must agree.
    if (MarkerCount(soundWindows[i]) * 4 != soundWindows[i].markers.size()) {
      if (problem) *problem = fmt::format("soundfile window {} counts other markers than it has", i + 1);
      return {};
    }
  }
  for (const WindowRecord& w : soundWindows) {
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    bytes.insert(bytes.end(), w.markers.begin(), w.markers.end());
  }
  // Detection windows are written without markers, as DecodeGroup never reads markers for them.
  for (const WindowRecord& w : detectionWindows)
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
  return bytes;
}

std::vector<int> SoundWindowOpeningOrder(const GroupFile& group) {
  std::vector<int> order;
  // Two passes keep file order within each kind: windows whose flags are 0, source, 0 open as 1,
  // 0, 2. A record not in the current layout reads as flags 0 and opens in the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < group.soundWindows.size(); ++i) {
      const bool source = (group.soundWindows[i].State().flags & kWindowProcessingSource) != 0;
      if (source == (pass == 0)) order.push_back(static_cast<int>(i));
    }
  }
  return order;
}

}  // namespace velt
