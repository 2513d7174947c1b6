/*
 * Keeps the first failure of a write to standard output in a file-level errno value. WriteText
 * records a short fwrite to stdout. FinishStandardOutput flushes both the C++ and C streams and
 * adds any error they report. It returns the strerror text, or an empty text when nothing was
 * lost.
 */
#include "terminal/console.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace velt {

namespace {

// Only the first error is kept; later failures never overwrite it.
int firstStandardOutputError = 0;

}  // namespace

void WriteText(std::FILE* stream, std::string_view text) noexcept {
  if (text.empty()) return;
  // errno is cleared so a value left by an earlier call is not reported; EIO stands in when fwrite
  // fails without setting errno.
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  if (written != text.size() && stream == stdout && firstStandardOutputError == 0) {
    firstStandardOutputError = errno != 0 ? errno : EIO;
  }
  // A message that shows late is little use when the run that follows takes an hour.
  if (stream != stdout) std::fflush(stream);
}

std::string FinishStandardOutput() {
  // std::cout is flushed first, because what it holds reaches stdout only when it is flushed.
  std::cout.flush();
  errno = 0;
  const bool flushFailed = std::fflush(stdout) != 0;
  if (flushFailed && firstStandardOutputError == 0) firstStandardOutputError = errno != 0 ? errno : EIO;
  // Even when the flush itself succeeds, an error flag set earlier on either stream still counts
  // as lost output.
  if (firstStandardOutputError == 0 && (std::ferror(stdout) != 0 || std::cout.fail())) {
    firstStandardOutputError = EIO;
  }
  if (firstStandardOutputError == 0) return {};
  return std::strerror(firstStandardOutputError);
}

}  // namespace velt
