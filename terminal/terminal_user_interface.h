// The command lines' UserInterface (velt, orlix). Information (results and confirmations: "Wrote p.toc.")
// goes to standard output with the other results; errors, warnings and questions are diagnostics and go
// to standard error, so that a script can take the output of a command and still see what went wrong.
// Questions are answered from options, or at a terminal interactively, or (with no terminal and no
// answer) by their safe choice.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/user_interface.h"

namespace velt {

// The system's texts break lines with "\r" or "\r\n"; a terminal wants "\n".
std::string TerminalText(std::string_view text);

class TerminalUserInterface final : public UserInterface {
 public:
  // out: diagnostics and questions; results: information.
  TerminalUserInterface(std::FILE* out = stderr, std::FILE* in = stdin, std::FILE* results = stdout);

  void Error(std::string_view text) override;
  void Information(std::string_view text) override;
  void Warning(std::string_view text) override;
  int Ask(const Question& question) override;
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override;

  // Answers the question with this key by the button with this label (accelerator ampersand and
  // case ignored: "copy" matches "&Copy").
  void Preset(const std::string& key, const std::string& buttonLabel) { presets_[key] = buttonLabel; }
  void PresetText(const std::string& key, const std::string& text) { textPresets_[key] = text; }
  // Answers every Yes/No and Yes/No/Cancel question that has no preset with Yes.
  void SetAssumeYes(bool on) { assumeYes_ = on; }
  bool Interactive() const { return interactive_; }
  void SetInteractive(bool on) { interactive_ = on; }
  // Where information goes: standard output, or standard error while a command prints JSON there.
  void SetResultStream(std::FILE* results) { results_ = results; }
  // Messages other than errors are dropped (--quiet).
  void SetQuiet(bool on) { quiet_ = on; }
  bool Quiet() const { return quiet_; }
  // Whether any question so far was answered with anything but its first button (Yes, OK, ...).
  bool Declined() const { return declined_; }

 private:
  int Answer(const Question& question);

  std::FILE* out_;
  std::FILE* in_;
  std::FILE* results_;
  bool interactive_;
  bool assumeYes_ = false;
  bool quiet_ = false;
  bool declined_ = false;
  std::map<std::string, std::string> presets_;
  std::map<std::string, std::string> textPresets_;
};

// "&Copy" -> "Copy".
std::string PlainLabel(std::string_view label);

}  // namespace velt
