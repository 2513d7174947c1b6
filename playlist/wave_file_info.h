// One playlist entry (`CWaveFileInfo`, archive schema 4): a soundfile with its title, playing time,
// size and the pause that follows it on a CD.
//
// seconds is the data chunk's bytes over the format's average bytes per second, never below 1; bytes is
// the file's size on disk; gap is in seconds (0 to 30). Its archive record holds the fields in this
// order: path, title (strings), seconds, bytes, gapFlag (32-bit), gap (64-bit double, present only when
// gapFlag is at least 1). A plain value; no allocation beyond its strings.
#pragma once

#include <cstdint>
#include <string>

#include "core/archive.h"

namespace velt {

class UserInterface;

inline constexpr double kDefaultGap = 2.0;
inline constexpr double kMinGap = 0.0;
inline constexpr double kMaxGap = 30.0;

struct CWaveFileInfo {
  static constexpr ArchiveClass kClass{"CWaveFileInfo", 4};
  // The least an entry takes in an archive: its tag, two empty strings and three integers.
  static constexpr std::size_t kMinArchiveBytes = 2 + 1 + 1 + 3 * 4;

  std::string path;
  std::string title;
  std::int32_t seconds = 1;
  std::int32_t bytes = 0;
  std::int32_t gapFlag = 1;
  double gap = kDefaultGap;

  // Writes the fields (the caller writes the object tag first).
  void Store(ArchiveWriter& archive) const;
  // Reads the fields; a gap that is not a number from 0 to 30 becomes the default.
  void Load(ArchiveReader& archive);

  bool operator==(const CWaveFileInfo&) const = default;
};

// Opens the soundfile and takes its playing time (at least 1 second) and size. File-layer messages go
// to ui when it is given; with nullptr the probe is quiet.
bool MeasureSoundfile(const std::string& path, UserInterface* ui, std::int32_t& seconds, std::int32_t& bytes);

inline bool IsValidGap(double seconds) {
  return seconds >= kMinGap && seconds <= kMaxGap;
}

}  // namespace velt
