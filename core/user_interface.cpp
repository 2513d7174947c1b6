/*
 * Builds questions with the common button sets, whose labels keep their accelerator ampersands,
 * and offers AskYes, which turns the answer to a Yes/No question into a bool.
 */
#include "core/user_interface.h"

#include <utility>

namespace velt {

Question YesNoQuestion(std::string key, std::string text, int safeChoice) {
  return Question{std::move(key), std::move(text), {}, {"&Yes", "&No"}, safeChoice};
}

Question YesNoCancelQuestion(std::string key, std::string text, int safeChoice) {
  return Question{std::move(key), std::move(text), {}, {"&Yes", "&No", "&Cancel"}, safeChoice};
}

Question OkCancelQuestion(std::string key, std::string text, std::string caption, int safeChoice) {
  return Question{std::move(key), std::move(text), std::move(caption), {"OK", "Cancel"}, safeChoice};
}

bool AskYes(UserInterface& ui, std::string key, std::string text, bool safeAnswer) {
  // The safe answer becomes the question's safe choice, so an interface that cannot ask, such as
  // SilentUserInterface, returns safeAnswer.
  return ui.Ask(YesNoQuestion(std::move(key), std::move(text), safeAnswer ? kYes : kNo)) == kYes;
}

}  // namespace velt
