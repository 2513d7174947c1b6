// A write fault for a program run from a test (LD_PRELOAD): the file layer writes through pwrite, and
// this library makes the Nth pwrite of the process fail as a full disk does, so that a test can stop a
// run at each of its writes in turn.
//
//   VELT_FAULT_WRITE=N      the Nth pwrite (from 1) writes half of its bytes and returns that count
//   VELT_FAULT_MODE=once    only that one fails (the default: it and every later one fail with ENOSPC,
//                           a disk that stays full)
//   VELT_FAULT_MODE=kill    the process is killed (SIGKILL) instead of making that write
//   VELT_FAULT_COUNT=FILE   at exit, the number of pwrite calls is written to FILE
//   VELT_FAULT_LOG=FILE     the file each pwrite writes to, a line per call, so that a test can tell the
//                           phases of a run apart (the undo copy, a rebuilt file, the file itself)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

long calls = 0;

long FaultAt() {
  const char* at = std::getenv("VELT_FAULT_WRITE");
  return at ? std::atol(at) : 0;
}

bool Kill() {
  const char* mode = std::getenv("VELT_FAULT_MODE");
  return mode && std::strcmp(mode, "kill") == 0;
}

bool Once() {
  const char* mode = std::getenv("VELT_FAULT_MODE");
  return mode && std::strcmp(mode, "once") == 0;
}

// Appends the path of the file open as fd to the log (plain write, which is not counted).
void Log(int fd) {
  static int log = -2;
  if (log == -2) {
    const char* file = std::getenv("VELT_FAULT_LOG");
    log = file ? ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  }
  if (log < 0) return;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length < 0) length = 0;
  path[length] = '\n';
  if (::write(log, path, static_cast<size_t>(length) + 1) < 0) return;
}

ssize_t Faulty(PwriteFunction real, int fd, const void* buffer, size_t count, off_t offset) {
  const long call = ++calls;
  Log(fd);
  const long at = FaultAt();
  if (at <= 0 || call < at || (call > at && Once())) return real(fd, buffer, count, offset);
  if (call == at && Kill()) ::raise(SIGKILL);
  if (call == at && count > 1) return real(fd, buffer, count / 2, offset);
  errno = ENOSPC;
  return -1;
}

struct Counter {
  ~Counter() {
    if (const char* file = std::getenv("VELT_FAULT_COUNT")) {
      if (std::FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "%ld\n", calls);
        std::fclose(out);
      }
    }
  }
} counter;

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto real = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite"));
  return Faulty(real, fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  static const auto real = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite64"));
  return Faulty(real, fd, buffer, count, offset);
}
