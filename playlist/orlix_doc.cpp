#include "playlist/orlix_doc.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/archive.h"
#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/store_lock.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "playlist/orx_file.h"
#include "playlist/playlist_texts.h"

namespace velt {

namespace {

// Titles are shown whole; shorter ones are padded so that the times of a list of short titles line up.
constexpr std::size_t kListTitleWidth = 12;

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += !IsContinuation(c);
  return n;
}

std::string WorkingFolder() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal().string();
}

}  // namespace

std::string ShownTitle(const CWaveFileInfo& entry) {
  if (entry.title != entry.path) return entry.title;
  return std::filesystem::path(entry.path).filename().string();
}

std::string PlayingTimeText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

COrlixDoc::COrlixDoc(UserInterface& ui) : ui_(ui) {
  New();
}

void COrlixDoc::New() {
  directory_ = WorkingFolder();
  entries_.clear();
}

const CWaveFileInfo& COrlixDoc::Entry(int index) const {
  assert(index >= 0 && index < Count() && "a playlist entry index out of range");
  return entries_[static_cast<std::size_t>(index)];
}

CWaveFileInfo& COrlixDoc::MutableEntry(int index) {
  assert(index >= 0 && index < Count() && "a playlist entry index out of range");
  return entries_[static_cast<std::size_t>(index)];
}

bool COrlixDoc::Open(const std::string& path) {
  // Held until the document goes: whatever is done to the list is saved before another process may
  // read it, so no entry added meanwhile is lost.
  auto lock = std::make_shared<StoreLock>();
  if (!lock->Take(path, ui_)) return false;
  BufferedFile file(&ui_);
  if (!file.Open(path, kOpenRead)) return false;
  ArchiveReader reader(file);
  OrxPlaylist playlist;
  if (!DecodeOrx(reader, playlist)) {
    // A read error was reported by the file layer already.
    if (reader.error() != ArchiveError::ReadFailed) {
      ui_.Error(fmt::sprintf(text::kPlaylistUnreadable, path, reader.ErrorText()));
    }
    return false;
  }
  file.Close();
  directory_ = std::move(playlist.directory);
  entries_ = std::move(playlist.entries);
  lock_ = std::move(lock);
  Refresh();
  return true;
}

bool COrlixDoc::Save(const std::string& path) {
  const std::vector<std::uint8_t> bytes = EncodeOrx(OrxPlaylist{directory_, entries_});
  // A playlist saved without being opened (a new one, a save under another name) is locked for the
  // write alone; one that was opened here is locked already.
  StoreLock lock;
  if (!lock.Take(path, ui_)) return false;
  // The new playlist is written beside the old one and takes its place only when it is complete; the
  // message names the playlist and the reason.
  return ReplaceFile(path, bytes, ui_);
}

int COrlixDoc::AddFile(const std::string& path, const std::string& title) {
  CWaveFileInfo entry;
  entry.path = FullPath(path);
  if (!MeasureSoundfile(entry.path, &ui_, entry.seconds, entry.bytes)) return -1;
  // The name says what the entry is; the folder, shown beside it in the list, would only push it out.
  entry.title = title.empty() ? std::filesystem::path(entry.path).filename().string() : title;
  entry.gapFlag = 1;
  entry.gap = kDefaultGap;
  entries_.push_back(std::move(entry));
  return Count() - 1;
}

void COrlixDoc::Remove(int index) {
  MutableEntry(index);  // checks the index
  entries_.erase(entries_.begin() + index);
}

void COrlixDoc::Swap(int i, int j) {
  std::swap(MutableEntry(i), MutableEntry(j));
}

void COrlixDoc::Rename(int index, std::string title) {
  MutableEntry(index).title = std::move(title);
}

bool COrlixDoc::SetGap(int index, double seconds) {
  if (!IsValidGap(seconds)) {
    ui_.Error(text::kGapRange);
    return false;
  }
  MutableEntry(index).gap = seconds;
  return true;
}

bool COrlixDoc::SetGapText(int index, std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  const bool number = !copy.empty() && end == copy.c_str() + copy.size() && errno == 0;
  return SetGap(index, number ? value : std::nan(""));
}

std::int64_t COrlixDoc::TotalSeconds() const {
  std::int64_t total = 0;
  for (const CWaveFileInfo& e : entries_)
    total += e.seconds;
  return total;
}

std::int64_t COrlixDoc::TotalBytes() const {
  std::int64_t total = 0;
  for (const CWaveFileInfo& e : entries_)
    total += e.bytes;
  return total;
}

std::string COrlixDoc::ListLine(int index) const {
  const CWaveFileInfo& e = Entry(index);
  const std::size_t width = Characters(e.title);
  const std::string pad(width < kListTitleWidth ? kListTitleWidth - width : 0, ' ');
  return fmt::format("{:2}. {}{}  {:>6}", index + 1, e.title, pad, PlayingTimeText(e.seconds));
}

int COrlixDoc::Refresh() {
  int removed = 0;
  for (int i = 0; i < Count();) {
    CWaveFileInfo& e = MutableEntry(i);
    if (MeasureSoundfile(e.path, nullptr, e.seconds, e.bytes)) {
      ++i;
      continue;
    }
    ui_.Warning(fmt::sprintf(text::kCannotFindFile, ShownTitle(e), e.path));
    Remove(i);
    ++removed;
  }
  return removed;
}

}  // namespace velt
