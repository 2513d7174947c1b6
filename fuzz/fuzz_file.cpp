#include "fuzz/fuzz_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velt::fuzz {

namespace {

struct Folder {
  Folder() {
    // Every input is a file written anew, so memory is the place for them.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = base + "/velt-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

std::string InputFile(const std::uint8_t* data, std::size_t size, const char* extension) {
  const std::string path = ScratchFolder() + "/input." + extension;
  WriteInput(path, data, size);
  return path;
}

const std::string& ScratchFolder() {
  static const Folder folder;
  return folder.path;
}

void WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  // Truncating a file that holds data costs a flush on some file systems; a new one does not.
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

}  // namespace velt::fuzz
