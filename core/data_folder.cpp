/*
 * Resolves the program's data folder from VELT_DATA_DIR, then XDG_DATA_HOME plus "/velt", then
 * HOME plus "/.local/share/velt". It creates each missing level of that folder and builds data
 * file paths from the base name and an extension.
 */
#include "core/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace velt {

namespace {

bool MakeFolders(const std::string& path) {
  // Each prefix ending before a slash is made in turn, with EEXIST passed over; "/a/b" makes "/a"
  // then "/a/b". Starting at 1 avoids an empty name for a leading slash.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string prefix = path.substr(0, at);
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  return (value && *value) ? std::string(value) : std::string();
}

}  // namespace

std::string ProgramDataFolder() {
  std::string folder = Env("VELT_DATA_DIR");
  if (folder.empty()) {
    const std::string xdg = Env("XDG_DATA_HOME");
    if (!xdg.empty()) {
      folder = xdg + "/velt";
    } else {
      const std::string home = Env("HOME");
      if (home.empty()) return {};
      folder = home + "/.local/share/velt";
    }
  }
  // Trailing slashes are dropped, but a lone "/" is kept.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return MakeFolders(folder) ? folder : std::string();
}

std::string ProgramDataFile(const std::string& extension) {
  const std::string folder = ProgramDataFolder();
  if (folder.empty()) return {};
  return folder + "/" + kProgramDataBaseName + "." + extension;
}

}  // namespace velt
