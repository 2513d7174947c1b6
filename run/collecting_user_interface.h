// A user interface that keeps what it is told instead of showing it, and takes the safe answer to
// every question: for a tool's checks before a run (Configure, CheckRun), whose messages become its
// refusals and reach the front end through the session.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_interface.h"

namespace velt {

class CollectingUserInterface final : public UserInterface {
 public:
  void Error(std::string_view text) override { messages.emplace_back(text); }
  void Information(std::string_view text) override { messages.emplace_back(text); }
  int Ask(const Question& question) override { return question.safeChoice; }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }

  std::vector<std::string> messages;
};

}  // namespace velt
