#include "soundtree/member_names.h"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "core/companion_file.h"
#include "soundtree/texts.h"

namespace velt {

namespace {

// The byte length of the UTF-8 character at s[i]; a byte that does not start a well-formed sequence
// counts as one character of its own.
std::size_t CharacterBytes(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (i + length > s.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = CharacterBytes(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// The first six characters of a name, from the first "." on turned to "_", padded with "_".
std::string SixCharacters(const std::string& name) {
  std::vector<std::string> chars = Characters(name);
  if (chars.size() > kTreeNameLength) chars.resize(kTreeNameLength);
  std::string out;
  bool dotSeen = false;
  for (const std::string& c : chars) {
    dotSeen = dotSeen || c == ".";
    out += dotSeen ? "_" : c;
  }
  for (std::size_t i = chars.size(); i < kTreeNameLength; ++i)
    out += "_";
  return out;
}

bool IsDigit(const std::string& c) {
  return c.size() == 1 && std::isdigit(static_cast<unsigned char>(c[0]));
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  return full.lexically_normal().string();
}

std::string TreeName(const std::string& path) {
  return SixCharacters(FileNameOf(path));
}

std::string MemberPath(const std::string& folder, const std::string& treeName, int node) {
  return fmt::format("{}{}{}{}.WAV", folder, treeName, node / 10 % 10, node % 10);
}

int NodeNumber(const std::string& path) {
  const std::vector<std::string> chars = Characters(FileNameOf(WithoutExtension(path)));
  if (chars.size() != 8 || !IsDigit(chars[6]) || !IsDigit(chars[7])) return -1;
  return (chars[6][0] - '0') * 10 + (chars[7][0] - '0');
}

std::string SoundtreeFilePath(const std::string& path) {
  // CompanionFile replaces the extension of a path; ".WAV" makes a new soundtree file ".SFM" whatever
  // the case of the file it was asked for.
  return CompanionFile(FolderOf(path) + TreeName(path) + ".WAV", "SFM");
}

bool SameTree(const std::string& a, const std::string& b) {
  return TreeName(a) == TreeName(b) && FolderOf(FullPath(a)) == FolderOf(FullPath(b));
}

std::string NextResultName(const std::string& source) {
  const std::string folder = FolderOf(source);
  const std::string name = FileNameOf(source);
  const std::string fallback = folder + "RESULT.WAV";
  if (name.size() < 6 || !SameIgnoringCase(name.substr(0, 6), kReservedTreeName)) return fallback;
  // What follows "RESULT": nothing or the extension (number 0), or a number without a leading zero.
  const std::string rest =
      WithoutExtension(name).substr(std::min<std::size_t>(6, WithoutExtension(name).size()));
  long number = 0;
  if (!rest.empty()) {
    if (rest.size() > 9 || rest[0] < '1' || rest[0] > '9') return fallback;
    for (char c : rest) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return fallback;
      number = number * 10 + (c - '0');
    }
  }
  return fmt::format("{}RESULT{}.WAV", folder, number + 1);
}

std::optional<std::string> AcceptTreeName(const std::string& entered, std::string* refusal) {
  const auto refuse = [refusal](const char* message) -> std::optional<std::string> {
    if (refusal) *refusal = message;
    return std::nullopt;
  };
  if (Characters(entered).size() > kTreeNameLength) return refuse(text::kNameTooLong);
  if (SameIgnoringCase(entered, kReservedTreeName)) return refuse(text::kNameNotAllowed);
  // A '/' would put the members in another folder; a NUL would cut every path short.
  if (entered.find('/') != std::string::npos || entered.find('\0') != std::string::npos) {
    return refuse(text::kNameNotAllowed);
  }
  return SixCharacters(entered);
}

}  // namespace velt
