/*
 * Answers a UserInterface's questions from per-key queues that the test fills, and logs every
 * question asked into asked. Ask prefers scripted indices over labels for the same key, turns a
 * label into the index of the button with that text, and falls back to the question's safe choice;
 * AskText returns the next scripted text or nullopt.
 */
#include "testsupport/scripted_user_interface.h"

#include <stdexcept>

namespace velt::testing {

namespace {

template <typename T>
T Take(std::deque<T>& queue) {
  T value = queue.front();
  // The last answer is never removed, so once one answer is left for a key it repeats on every
  // later call.
  if (queue.size() > 1) queue.pop_front();
  return value;
}

}  // namespace

int ScriptedUserInterface::Ask(const Question& question) {
  int answer = question.safeChoice;
  if (auto it = indices.find(question.key); it != indices.end() && !it->second.empty()) {
    answer = Take(it->second);
  } else if (auto lt = labels.find(question.key); lt != labels.end() && !lt->second.empty()) {
    const std::string label = Take(lt->second);
    // Starts below any index so that a label matching no button is caught; with duplicate labels
    // the last match wins.
    answer = -1;
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
      if (question.buttons[i] == label) answer = static_cast<int>(i);
    }
    if (answer < 0)
      throw std::logic_error("scripted answer '" + label + "' is not a button of " + question.key);
  }
  asked.push_back({question.key, question.text, answer});
  return answer;
}

std::optional<std::string> ScriptedUserInterface::AskText(std::string_view key, std::string_view prompt,
                                                          std::string_view) {
  asked.push_back({std::string(key), std::string(prompt), 0});
  if (auto it = texts.find(std::string(key)); it != texts.end() && !it->second.empty())
    return Take(it->second);
  return std::nullopt;
}

}  // namespace velt::testing
