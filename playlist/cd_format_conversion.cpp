#include "playlist/cd_format_conversion.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cdwriter/cdwriter_texts.h"
#include "core/progress.h"
#include "core/run_status.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "playlist/wave_file_info.h"
#include "toolbox/format_conversions.h"

namespace velt {

namespace {

constexpr const char* kCacheNotPrivate =
    "The folder %s is not a private folder of yours, so converted copies are not kept there: every "
    "run converts them again.";
constexpr const char* kCannotMakeCopy = "A CD-format copy of %s cannot be written in %s: %s.";

// Changes when the way copies are made changes, so that older copies are not taken for new ones.
constexpr int kConversionVersion = 2;

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// A folder of this user's that nobody else may enter: made with 0700 when missing, narrowed to 0700
// when it is wider. Never a symbolic link.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// A regular file of this user's, not a link: what the cache itself put there.
bool OwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsCdFormat(const std::string& path) {
  WaveFile file;  // quiet: a damaged copy is simply made again
  if (!file.Open(path, kOpenRead)) return false;
  const WaveHeader& h = file.Header();
  return h.formatTag == WaveHeader::kFormatPcm && h.samplesPerSec == kCdRate && h.channels == 2 &&
         h.bitsPerSample == 16;
}

// A name of its own in folder, created exclusively: nothing already there, link or file, is opened.
std::optional<std::string> CreateExclusive(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = fmt::format("{}.part-{}-{}", stem, ::getpid(), counter++);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

// Part files of runs that were killed: a day old, so that a copy another run is making now stays.
void RemoveStaleParts(const std::string& folder) {
  const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code timeError;
    const bool part = it->path().filename().string().find(".part-") != std::string::npos;
    if (part && it->is_regular_file(timeError) && it->last_write_time(timeError) < dayAgo && !timeError) {
      ::unlink(it->path().c_str());
    }
  }
}

std::string PathKey(const std::string& source) {
  return fmt::format("{:016x}", Fnv1a(source));
}

}  // namespace

std::string DefaultCdCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/velt/orlix";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.cache/velt/orlix";
  return {};
}

CdFormatConversion::CdFormatConversion(UserInterface& ui, std::string folder, int quality)
    : ui_(ui), folder_(std::move(folder)), quality_(quality) {}

CdFormatConversion::~CdFormatConversion() {
  if (privateFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(privateFolder_, ec);
}

bool CdFormatConversion::UseFolder() {
  if (ready_) return true;
  // The folders above the cache are made private as well when they are made here; existing ones
  // (~/.cache itself) are left as the user has them.
  bool usable = !folder_.empty() && folder_[0] == '/';
  if (usable) {
    const std::filesystem::path path(folder_);
    std::error_code ec;
    const std::filesystem::path parent = path.parent_path();
    if (!std::filesystem::exists(parent, ec)) {
      std::vector<std::filesystem::path> missing;
      for (std::filesystem::path p = parent; !p.empty() && !std::filesystem::exists(p, ec);
           p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
      }
      for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        ::mkdir(it->c_str(), 0700);
    }
    usable = PrivateFolder(folder_);
  }
  if (!usable) {
    ui_.Warning(fmt::sprintf(kCacheNotPrivate, folder_.empty() ? std::string("(no cache folder)") : folder_));
    std::string pattern = TemporaryFolder::Standard().Path() + "/orlix-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      ui_.Error(fmt::sprintf(kCannotMakeCopy, "the soundfiles", TemporaryFolder::Standard().Path(),
                             std::strerror(errno)));
      return false;
    }
    privateFolder_ = pattern;
    folder_ = pattern;
  }
  keeps_ = usable;
  ready_ = true;
  if (keeps_) RemoveStaleParts(folder_);
  return true;
}

std::optional<std::string> CdFormatConversion::EntryPath(const std::string& source) const {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  const std::string version = fmt::format(
      "{}\n{}\n{}.{:09}\n{}\n{}", source, static_cast<long long>(st.st_size),
      static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, quality_, kConversionVersion);
  return fmt::format("{}/{}-{:016x}.wav", folder_, PathKey(source), Fnv1a(version));
}

std::optional<std::string> CdFormatConversion::Convert(const CWaveFileInfo& entry, int number, int count,
                                                       cd::StageProgress& stages) {
  if (!UseFolder()) return std::nullopt;
  WaveFile source(&ui_);
  if (!source.Open(entry.path, kOpenRead)) return std::nullopt;
  const std::optional<std::string> path = EntryPath(entry.path);
  if (!path) {
    ui_.Error(fmt::sprintf(kCannotMakeCopy, entry.path, folder_, std::strerror(errno)));
    return std::nullopt;
  }
  if (OwnRegularFile(*path) && IsCdFormat(*path)) return path;

  stages.Stage(fmt::sprintf(text::kConvertingFile, number, count));
  const std::optional<std::string> part = CreateExclusive(*path);
  if (!part) {
    ui_.Error(fmt::sprintf(kCannotMakeCopy, entry.path, folder_, std::strerror(errno)));
    return std::nullopt;
  }
  RunStatus status = RunStatus::Failed;
  bool settled = false;
  {
    // The part file was created exclusively in a private folder: it is this run's alone, and opening
    // it again by its name to write the soundfile reaches that same empty file.
    WaveFile destination(&ui_);
    if (destination.Open(*part, kOpenCreateReadWrite) &&
        destination.SetHeader(WaveHeader::Pcm(2, kCdRate, 16))) {
      // A wide master's word is reduced with dither, so that the track is clean at 16 bits.
      status = MakeCdFormat(source, destination, quality_, PhaseInversion::None, Dither::Tpdf, 0,
                            source.GetLength(), stages, ui_);
      settled = destination.FlushHeader();
    }
    settled = destination.Close() && settled;
  }
  // rename replaces a link planted under the real name; it never writes through it.
  if (status != RunStatus::Done || !settled || std::rename(part->c_str(), path->c_str()) != 0) {
    ::unlink(part->c_str());
    if (status == RunStatus::Done && settled)
      ui_.Error(fmt::sprintf(kCannotMakeCopy, entry.path, folder_, std::strerror(errno)));
    return std::nullopt;
  }
  // An older copy of the same source is of no use any more.
  const std::string prefix = PathKey(entry.path) + "-";
  const std::string name = std::filesystem::path(*path).filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string otherName = it->path().filename().string();
    if (otherName != name && otherName.starts_with(prefix) && otherName.ends_with(".wav")) {
      ::unlink(it->path().c_str());
    }
  }
  return path;
}

}  // namespace velt
