// The info file ("INF") of a registered soundfile: its format, dates, where it came from, the tool
// and parameters that made it, the tools applied to ranges of it since, and a chain's steps.
//
// Layout (little-endian, text fields zero-terminated): a 5680-byte record followed by history entries
// of 2050 bytes (tool code int16 + a 2048-byte parameter record). An info file of the first generation
// is 1582 bytes with the soundfile's name where the version text now stands; it is read into the
// present layout (the name moves to the path field, everything after byte 1582 stays zero) and is
// written back in the present layout. Unknown and reserved bytes are kept as read.
// Parameter records are opaque here: tools write and describe them through their ToolDescriptor.
// Reading refuses short, oversized or nonsensical files with a message naming the fault. A record
// allocates only for its texts and history. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "soundtree/tool_code.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

class UserInterface;

// The DeClick record of the earliest generation, shown for tool code 0.
struct OldDeClickRecord {
  static constexpr std::size_t kSize = 36;
  // Channel and material bits.
  static constexpr std::uint16_t kMono = 1, kPseudostereo = 2, kStereo = 4, kStereoLeft = 8,
                                 kStereoRight = 16, kMusic = 32, kMusicAndSpeech = 64;

  std::uint16_t mode = 0;
  float smoothing = 0;
  float postfiltering = 0;
  float threshold = 0;
  std::uint16_t dedurev = 0;  // the run was a retouch
  std::int32_t interventions = 0;
  float ratio = 0;  // processing time / play time
  std::array<std::uint8_t, 12> reserved{};
  bool operator==(const OldDeClickRecord&) const = default;
};

struct HistoryEntry {
  ToolCode code = ToolCode::Unknown;
  ParameterRecord parameters{};
  bool operator==(const HistoryEntry&) const = default;
};

class InfoRecord {
 public:
  static constexpr std::size_t kSize = 5680;
  static constexpr std::size_t kFirstGenerationSize = 1582;
  static constexpr std::size_t kHistoryEntrySize = 2 + kParameterRecordSize;
  static_assert(kHistoryEntrySize == 2050);
  static constexpr std::size_t kMaxLocalTools = 32;
  // A chain longer than this is not a chain a user built: the file is taken as damaged.
  static constexpr std::size_t kMaxHistory = 4096;
  static constexpr const char* kVersionText = "VERSION 2.0";
  static constexpr std::int16_t kRecordVersion = 3;

  // Field widths of the text fields, terminator included.
  static constexpr std::size_t kVersionSize = 144, kSoundCardSize = 32, kRecordingSourceSize = 32,
                               kContentsSize = 128, kSourceFileSize = 144, kCommentsSize = 1024,
                               kPathSize = 256;

  std::string versionText = kVersionText;
  std::int16_t root = 0;    // 1 for the root of a soundtree
  std::int16_t stereo = 0;  // 1 for two channels
  std::int32_t samplingFrequency = 0;
  std::int16_t bitsPerSample = 0;
  std::int32_t length = 0;       // sample frames
  std::int32_t playingTime = 0;  // hours x 1 000 000 + minutes x 10 000 + seconds x 100 + hundredths
  std::string soundCard;
  std::string recordingSource;
  std::string contents;
  std::int32_t recordingDate = 0;  // (year mod 100) x 10 000 + month x 100 + day
  std::int32_t recordingTime = 0;  // coded like playingTime
  std::string sourceFile;          // full path of the parent soundfile
  std::int16_t parentIsRoot = 0;
  std::int32_t processingDate = 0;
  std::int32_t processingTime = 0;
  OldDeClickRecord oldDeClick;
  std::string comments;
  std::int16_t detectionOff = 0;  // the three "off" flags of oldDeClick
  std::int16_t smoothingOff = 0;
  std::int16_t postfilteringOff = 0;
  std::array<std::uint8_t, 2> reserved1582{};
  std::int16_t recordVersion = kRecordVersion;
  std::string path;  // full path of the soundfile this record describes
  ToolCode toolCode = ToolCode::None;
  ParameterRecord parameters{};
  std::vector<ToolCode> localTools;  // at most 32, no repeats
  std::uint8_t reserved3925 = 0;
  // 3 for a soundfile of float samples; 0 for PCM, which every older record says by its zeros.
  std::int16_t sampleFormatTag = 0;
  std::array<std::uint8_t, 1748> reserved3932{};
  std::vector<HistoryEntry> history;
  // Read from a first-generation file (not stored).
  bool firstGeneration = false;

  // The file's bytes: the record and its history entries. Nullopt, with the field's name in *problem,
  // when a text does not fit its field (texts are never cut).
  std::optional<std::vector<std::uint8_t>> Encode(std::string* problem = nullptr) const;
  static std::optional<InfoRecord> Decode(std::span<const std::uint8_t> bytes,
                                          std::string* problem = nullptr);
  bool operator==(const InfoRecord& other) const;

  // Reads the info file at path (the INF file itself); reports a missing, unreadable or damaged file.
  bool Load(const std::string& infoPath, UserInterface& ui);
  // Creates the file anew; "Disk full." when it cannot be written whole.
  bool Save(const std::string& infoPath, UserInterface& ui) const;
  // Format, length and playing time from the soundfile; the recording date and time from the file's
  // date, and for a record that is not a root (set root first) the processing date and time too.
  bool FillFromSoundfile(const std::string& soundfile, UserInterface& ui);
  // The tool that made the file and its parameter record.
  void SetTool(const ToolDescriptor& tool);
  // Adds a tool applied to a range of the file; false when it is listed already or the list is full.
  bool AddLocalTool(ToolCode code);
  // One step of a chain.
  void AddHistory(const ToolDescriptor& tool);
};

// hours x 1 000 000 + minutes x 10 000 + seconds x 100 + hundredths of frames at rate.
std::int32_t PackedPlayingTime(std::int64_t frames, std::int64_t rate);
// (year mod 100) x 10 000 + month x 100 + day.
std::int32_t PackedDate(int year, int month, int day);
// hours x 1 000 000 + minutes x 10 000 + seconds x 100 (+ hundredths).
std::int32_t PackedClock(int hours, int minutes, int seconds, int hundredths = 0);

}  // namespace velt
