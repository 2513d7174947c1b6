/*
 * Converts an info record between its fields and the bytes of an info file, and loads, saves and
 * fills it. Encode writes the version text, then the block shared with first-generation files
 * through WriteShared, then the newer fields and the history entries, checking the writer's
 * position against the offset constants. Decode reads the same order back through ReadShared; an
 * input of exactly 1582 bytes selects the first-generation path. Load and Save wrap Decode and
 * Encode with file access and user messages. The Packed functions code times and dates as groups
 * of decimal digits.
 */
#include "soundtree/info_record.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <limits>
#include <tuple>

#include "core/byte_io.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/texts.h"

namespace velt {

namespace {

// Field offsets of the record, as they stand in the file.
constexpr std::size_t kRootOffset = 144;
constexpr std::size_t kSoundCardOffset = 162;
constexpr std::size_t kSourceFileOffset = 362;
constexpr std::size_t kOldDeClickOffset = 516;
constexpr std::size_t kCommentsOffset = 552;
constexpr std::size_t kOffFlagsOffset = 1576;
constexpr std::size_t kReservedOffset = 1582;
constexpr std::size_t kPathOffset = 1586;
constexpr std::size_t kToolCodeOffset = 1842;
constexpr std::size_t kLocalCountOffset = 3892;
constexpr std::size_t kLocalCodesPadOffset = 3925;
constexpr std::size_t kHistoryCountOffset = 3926;
constexpr std::size_t kReservedTailOffset = 3930;
// The 18 bytes are root and stereo (2 each), samplingFrequency (4), bitsPerSample (2), length and
// playingTime (4 each). The 8 in the next assert are recordingDate and recordingTime.
static_assert(kSoundCardOffset == kRootOffset + 18);
static_assert(kSourceFileOffset == kSoundCardOffset + InfoRecord::kSoundCardSize +
                                       InfoRecord::kRecordingSourceSize + InfoRecord::kContentsSize + 8);
// The 10 bytes are parentIsRoot (2) and processingDate and processingTime (4 each): 362 + 144 + 10
// = 516.
static_assert(kOldDeClickOffset == kSourceFileOffset + InfoRecord::kSourceFileSize + 10);
// WriteShared puts 36 bytes here: mode 2, three floats 12, dedurev 2, interventions 4, ratio 4,
// reserved 12.
static_assert(kCommentsOffset == kOldDeClickOffset + OldDeClickRecord::kSize);
static_assert(kOffFlagsOffset == kCommentsOffset + InfoRecord::kCommentsSize);
// The 6 bytes are the three int16 "off" flags; the next 4 are reserved1582 and recordVersion.
static_assert(kReservedOffset == kOffFlagsOffset + 6);
static_assert(kPathOffset == kReservedOffset + 4);
static_assert(kHistoryCountOffset == kLocalCodesPadOffset + 1);
static_assert(kToolCodeOffset == kPathOffset + InfoRecord::kPathSize);
// 1842 + 2 + 2048 = 3892: the int16 tool code, then the parameter record.
static_assert(kLocalCountOffset == kToolCodeOffset + 2 + kParameterRecordSize);
static_assert(kLocalCodesPadOffset == kLocalCountOffset + 1 + InfoRecord::kMaxLocalTools);
// The 1750 tail bytes are the history count (4), sampleFormatTag (2) and reserved3932 (1748): 3926
// + 4 + 2 + 1748 = 5680.
static_assert(InfoRecord::kSize == kReservedTailOffset + 1750);
// A first-generation file stops right after the three off flags, where reserved1582 begins.
static_assert(InfoRecord::kFirstGenerationSize == kReservedOffset);

// Decode applies this to root, stereo and parentIsRoot; any value other than 0 or 1 rejects the
// file.
bool IsFlag(std::int16_t value) {
  return value == 0 || value == 1;
}

// The fields from offset 144 to 1582, which both generations share.
void WriteShared(ByteWriter& w, const InfoRecord& r) {
  w.i16(r.root);
  w.i16(r.stereo);
  w.i32(r.samplingFrequency);
  w.i16(r.bitsPerSample);
  w.i32(r.length);
  w.i32(r.playingTime);
  w.text(r.soundCard, InfoRecord::kSoundCardSize);
  w.text(r.recordingSource, InfoRecord::kRecordingSourceSize);
  w.text(r.contents, InfoRecord::kContentsSize);
  w.i32(r.recordingDate);
  w.i32(r.recordingTime);
  w.text(r.sourceFile, InfoRecord::kSourceFileSize);
  w.i16(r.parentIsRoot);
  w.i32(r.processingDate);
  w.i32(r.processingTime);
  const OldDeClickRecord& d = r.oldDeClick;
  w.u16(d.mode);
  w.f32(d.smoothing);
  w.f32(d.postfiltering);
  w.f32(d.threshold);
  w.u16(d.dedurev);
  w.i32(d.interventions);
  w.f32(d.ratio);
  w.bytes(d.reserved.data(), d.reserved.size());
  w.text(r.comments, InfoRecord::kCommentsSize);
  w.i16(r.detectionOff);
  w.i16(r.smoothingOff);
  w.i16(r.postfilteringOff);
}

// Reads the shared fields; the name of the first text field without a terminator goes to *unended.
void ReadShared(ByteReader& rd, InfoRecord& r, std::string* unended) {
  // Every field is read whatever its terminator, so the reader's position stays right. Only the
  // first unterminated field's name is kept; Decode reports it after all other reads.
  const auto text = [&](std::size_t width, const char* name) {
    bool terminated = false;
    std::string value = rd.text(width, &terminated);
    if (!terminated && unended->empty()) *unended = name;
    return value;
  };
  r.root = rd.i16();
  r.stereo = rd.i16();
  r.samplingFrequency = rd.i32();
  r.bitsPerSample = rd.i16();
  r.length = rd.i32();
  r.playingTime = rd.i32();
  r.soundCard = text(InfoRecord::kSoundCardSize, "sound card");
  r.recordingSource = text(InfoRecord::kRecordingSourceSize, "recording source");
  r.contents = text(InfoRecord::kContentsSize, "contents");
  r.recordingDate = rd.i32();
  r.recordingTime = rd.i32();
  r.sourceFile = text(InfoRecord::kSourceFileSize, "source file");
  r.parentIsRoot = rd.i16();
  r.processingDate = rd.i32();
  r.processingTime = rd.i32();
  OldDeClickRecord& d = r.oldDeClick;
  d.mode = rd.u16();
  d.smoothing = rd.f32();
  d.postfiltering = rd.f32();
  d.threshold = rd.f32();
  d.dedurev = rd.u16();
  d.interventions = rd.i32();
  d.ratio = rd.f32();
  rd.bytes(d.reserved.data(), d.reserved.size());
  r.comments = text(InfoRecord::kCommentsSize, "comments");
  r.detectionOff = rd.i16();
  r.smoothingOff = rd.i16();
  r.postfilteringOff = rd.i16();
}

// Ties references to every stored field. firstGeneration is left out, so equality ignores it.
auto Fields(const InfoRecord& r) {
  return std::tie(r.versionText, r.root, r.stereo, r.samplingFrequency, r.bitsPerSample, r.length,
                  r.playingTime, r.soundCard, r.recordingSource, r.contents, r.recordingDate, r.recordingTime,
                  r.sourceFile, r.parentIsRoot, r.processingDate, r.processingTime, r.oldDeClick, r.comments,
                  r.detectionOff, r.smoothingOff, r.postfilteringOff, r.reserved1582, r.recordVersion, r.path,
                  r.toolCode, r.parameters, r.localTools, r.reserved3925, r.sampleFormatTag, r.reserved3932,
                  r.history);
}

}  // namespace

// Compares the tuples element by element; oldDeClick and each history entry use their defaulted
// ==.
bool InfoRecord::operator==(const InfoRecord& other) const {
  return Fields(*this) == Fields(other);
}

std::optional<std::vector<std::uint8_t>> InfoRecord::Encode(std::string* problem) const {
  const auto fail = [problem](const char* field) -> std::optional<std::vector<std::uint8_t>> {
    if (problem) *problem = fmt::format("the {} does not fit its field", field);
    return std::nullopt;
  };
  const struct {
    const std::string& value;
    std::size_t width;
    const char* name;
  } texts[] = {{versionText, kVersionSize, "version text"},
               {soundCard, kSoundCardSize, "sound card"},
               {recordingSource, kRecordingSourceSize, "recording source"},
               {contents, kContentsSize, "contents"},
               {sourceFile, kSourceFileSize, "source file"},
               {comments, kCommentsSize, "comments"},
               {path, kPathSize, "path"}};
  for (const auto& t : texts) {
    // The terminator must fit too: a 255-character path fits the 256-byte field, and a
    // 256-character one fails.
    if (t.value.size() + 1 > t.width) return fail(t.name);
  }
  if (localTools.size() > kMaxLocalTools) return fail("local-processing list");

  // The buffer starts zeroed and sized for the record and its history: two entries make 5680 + 2 ×
  // 2050 = 9780 bytes. Text padding and unused local-tool slots therefore stay zero.
  std::vector<std::uint8_t> bytes(kSize + history.size() * kHistoryEntrySize, 0);
  ByteWriter w(bytes);
  // The writer's place is checked against the layout wherever a group of fields ends.
  bool inPlace = true;
  // Latches false at the first checkpoint where the writer is not at the expected offset.
  const auto at = [&w, &inPlace](std::size_t offset) { inPlace = inPlace && w.offset() == offset; };
  w.text(versionText, kVersionSize);
  at(kRootOffset);
  WriteShared(w, *this);
  at(kReservedOffset);
  w.bytes(reserved1582.data(), reserved1582.size());
  w.i16(recordVersion);
  w.text(path, kPathSize);
  at(kToolCodeOffset);
  w.i16(static_cast<std::int16_t>(toolCode));
  w.bytes(parameters.data(), parameters.size());
  w.u8(static_cast<std::uint8_t>(localTools.size()));
  // All 32 slots are written whatever the list's length; slots past it are zero.
  for (std::size_t i = 0; i < kMaxLocalTools; ++i) {
    w.u8(i < localTools.size() ? static_cast<std::uint8_t>(localTools[i]) : 0);
  }
  w.u8(reserved3925);
  at(kHistoryCountOffset);
  w.i32(static_cast<std::int32_t>(history.size()));
  w.i16(sampleFormatTag);
  w.bytes(reserved3932.data(), reserved3932.size());
  for (const HistoryEntry& entry : history) {
    w.i16(static_cast<std::int16_t>(entry.code));
    w.bytes(entry.parameters.data(), entry.parameters.size());
  }
  // Fails when a write ran past the buffer, a checkpoint was missed, or the buffer was not filled
  // exactly.
  if (!w.ok() || !inPlace || w.offset() != bytes.size()) return fail("record");
  return bytes;
}

std::optional<InfoRecord> InfoRecord::Decode(std::span<const std::uint8_t> bytes, std::string* problem) {
  const auto fail = [problem](std::string why) -> std::optional<InfoRecord> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  InfoRecord r;
  std::string unended;
  ByteReader rd(bytes);

  // Only an exact size of 1582 selects the first generation; any other size must hold at least a
  // full record.
  if (bytes.size() == kFirstGenerationSize) {
    // The first generation kept the soundfile's name where the version text now stands.
    bool terminated = false;
    r.path = rd.text(kVersionSize, &terminated);
    if (!terminated) unended = "soundfile's name";
    ReadShared(rd, r, &unended);
    // The other newer fields keep their defaults; the version text stays kVersionText.
    r.recordVersion = 0;
    r.firstGeneration = true;
  } else {
    if (bytes.size() < kSize)
      return fail(fmt::format("it holds {} bytes, fewer than the {} of a record", bytes.size(), kSize));
    bool terminated = false;
    r.versionText = rd.text(kVersionSize, &terminated);
    if (!terminated || r.versionText.rfind("VERSION ", 0) != 0)
      return fail("it does not begin with a version text");
    ReadShared(rd, r, &unended);
    rd.bytes(r.reserved1582.data(), r.reserved1582.size());
    r.recordVersion = rd.i16();
    r.path = rd.text(kPathSize, &terminated);
    if (!terminated && unended.empty()) unended = "path";
    const std::int16_t code = rd.i16();
    // Zero is allowed here and stands for the old DeClick record; only negative codes are refused.
    if (code < 0) return fail(fmt::format("its tool code is {}", code));
    r.toolCode = static_cast<ToolCode>(code);
    rd.bytes(r.parameters.data(), r.parameters.size());
    const std::uint8_t localCount = rd.u8();
    if (localCount > kMaxLocalTools)
      return fail(fmt::format("it lists {} local-processing tools", localCount));
    // All 32 slots are read so that the reader reaches offset 3925. Slots past localCount are
    // skipped unchecked. Listed codes must be nonzero and must not repeat, as AddLocalTool also
    // requires.
    for (std::size_t i = 0; i < kMaxLocalTools; ++i) {
      const std::uint8_t local = rd.u8();
      if (i >= localCount) continue;
      const auto localCode = static_cast<ToolCode>(local);
      if (local == 0 ||
          std::find(r.localTools.begin(), r.localTools.end(), localCode) != r.localTools.end()) {
        return fail(fmt::format("its local-processing list holds the code {} wrongly", local));
      }
      r.localTools.push_back(localCode);
    }
    r.reserved3925 = rd.u8();
    const std::int32_t count = rd.i32();
    r.sampleFormatTag = rd.i16();
    rd.bytes(r.reserved3932.data(), r.reserved3932.size());
    // Allows 0 to 4096 entries.
    if (count < 0 || static_cast<std::size_t>(count) > kMaxHistory) {
      return fail(fmt::format("it counts {} history entries", count));
    }
    const std::size_t expected = kSize + static_cast<std::size_t>(count) * kHistoryEntrySize;
    // The size must match exactly: 3 entries need 5680 + 3 × 2050 = 11830 bytes. Extra or missing
    // bytes both fail.
    if (bytes.size() != expected) {
      return fail(
          fmt::format("it holds {} bytes where {} history entries make {}", bytes.size(), count, expected));
    }
    for (std::int32_t i = 0; i < count; ++i) {
      HistoryEntry entry;
      const std::int16_t entryCode = rd.i16();
      // History codes must be positive, which is stricter than the main tool code.
      if (entryCode <= 0) return fail(fmt::format("history entry {} has the tool code {}", i + 1, entryCode));
      entry.code = static_cast<ToolCode>(entryCode);
      rd.bytes(entry.parameters.data(), entry.parameters.size());
      r.history.push_back(entry);
    }
  }
  // Detects reads past the end. Failure checks come in this order: short data, an unterminated
  // text, then bad flags. The first one found supplies the message.
  if (!rd.ok()) return fail("it ends early");
  if (!unended.empty()) return fail(fmt::format("its {} has no end", unended));
  if (!IsFlag(r.root) || !IsFlag(r.stereo) || !IsFlag(r.parentIsRoot)) {
    return fail(fmt::format("its flags root {}, stereo {} and parent-is-root {} are not 0 or 1", r.root,
                            r.stereo, r.parentIsRoot));
  }
  return r;
}

// The size limit is the largest valid file: 5680 + 4096 × 2050 bytes. Only the too-long case gets
// a message here. *this changes only after a successful decode.
bool InfoRecord::Load(const std::string& infoPath, UserInterface& ui) {
  bool tooLong = false;
  const auto bytes = ReadRecordFile(infoPath, kSize + kMaxHistory * kHistoryEntrySize, ui, &tooLong);
  if (!bytes) {
    if (tooLong) ui.Error(fmt::sprintf(text::kDamagedInfo, infoPath, "it is larger than any info file"));
    return false;
  }
  std::string problem;
  auto record = Decode(*bytes, &problem);
  if (!record) {
    ui.Error(fmt::sprintf(text::kDamagedInfo, infoPath, problem));
    return false;
  }
  *this = std::move(*record);
  return true;
}

// The >= test matches Encode's size + 1 > width test. Encode failures for path or sourceFile get
// the path-too-long message, naming path first when both are too long. Other failures get the
// cannot-write message.
bool InfoRecord::Save(const std::string& infoPath, UserInterface& ui) const {
  std::string problem;
  const auto bytes = Encode(&problem);
  if (!bytes) {
    if (path.size() >= kPathSize || sourceFile.size() >= kSourceFileSize) {
      ui.Error(fmt::sprintf(text::kPathTooLong, path.size() >= kPathSize ? path : sourceFile));
    } else {
      ui.Error(fmt::sprintf(text::kCannotWriteInfo, infoPath, problem));
    }
    return false;
  }
  return WriteRecordFile(infoPath, *bytes, ui);
}

// Format fields are set before the file date is read. When the date is missing, the method returns
// false with those fields already changed.
bool InfoRecord::FillFromSoundfile(const std::string& soundfile, UserInterface& ui) {
  WaveFile file(&ui);
  if (!file.Open(soundfile, kOpenRead)) return false;
  const WaveHeader& header = file.Header();
  // A negative length from the file counts as 0 frames. Frames beyond the int32 range are clamped
  // in length.
  const std::int64_t frames = std::max<std::int64_t>(file.GetLength(), 0);
  stereo = header.channels == 2 ? 1 : 0;
  samplingFrequency = header.samplesPerSec;
  bitsPerSample = header.bitsPerSample;
  // Only a float format tag is kept; any other tag is stored as 0, meaning PCM.
  sampleFormatTag = header.formatTag == WaveHeader::kFormatFloat ? WaveHeader::kFormatFloat : 0;
  length =
      static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
  playingTime = PackedPlayingTime(frames, header.samplesPerSec);
  const auto date = file.FileDate();
  if (!date) return false;
  recordingDate = PackedDate(date->year, date->month, date->day);
  recordingTime = PackedClock(date->hour, date->minute, date->second);
  // root must be set before the call: only a non-root record copies the recording date and time
  // into the processing fields.
  if (!root) {
    processingDate = recordingDate;
    processingTime = recordingTime;
  }
  path = FullPath(soundfile);
  return true;
}

// Zeroes the record first, so bytes the new tool does not write never keep the previous tool's
// values.
void InfoRecord::SetTool(const ToolDescriptor& tool) {
  toolCode = tool.Code();
  parameters.fill(0);
  tool.WriteRecord(parameters);
}

// These are the same limits Decode enforces: at most 32 entries and no repeats.
bool InfoRecord::AddLocalTool(ToolCode code) {
  if (localTools.size() >= kMaxLocalTools) return false;
  if (std::find(localTools.begin(), localTools.end(), code) != localTools.end()) return false;
  localTools.push_back(code);
  return true;
}

// The entry's parameters start zeroed, so unwritten bytes are 0. No limit on the history length is
// checked here.
void InfoRecord::AddHistory(const ToolDescriptor& tool) {
  HistoryEntry entry;
  entry.code = tool.Code();
  tool.WriteRecord(entry.parameters);
  history.push_back(entry);
}

// Truncates to hundredths. For example, 3 h 2 min 5.5 s is 1092550 hundredths: hours 3,
// 1092550/6000 % 60 = 2 minutes, 10925 % 60 = 5 seconds and 50 hundredths, packed as 3020550. Very
// long times clamp to the int32 maximum.
std::int32_t PackedPlayingTime(std::int64_t frames, std::int64_t rate) {
  if (frames <= 0 || rate <= 0) return 0;
  const std::int64_t hundredths = frames * 100 / rate;
  const std::int64_t hours = hundredths / 360000;
  const std::int64_t packed =
      hours * 1000000 + hundredths / 6000 % 60 * 10000 + hundredths / 100 % 60 * 100 + hundredths % 100;
  return static_cast<std::int32_t>(std::min<std::int64_t>(packed, std::numeric_limits<std::int32_t>::max()));
}

// Only the year's last two digits survive. The month and day take two decimal digits each.
std::int32_t PackedDate(int year, int month, int day) {
  return (year % 100) * 10000 + month * 100 + day;
}

// Uses the same layout as playingTime. FillFromSoundfile passes no hundredths, so its clocks end
// in 00.
std::int32_t PackedClock(int hours, int minutes, int seconds, int hundredths) {
  return hours * 1000000 + minutes * 10000 + seconds * 100 + hundredths;
}

}  // namespace velt
