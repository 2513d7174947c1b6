/*
 * Keeps the recent-files list in memory and rewrites its whole file after each Add or Remove. The
 * constructor reads the file back, so the file's line order is the list's order, latest first.
 */
#include "desk/recent_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/atomic_file.h"
#include "core/user_interface.h"

namespace velt::desk {

RecentFiles::RecentFiles(std::string storePath) : storePath_(std::move(storePath)) {
  if (storePath_.empty()) return;
  std::ifstream in(storePath_);
  std::string line;
  // Blank and repeated lines are skipped, and reading stops at kMaxEntries, so a hand-edited file
  // still yields a valid list.
  while (std::getline(in, line) && entries_.size() < kMaxEntries) {
    if (!line.empty() && std::find(entries_.begin(), entries_.end(), line) == entries_.end()) {
      entries_.push_back(line);
    }
  }
}

std::string RecentFiles::DefaultStorePath() {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  ::mkdir(base.c_str(), 0700);
  ::mkdir((base + "/velt").c_str(), 0700);
  return base + "/velt/desk-recent-files";
}

void RecentFiles::Add(const std::string& path) {
  // A newline would split the path into two entries on reading back.
  if (path.find('\n') != std::string::npos) return;  // one path a line
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  entries_.insert(entries_.begin(), path);
  // The oldest entry drops off the end.
  if (entries_.size() > kMaxEntries) entries_.resize(kMaxEntries);
  Store();
}

void RecentFiles::Remove(const std::string& path) {
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  Store();
}

void RecentFiles::Store() const {
  if (storePath_.empty()) return;
  std::string text;
  for (const std::string& e : entries_)
    text += e + "\n";
  // A list that cannot be kept costs the user nothing but the list: no message.
  SilentUserInterface quiet;
  ReplaceFile(storePath_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), quiet);
}

}  // namespace velt::desk
