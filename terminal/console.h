// Writing to the terminal's streams. A failed write never ends the program: a log on a full disk must
// not turn a finished restoration into a crash, so nothing here throws. A failed write to standard
// output is remembered instead, because there it means a result the user asked for is lost, and the
// command must not then end with exit status 0 (see FinishStandardOutput).
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace velt {

void WriteText(std::FILE* stream, std::string_view text) noexcept;

template <typename... T>
void Print(std::FILE* stream, fmt::format_string<T...> format, T&&... args) noexcept {
  try {
    WriteText(stream, fmt::format(format, std::forward<T>(args)...));
  } catch (...) {
    // Formatting only fails when memory runs out; a lost message is the lesser harm then.
  }
}

// Standard output, where results and confirmations go.
template <typename... T>
void Print(fmt::format_string<T...> format, T&&... args) noexcept {
  Print(stdout, format, std::forward<T>(args)...);
}

// Flushes standard output (and the C++ stream the option library prints help through). Returns an
// empty text when everything written there arrived, otherwise the reason it did not ("No space left
// on device").
std::string FinishStandardOutput();

}  // namespace velt
