/*
 * Derives the path of a file that accompanies a soundfile by swapping its extension. The
 * soundfile's folder is scanned for an entry named stem plus the new extension. An exact name ends
 * the scan; a name whose extension differs only in ASCII case is kept as a fallback. If the folder
 * cannot be opened or nothing matches, the extension is upper-cased unless the soundfile's own
 * extension holds a lower-case letter. The extension helpers all go through ExtensionDot.
 */
#include "core/companion_file.h"

#include <dirent.h>

#include <cctype>

namespace velt {

namespace {

std::size_t ExtensionDot(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "dir.x/take" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

bool HasLowerCase(const std::string& s) {
  for (char c : s) {
    if (std::islower(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

std::string InCase(const std::string& extension, bool lower) {
  std::string out;
  for (char c : extension) {
    out.push_back(static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c))
                                          : std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string Extension(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string WithoutExtension(const std::string& path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string CompanionFile(const std::string& path, const std::string& extension) {
  const std::string base = WithoutExtension(path);
  const std::size_t slash = base.find_last_of('/');
  // Without a slash the folder is "."; a slash at index 0 keeps "/" as the folder, so "/take"
  // looks in "/".
  const std::string folder =
      slash == std::string::npos ? std::string(".") : base.substr(0, slash == 0 ? 1 : slash);
  const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
  const std::string wanted = stem + "." + extension;

  if (DIR* dir = ::opendir(folder.c_str())) {
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The exact name wins over a name that differs only in case.
      if (name == wanted) {
        found = name;
        break;
      }
      // The stem must match exactly in case, and only the extension may differ: "take.wav" finds
      // "take.DET" but not "TAKE.det".
      if (found.empty() && name.size() == wanted.size() && name.compare(0, stem.size(), stem) == 0 &&
          SameIgnoringCase(name, wanted)) {
        found = name;
      }
    }
    ::closedir(dir);
    // Cutting the stem off base leaves the folder prefix with its slash (empty without one), so
    // the path keeps the form it was given in, e.g. "dir/" + "take.DET".
    if (!found.empty()) return base.substr(0, base.size() - stem.size()) + found;
  }
  const std::string own = Extension(path);
  // "TAKE.WAV" gives "TAKE.DET"; "take.Wav" has a lower-case letter and gives "take.det"; no
  // extension gives upper case.
  const bool lower = own.empty() ? false : HasLowerCase(own);
  return base + "." + InCase(extension, lower);
}

}  // namespace velt
