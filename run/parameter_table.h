// A tool's parameters, described once: the key the command line uses ("threshold"), the label a
// dialog shows, the unit, the default, the limits with the tool's own refusal text, and the words a
// value may also be given as ("very-small" ... "very-large"). The command-line options, the range
// checks, --help's limits, the JSON figures and the dialogs all read the same table.
//
// Values travel as ParameterValues: numbers by key (switches are 0 or 1, list choices their value),
// and a few texts (a NoisePrint's or a preset's name). Tables are built once and only read after.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

enum class ParameterKind {
  Number,  // any value within the limits
  Whole,   // an integer within the limits
  Switch,  // 0 or 1; an option without a value on the command line
  Choice,  // one of the list entries only
  Text,    // a name; no limits
};

// A word that stands for a value ("very-large" = 3, "good" = 4).
struct ListEntry {
  std::string word;
  double value = 0;
  std::string meaning;  // for --help; may be empty
};

struct ParameterSpec {
  std::string key{};    // option name without the dashes
  std::string label{};  // as a dialog shows it
  std::string unit{};   // "Hz", "dB", "samples", "s", or empty
  ParameterKind kind = ParameterKind::Number;
  double defaultValue = 0;
  double minimum = 0;
  double maximum = 0;
  // The refusal of a value outside [minimum, maximum], in the tool's own words; empty: a standard one
  // naming the label and the limits.
  std::string rangeText{};
  std::vector<ListEntry> entries{};
  std::string help{};         // one line for --help
  std::string maximumText{};  // shown instead of the maximum when the true limit depends on the source
  std::string defaultText{};  // the default of a Text parameter
  // No option of its own on the command line: the command fills it from options of its own (the
  // equalizer's ten bands from --gains); not among --help's limits either.
  bool hidden = false;

  // The value a word or a number stands for; nullopt when it is neither an entry nor a number.
  std::optional<double> ValueOf(std::string_view word) const;
  // The entry's word for a value, or the number as the user would type it.
  std::string Spell(double value) const;
  bool Accepts(double value) const;
  std::string Refusal() const;
};

class ParameterValues {
 public:
  void Set(const std::string& key, double value) { numbers_[key] = value; }
  void SetText(const std::string& key, std::string text) { texts_[key] = std::move(text); }
  bool Has(const std::string& key) const { return numbers_.count(key) != 0 || texts_.count(key) != 0; }
  // The value of the key; asserts that it was set (tables set every default).
  double Get(const std::string& key) const;
  // The value as an int; a value beyond an int's range (not yet checked against the table) is held
  // at the nearest end of it.
  int Whole(const std::string& key) const;
  bool On(const std::string& key) const { return Get(key) != 0; }
  const std::string& Text(const std::string& key) const;
  const std::map<std::string, double>& Numbers() const { return numbers_; }

 private:
  std::map<std::string, double> numbers_;
  std::map<std::string, std::string> texts_;
};

class ParameterTable {
 public:
  ParameterTable() = default;
  explicit ParameterTable(std::vector<ParameterSpec> rows) : rows_(std::move(rows)) {}

  const std::vector<ParameterSpec>& Rows() const { return rows_; }
  const ParameterSpec* Find(std::string_view key) const;
  // Every parameter at its default.
  ParameterValues Defaults() const;
  // The refusal text of the first value outside its limits (or not an entry of a choice); nullopt
  // when all are acceptable. Values not set are not checked.
  std::optional<std::string> Check(const ParameterValues& values) const;
  // The limits and defaults, a line per parameter that is not hidden, for the end of --help.
  std::string Limits() const;

 private:
  std::vector<ParameterSpec> rows_;
};

// The words of the five-step lists (very-small, small, medium, large, very-large) with their values.
std::vector<ListEntry> FiveStepEntries(double verySmall, double small, double medium, double large,
                                       double veryLarge);

}  // namespace velt
