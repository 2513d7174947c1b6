// A UserInterface for tests: records every message and answers questions from a script.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/user_interface.h"

namespace velt::testing {

class ScriptedUserInterface final : public UserInterface {
 public:
  struct Asked {
    std::string key;
    std::string text;
    int answer;
  };

  void Error(std::string_view text) override { errors.emplace_back(text); }
  void Information(std::string_view text) override { information.emplace_back(text); }
  void Warning(std::string_view text) override { warnings.emplace_back(text); }
  int Ask(const Question& question) override;
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override;

  // Answers the question with this key by the button with this label (or index); unscripted
  // questions take their safe choice. Answers given for one key are used in order, the last repeats.
  void Answer(const std::string& key, const std::string& buttonLabel) { labels[key].push_back(buttonLabel); }
  void AnswerIndex(const std::string& key, int index) { indices[key].push_back(index); }
  void AnswerText(const std::string& key, std::optional<std::string> text) {
    texts[key].push_back(std::move(text));
  }

  std::vector<std::string> errors;
  std::vector<std::string> information;
  std::vector<std::string> warnings;
  std::vector<Asked> asked;
  std::map<std::string, std::deque<std::string>> labels;
  std::map<std::string, std::deque<int>> indices;
  std::map<std::string, std::deque<std::optional<std::string>>> texts;
};

}  // namespace velt::testing
