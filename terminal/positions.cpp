/*
 * Turns the text a user types into a sample position or a half-open sample range. ParsePosition
 * strips all whitespace, reads an "ms" or "s" suffix or a colon or decimal point as a time, and
 * reads anything else as a plain sample number. A time needs a positive sampling rate. ParseRange
 * splits the text once, at ".." or at a single colon, and passes each half to ParsePosition. Every
 * failure goes through Fail, which fills *error only when the caller passed one.
 */
#include "terminal/positions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velt {

namespace {

// Always returns false, so a caller can write "return Fail(...), std::nullopt" to set the reason
// and give up in one statement.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Only digits and '.' pass the first loop, so a sign, exponent or hex form never reaches strtod.
// The end check rejects text with two points, such as "1.2.3", because strtod stops at the second
// one.
bool ParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

std::optional<std::int64_t> ParsePosition(const std::string& raw, std::int64_t samplesPerSec,
                                          std::string* error) {
  std::string text;
  for (char c : raw) {
    if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
  }
  // An input made only of spaces also lands here, because every space was removed above.
  if (text.empty()) return Fail(error, "an empty position"), std::nullopt;

  double scale = 0;  // seconds per unit; 0 for samples
  // The "ms" test needs at least one character before the suffix. A bare "ms" fails it, falls to
  // the 's' branch, and then fails as the number "m".
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
    scale = 0.001;
    text.resize(text.size() - 2);
  } else if (text.back() == 's') {
    scale = 1.0;
    text.pop_back();
  } else if (text.find(':') != std::string::npos || text.find('.') != std::string::npos) {
    scale = 1.0;
  }
  // Only digit strings with no point get here, such as "44100", so the cast drops nothing. The
  // sampling rate is not needed in this case.
  if (scale == 0) {
    double samples;
    if (!ParseNumber(text, samples))
      return Fail(error, "'" + raw + "' is not a sample number or a time"), std::nullopt;
    return static_cast<std::int64_t>(samples);
  }
  if (samplesPerSec <= 0) return Fail(error, "a time needs the soundfile's sampling rate"), std::nullopt;

  std::vector<std::string> parts;
  std::size_t from = 0;
  // Splits at every colon. "1:00:00" gives hours, minutes and seconds, and "1:02.5" gives minutes
  // and seconds.
  for (std::size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    parts.push_back(text.substr(from, colon - from));
  }
  parts.push_back(text.substr(from));
  if (parts.size() > 3) return Fail(error, "'" + raw + "' has too many colons"), std::nullopt;
  double seconds = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    double value;
    const bool last = i + 1 == parts.size();
    // Only the last part may have a fraction, so "1.5:00" is rejected.
    if (!ParseNumber(parts[i], value) || (!last && parts[i].find('.') != std::string::npos)) {
      return Fail(error, "'" + raw + "' is not a time like 1:02.5"), std::nullopt;
    }
    // The first part has no upper bound. Later parts must be below 60, so "1:60" fails.
    if (i > 0 && value >= 60)
      return Fail(error, "'" + raw + "': minutes and seconds go up to 59"), std::nullopt;
    seconds = seconds * 60 + value;
  }
  // Rounds to the nearest sample. For example, "250ms" at 48000 gives 250 * 0.001 * 48000 = 12000.
  return static_cast<std::int64_t>(std::llround(seconds * scale * static_cast<double>(samplesPerSec)));
}

std::optional<SampleRange> ParseRange(const std::string& text, std::int64_t samplesPerSec,
                                      std::string* error) {
  std::string left, right;
  // ".." is tried first, so both halves may contain colons, as in "1:02.5..1:03".
  if (const auto dots = text.find(".."); dots != std::string::npos) {
    left = text.substr(0, dots);
    right = text.substr(dots + 2);
  } else {
    const auto colon = text.find(':');
    // Without "..", the text needs exactly one colon, so "1:2:3" is rejected. A colon-separated
    // time such as "1:02" can't be a half in this form.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
      return Fail(error, "a range is START:END (samples) or START..END (times like 1:02.5..1:10)"),
             std::nullopt;
    }
    left = text.substr(0, colon);
    right = text.substr(colon + 1);
  }
  const auto start = ParsePosition(left, samplesPerSec, error);
  if (!start) return std::nullopt;
  const auto end = ParsePosition(right, samplesPerSec, error);
  if (!end) return std::nullopt;
  // An empty range, where end equals start, is rejected as well.
  if (*end <= *start) return Fail(error, "the end of a range must lie after its start"), std::nullopt;
  return SampleRange{*start, *end};
}

}  // namespace velt
