// The playlist document (`COrlixDoc`): a working folder and the ordered soundfiles of a playlist, with
// the rules the list keeps and its file (".orx", see orx_file.h).
//
// Entry indexes are 0-based here; the list shows them 1-based. The document owns its entries.
// Messages and the file layer's errors go to the UserInterface given at construction. Opening a
// playlist runs Refresh; saving replaces the file atomically (core/atomic_file.h), so a failed save
// leaves the old playlist whole. Opening takes the playlist's StoreLock ("<playlist>.lock") and the
// document holds it until it goes, so a change made by opening, editing and saving is never lost to
// another process doing the same. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/wave_file_info.h"

namespace velt {

class StoreLock;
class UserInterface;

class COrlixDoc {
 public:
  explicit COrlixDoc(UserInterface& ui);

  // An empty playlist whose directory is the working folder.
  void New();
  // Reads a playlist file and runs Refresh. On failure the message is shown and the document is left
  // as it was.
  bool Open(const std::string& path);
  bool Save(const std::string& path);

  // Opens the soundfile and appends an entry for it (the title defaults to the file's name without its
  // folder); returns the new
  // entry's index, or -1 (with the file layer's message) when it is no soundfile.
  int AddFile(const std::string& path, const std::string& title = {});
  void Remove(int index);
  // Exchanges two entries whole (moving one up or down).
  void Swap(int i, int j);
  void Rename(int index, std::string title);
  // Sets the gap after an entry; a value outside 0..30 is refused with its message and the old one stays.
  bool SetGap(int index, double seconds);
  // The gap as the user types it (a decimal number).
  bool SetGapText(int index, std::string_view text);

  const std::string& Path(int index) const { return Entry(index).path; }
  const std::string& Title(int index) const { return Entry(index).title; }
  std::int32_t Seconds(int index) const { return Entry(index).seconds; }
  int Count() const { return static_cast<int>(entries_.size()); }
  std::int64_t TotalSeconds() const;
  std::int64_t TotalBytes() const;
  const CWaveFileInfo& Entry(int index) const;
  const std::vector<CWaveFileInfo>& Entries() const { return entries_; }
  const std::string& Directory() const { return directory_; }

  // Number, whole title (padded to 12 characters) and playing time as m:ss: " 1. Overture       2:05".
  std::string ListLine(int index) const;

  // Checks every entry's file: one that is gone or no soundfile any more is removed with the message
  // "Cannot find file ..."; the others get their playing time and size anew. Returns the number removed.
  int Refresh();

 private:
  CWaveFileInfo& MutableEntry(int index);

  UserInterface& ui_;
  std::string directory_;
  std::vector<CWaveFileInfo> entries_;
  std::shared_ptr<StoreLock> lock_;  // the opened playlist's, until the document goes
};

// The entry as messages name it before its path: its title, or for a title that is the path itself
// (the default of older playlists) the file's name, so that the path is not said twice.
std::string ShownTitle(const CWaveFileInfo& entry);

// A playing time in whole seconds as the lists show it: m:ss ("0:33", "20:00", "125:07").
std::string PlayingTimeText(std::int64_t seconds);

}  // namespace velt
