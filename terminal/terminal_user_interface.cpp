/*
 * Implements the command-line UserInterface over three FILE streams. Information goes to results_
 * and is the only output that quiet_ drops. Error and Warning go to out_. Ask delegates to Answer
 * and records in declined_ whether any answer was other than the first button. Answer tries a
 * preset, then assume-yes, then the safe choice when there is no terminal, and otherwise a prompt
 * loop. AskText follows a similar order, using textPresets_.
 */
#include "terminal/terminal_user_interface.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>

#include "terminal/console.h"

namespace velt {

namespace {

std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

bool IsYesNo(const Question& q) {
  // Only the first two buttons are checked, so a Yes/No/Cancel question counts too.
  return q.buttons.size() >= 2 && q.buttons[0] == "&Yes" && q.buttons[1] == "&No";
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\r" and "\r\n" each become one "\n". A lone "\n" passes through unchanged.
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string PlainLabel(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c != '&') out.push_back(c);
  }
  return out;
}

TerminalUserInterface::TerminalUserInterface(std::FILE* out, std::FILE* in, std::FILE* results)
    : out_(out),
      in_(in),
      results_(results),
      interactive_(::isatty(::fileno(in)) && ::isatty(::fileno(out))) {}

void TerminalUserInterface::Error(std::string_view text) {
  Print(out_, "{}\n", TerminalText(text));
  std::fflush(out_);
}

void TerminalUserInterface::Information(std::string_view text) {
  if (quiet_) return;
  Print(results_, "{}\n", TerminalText(text));
  std::fflush(results_);
}

void TerminalUserInterface::Warning(std::string_view text) {
  // Many of the system's warnings say so themselves ("Warning! ..."); a second word would stutter.
  const bool saysSo = text.substr(0, 7) == "Warning";
  Print(out_, "{}{}\n", saysSo ? "" : "Warning: ", TerminalText(text));
  std::fflush(out_);
}

int TerminalUserInterface::Ask(const Question& question) {
  const int answer = Answer(question);
  // The flag is sticky: once set, later Yes answers do not clear it.
  declined_ = declined_ || answer != 0;
  return answer;
}

int TerminalUserInterface::Answer(const Question& question) {
  // The preset is compared case-insensitively with each label stripped of its ampersand. A preset
  // that matches no button is ignored, and the later steps decide.
  if (auto it = presets_.find(question.key); it != presets_.end()) {
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
      if (Lower(PlainLabel(question.buttons[i])) == Lower(it->second)) return static_cast<int>(i);
    }
  }
  if (assumeYes_ && IsYesNo(question)) return 0;

  std::string choices;
  for (std::size_t i = 0; i < question.buttons.size(); ++i) {
    if (i) choices += " / ";
    choices += PlainLabel(question.buttons[i]);
  }
  const int safe = question.safeChoice;
  // Reports the choice it made on out_ before returning it. buttons.at throws if safeChoice is not
  // a valid index.
  if (!interactive_) {
    Print(out_, "{}\n[{}] -> {} (no terminal to ask; see --help for the options that answer this)\n",
          TerminalText(question.text), choices,
          PlainLabel(question.buttons.at(static_cast<std::size_t>(safe))));
    std::fflush(out_);
    return safe;
  }
  for (;;) {
    Print(out_, "{}\n[{}] (default {}): ", TerminalText(question.text), choices,
          PlainLabel(question.buttons.at(static_cast<std::size_t>(safe))));
    std::fflush(out_);
    char line[256];
    // End of input, such as Ctrl-D, takes the safe choice instead of asking again.
    if (!std::fgets(line, sizeof line, in_)) return safe;
    std::string answer = Lower(line);
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back())))
      answer.pop_back();
    if (answer.empty()) return safe;
    // A whole label, or the accelerator letter of one.
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
      const std::string& label = question.buttons[i];
      const auto amp = label.find('&');
      // A one-letter answer matches the letter after a label's '&', so "y" picks "&Yes". An
      // unrecognised answer loops and asks again.
      const bool letter = answer.size() == 1 && amp != std::string::npos && amp + 1 < label.size() &&
                          std::tolower(static_cast<unsigned char>(label[amp + 1])) == answer[0];
      if (letter || Lower(PlainLabel(label)) == answer) return static_cast<int>(i);
    }
  }
}

std::optional<std::string> TerminalUserInterface::AskText(std::string_view key, std::string_view prompt,
                                                          std::string_view initial) {
  // A text preset wins even when no terminal is attached.
  if (auto it = textPresets_.find(std::string(key)); it != textPresets_.end()) return it->second;
  if (!interactive_) return std::nullopt;
  Print(out_, "{} [{}]: ", TerminalText(prompt), initial);
  std::fflush(out_);
  char line[1024];
  if (!std::fgets(line, sizeof line, in_)) return std::nullopt;
  std::string answer = line;
  // Only line endings are removed, so leading and trailing spaces stay in the answer. An empty
  // line keeps the initial value.
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
    answer.pop_back();
  if (answer.empty()) return std::string(initial);
  return answer;
}

}  // namespace velt
