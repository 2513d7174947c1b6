#include "core/temporary_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace velt {

namespace {

std::string DefaultPath() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TemporaryFolder::TemporaryFolder() : path_(DefaultPath()) {}

TemporaryFolder::TemporaryFolder(std::string path) : path_(std::move(path)) {}

TemporaryFolder& TemporaryFolder::Standard() {
  static TemporaryFolder folder;
  return folder;
}

std::string TemporaryFolder::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void TemporaryFolder::SetPath(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

std::string TemporaryFolder::NextName(const std::string& extension) {
  const std::string folder = Path();
  const std::string separator = (!folder.empty() && folder.back() == '/') ? "" : "/";
  for (;;) {
    const unsigned number = counter_.fetch_add(1);
    std::string name = fmt::format("{}{}velt{}_{}.{}", folder, separator, ::getpid(), number, extension);
    if (!Exists(name)) return name;
  }
}

}  // namespace velt
