// The recently opened soundfiles of the File menu: at most eight absolute paths, the latest first,
// kept in a text file (one path a line) that is replaced atomically after every change.
#pragma once

#include <string>
#include <vector>

namespace velt::desk {

class RecentFiles {
 public:
  static constexpr std::size_t kMaxEntries = 8;

  // storePath: the list's file; "" keeps the list in memory only.
  explicit RecentFiles(std::string storePath);

  // $XDG_CONFIG_HOME/velt/desk-recent-files (else ~/.config/...); "" when neither is set.
  static std::string DefaultStorePath();

  const std::vector<std::string>& Entries() const { return entries_; }
  // Puts the file first (moving it up when it is already listed) and stores the list.
  void Add(const std::string& path);
  void Remove(const std::string& path);

 private:
  void Store() const;

  std::string storePath_;
  std::vector<std::string> entries_;
};

}  // namespace velt::desk
