// Sample positions as users type them: a sample number ("44100"), or a time in seconds, minutes and
// hours ("2.5", "1:02.5", "1:00:00") when it has a colon or a decimal point, or "s"/"ms" suffixes
// ("250ms", "3s"). Ranges are "START:END" with either part a position; times need the sampling rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velt {

// nullopt (with a reason in *error) when the text is not a position.
std::optional<std::int64_t> ParsePosition(const std::string& text, std::int64_t samplesPerSec,
                                          std::string* error = nullptr);

struct SampleRange {
  std::int64_t start;
  std::int64_t end;  // exclusive
};

// "START:END" or "START..END"; a time range like "1:02.5..1:10" uses "..". END must exceed START.
std::optional<SampleRange> ParseRange(const std::string& text, std::int64_t samplesPerSec,
                                      std::string* error = nullptr);

}  // namespace velt
