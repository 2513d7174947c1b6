#include "playlist/orlix_terminal.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>

namespace velt::orlix {

namespace {

volatile std::sig_atomic_t gBreak = 0;
struct sigaction gPrevious;

void OnInterrupt(int) {
  if (gBreak) {
    ::sigaction(SIGINT, &gPrevious, nullptr);
    ::raise(SIGINT);
    return;
  }
  gBreak = 1;
}

std::string Plain(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c != '&') out.push_back(c);
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// The system's texts break lines with "\r" or "\n " (a message box's continuation); a terminal
// wants plain "\n".
std::string TerminalText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

TerminalInterface::TerminalInterface(std::FILE* out, std::FILE* in)
    : out_(out), in_(in), interactive_(::isatty(::fileno(in)) && ::isatty(::fileno(out))) {}

void TerminalInterface::Error(std::string_view text) {
  fmt::print(out_, "{}\n", TerminalText(text));
  std::fflush(out_);
}

void TerminalInterface::Information(std::string_view text) {
  if (quiet_) return;
  fmt::print(out_, "{}\n", TerminalText(text));
  std::fflush(out_);
}

void TerminalInterface::Warning(std::string_view text) {
  fmt::print(out_, "{}\n", TerminalText(text));
  std::fflush(out_);
}

int TerminalInterface::Ask(const Question& question) {
  int answer = question.safeChoice;
  std::string choices;
  for (std::size_t i = 0; i < question.buttons.size(); ++i) choices += (i ? " / " : "") + Plain(question.buttons[i]);
  if (assumeYes_) {
    answer = 0;
  } else if (!interactive_) {
    fmt::print(out_, "{}\n[{}] -> {} (no terminal to ask; --yes answers Yes)\n", TerminalText(question.text), choices,
               Plain(question.buttons.at(static_cast<std::size_t>(answer))));
  } else {
    for (bool asked = false; !asked;) {
      fmt::print(out_, "{}\n[{}]: ", TerminalText(question.text), choices);
      std::fflush(out_);
      char line[256];
      if (!std::fgets(line, sizeof line, in_)) break;
      std::string typed = Lower(line);
      while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.pop_back();
      for (std::size_t i = 0; i < question.buttons.size() && !asked; ++i) {
        const std::string label = Lower(Plain(question.buttons[i]));
        if (typed == label || (typed.size() == 1 && !label.empty() && label[0] == typed[0])) {
          answer = static_cast<int>(i);
          asked = true;
        }
      }
    }
  }
  std::fflush(out_);
  declined_ = declined_ || answer != 0;
  return answer;
}

std::optional<std::string> TerminalInterface::AskText(std::string_view, std::string_view prompt,
                                                      std::string_view initial) {
  if (!interactive_) return std::nullopt;
  fmt::print(out_, "{} [{}]: ", TerminalText(prompt), initial);
  std::fflush(out_);
  char line[1024];
  if (!std::fgets(line, sizeof line, in_)) return std::nullopt;
  std::string answer = line;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer.empty() ? std::string(initial) : answer;
}

BreakScope::BreakScope() {
  gBreak = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gPrevious);
}

BreakScope::~BreakScope() { ::sigaction(SIGINT, &gPrevious, nullptr); }

bool BreakScope::Requested() { return gBreak != 0; }

TerminalStages::TerminalStages(bool quiet, std::FILE* out)
    : out_(out), bar_(::isatty(::fileno(out)) != 0), quiet_(quiet) {}

TerminalStages::~TerminalStages() { Finish(); }

void TerminalStages::Stage(std::string_view text) {
  stage_ = std::string(text);
  if (quiet_) return;
  if (bar_) {
    lastPermille_ = -1;  // redraw with the new caption
    return;
  }
  fmt::print(out_, "{}\n", stage_);
  std::fflush(out_);
}

Flow TerminalStages::Report(double fraction) {
  if (bar_ && !quiet_) {
    const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    if (permille != lastPermille_) {
      lastPermille_ = permille;
      constexpr int kWidth = 30;
      const int filled = permille * kWidth / 1000;
      fmt::print(out_, "\r\033[K{} [{}{}] {:3d}%", stage_, std::string(static_cast<std::size_t>(filled), '#'),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.'), permille / 10);
      std::fflush(out_);
    }
  }
  return BreakScope::Requested() ? Flow::Stop : Flow::Continue;
}

void TerminalStages::Finish() {
  if (bar_ && lastPermille_ >= 0) {
    fmt::print(out_, "\r\033[K");
    std::fflush(out_);
    lastPermille_ = -1;
  }
}

}  // namespace velt::orlix
