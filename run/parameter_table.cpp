/*
 * Turns typed words into parameter values, judges those values against table rows, and spells them
 * back for output. ValueOf tries the list entries before it parses a number. Accepts judges a
 * value and Refusal words the complaint. ParameterValues holds numbers and texts by key. Defaults
 * fills it from every row, and Check walks the rows in table order.
 */
#include "run/parameter_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace velt {

namespace {

// "Very small", "very_small", "VerySmall" and "very-small" are one word.
std::string Folded(std::string_view word) {
  std::string out;
  for (const char c : word) {
    if (c == '-' || c == '_' || c == ' ') continue;
    // The cast to unsigned char keeps tolower defined for bytes above 127. For example,
    // "Very_Small" folds to "verysmall".
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string Number(double value) {
  // fmt's plain format gives the shortest form that reads back exactly, so 3.0 prints as "3" and
  // 0.5 as "0.5".
  return fmt::format("{}", value);
}

}  // namespace

std::optional<double> ParameterSpec::ValueOf(std::string_view word) const {
  const std::string folded = Folded(word);
  // Entries win over numbers, so an entry word matches whatever its case or separators.
  for (const ListEntry& entry : entries) {
    if (Folded(entry.word) == folded) return entry.value;
  }
  // A Choice takes only its entry words. An empty word is refused here, before it reaches the
  // parser.
  if (kind == ParameterKind::Choice || word.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The parse must use up the whole word, so "12dB" is refused. A parsed "inf" or "nan" is dropped
  // by isfinite.
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string ParameterSpec::Spell(double value) const {
  for (const ListEntry& entry : entries) {
    // The first entry with exactly this value gives the word. Any other value is printed as a
    // number.
    if (entry.value == value) return entry.word;
  }
  return Number(value);
}

bool ParameterSpec::Accepts(double value) const {
  // NaN is refused for every kind, Text included, before the switch.
  if (std::isnan(value)) return false;
  switch (kind) {
    case ParameterKind::Text:
      return true;
    case ParameterKind::Switch:
      return value == 0 || value == 1;
    case ParameterKind::Choice:
      for (const ListEntry& entry : entries) {
        if (entry.value == value) return true;
      }
      return false;
    case ParameterKind::Whole:
    case ParameterKind::Number:
      // A word may stand for what no number can ask: "measured" lets the tool find the value.
      for (const ListEntry& entry : entries) {
        // Entries are checked before the limits, so an entry's value may lie outside them or have
        // a fraction.
        if (entry.value == value) return true;
      }
      // For a Whole parameter, a value such as 2.5 is refused even when it lies inside the limits.
      if (kind == ParameterKind::Whole && value != std::floor(value)) return false;
      return value >= minimum && value <= maximum;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

std::string ParameterSpec::Refusal() const {
  // A rangeText, when set, replaces the standard refusal for every kind, Switch and Choice
  // included.
  if (!rangeText.empty()) return rangeText;
  if (kind == ParameterKind::Switch) return fmt::format("{} is on (1) or off (0).", label);
  if (kind == ParameterKind::Choice) {
    std::string words;
    for (const ListEntry& entry : entries)
      words += (words.empty() ? "" : ", ") + entry.word;
    return fmt::format("{} must be one of {}.", label, words);
  }
  // For example, a label "Threshold" with limits 1 and 10 and unit "dB" gives "Threshold must lie
  // between 1 and 10 dB."
  return fmt::format("{} must lie between {} and {}{}.", label, Number(minimum), Number(maximum),
                     unit.empty() ? "" : " " + unit);
}

double ParameterValues::Get(const std::string& key) const {
  const auto found = numbers_.find(key);
  assert(found != numbers_.end() && "a parameter the table does not set");
  // With asserts compiled out, a key that was never set reads as 0.
  return found == numbers_.end() ? 0.0 : found->second;
}

int ParameterValues::Whole(const std::string& key) const {
  constexpr double kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  // The value is clamped before the cast because converting a double outside int's range is
  // undefined. For example, 3e10 becomes INT_MAX, and 2.7 truncates to 2.
  return static_cast<int>(std::clamp(Get(key), kLow, kHigh));
}

const std::string& ParameterValues::Text(const std::string& key) const {
  // The static empty string keeps the returned reference valid when the key is missing.
  static const std::string kNone;
  const auto found = texts_.find(key);
  return found == texts_.end() ? kNone : found->second;
}

const ParameterSpec* ParameterTable::Find(std::string_view key) const {
  for (const ParameterSpec& row : rows_) {
    // The key must match exactly; it is not folded the way ValueOf folds words.
    if (row.key == key) return &row;
  }
  return nullptr;
}

ParameterValues ParameterTable::Defaults() const {
  ParameterValues values;
  for (const ParameterSpec& row : rows_) {
    // Text rows fill only the texts and number rows only the numbers, so Get on a Text key finds
    // nothing.
    if (row.kind == ParameterKind::Text) {
      values.SetText(row.key, row.defaultText);
    } else {
      values.Set(row.key, row.defaultValue);
    }
  }
  return values;
}

std::optional<std::string> ParameterTable::Check(const ParameterValues& values) const {
  for (const ParameterSpec& row : rows_) {
    // Text rows and keys without a value are skipped. The first failing row in table order gives
    // the refusal.
    if (row.kind == ParameterKind::Text) continue;
    const auto found = values.Numbers().find(row.key);
    if (found == values.Numbers().end()) continue;
    if (!row.Accepts(found->second)) return row.Refusal();
  }
  return std::nullopt;
}

std::string ParameterTable::Limits() const {
  std::string out;
  for (const ParameterSpec& row : rows_) {
    if (row.hidden) continue;
    const std::string unit = row.unit.empty() ? "" : " " + row.unit;
    switch (row.kind) {
      case ParameterKind::Number:
      case ParameterKind::Whole: {
        std::string words;
        for (const ListEntry& entry : row.entries)
          words += (words.empty() ? "" : ", ") + entry.word;
        // maximumText replaces the printed maximum. The default goes through Spell, so a default
        // equal to an entry's value shows that entry's word.
        out +=
            fmt::format("  --{:<18} {} from {} to {}{} (default {}){}\n", row.key, row.label,
                        Number(row.minimum), row.maximumText.empty() ? Number(row.maximum) : row.maximumText,
                        unit, row.Spell(row.defaultValue), words.empty() ? "" : "; or " + words);
        break;
      }
      case ParameterKind::Choice: {
        std::string words;
        for (const ListEntry& entry : row.entries)
          words += (words.empty() ? "" : ", ") + entry.word;
        out += fmt::format("  --{:<18} {}: {} (default {})\n", row.key, row.label, words,
                           row.Spell(row.defaultValue));
        break;
      }
      case ParameterKind::Switch:
      case ParameterKind::Text:
        // Switch and Text rows get no line in the limits.
        break;
    }
  }
  return out;
}

std::vector<ListEntry> FiveStepEntries(double verySmall, double small, double medium, double large,
                                       double veryLarge) {
  // The entries come in that order with empty meanings, so ValueOf's first match is the smallest
  // step.
  return {{"very-small", verySmall, {}},
          {"small", small, {}},
          {"medium", medium, {}},
          {"large", large, {}},
          {"very-large", veryLarge, {}}};
}

}  // namespace velt
