// Turns playlist entries that are not in CD format (44100 Hz, 16-bit stereo) into CD-format copies,
// so that any soundfile of a playlist can go on a disc, and keeps those copies so that a long side is
// converted once, not again for every check, cue sheet, TOC, image and burn.
//
// Another rate goes through the toolbox's sample-rate converter ("Very good" quality by default);
// a 44100 Hz file that is mono or 8-bit is widened to 16-bit stereo sample for sample.
//
// The copies live in a cache folder ($XDG_CACHE_HOME/velt/orlix, else ~/.cache/velt/orlix), mode
// 0700, one file per source, named "<path key>-<version key>.wav": the path key from the source's
// full path, the version key from its size, its modification time and the conversion's quality. A
// changed source therefore misses and its older copy is removed after the new one is made. A copy is
// written under a name of its own that is created exclusively (O_EXCL | O_NOFOLLOW, 0600) and renamed
// into place only when complete, so a killed run never leaves half a copy under a real name, and a
// name planted in the folder (a symbolic link) is replaced, never written through.
// What a killed run leaves under its own name is removed by a later run once it is a day old.
//
// A cache folder that is not a private folder of this user (another owner, a symbolic link, or one
// that cannot be made) is not used: the copies then go to a private temporary folder and are removed
// when the conversion object goes, so every run converts again (said once, as a warning).
// Not thread-safe; two processes may share the cache (each copy is complete or absent).
#pragma once

#include <optional>
#include <string>

#include "playlist/cd_preparation.h"

namespace velt {

class UserInterface;

// The cache folder from the environment: $XDG_CACHE_HOME/velt/orlix when that is an absolute path,
// else $HOME/.cache/velt/orlix; empty when neither is set.
std::string DefaultCdCacheFolder();

class CdFormatConversion final : public CdFormatConverter {
 public:
  // folder: the cache folder (DefaultCdCacheFolder() for the program's own).
  CdFormatConversion(UserInterface& ui, std::string folder, int quality = 8);
  ~CdFormatConversion() override;
  CdFormatConversion(const CdFormatConversion&) = delete;
  CdFormatConversion& operator=(const CdFormatConversion&) = delete;

  std::optional<std::string> Convert(const CWaveFileInfo& entry, int number, int count,
                                     cd::StageProgress& stages) override;

  // Whether copies outlive this object (the cache folder is usable).
  bool Keeps() const { return keeps_; }
  const std::string& Folder() const { return folder_; }
  // The cache entry's name for this source as it is now; nullopt when the source cannot be examined.
  std::optional<std::string> EntryPath(const std::string& source) const;

 private:
  bool UseFolder();

  UserInterface& ui_;
  std::string folder_;
  int quality_;
  bool ready_ = false;
  bool keeps_ = false;
  std::string privateFolder_;  // the fallback, removed at the end
};

}  // namespace velt
