// The seam through which engines, file layers and the run frame talk to the user.
//
// Messages leave through an injected UserInterface, never through a global sink: the command line
// passes a terminal implementation, tests a scripted one (testsupport/scripted_user_interface.h),
// the desktop later a dialog one. Texts are the system's own, verbatim, including the accelerator
// ampersands of button labels ("&Copy"). Each question carries a stable key so that a front end can
// answer it from its options and a test can script it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

struct Question {
  std::string key;                   // stable identifier, e.g. "register.confirm"
  std::string text;                  // the system's text, verbatim
  std::string caption;               // window caption where the system gives one; else empty
  std::vector<std::string> buttons;  // labels in order, e.g. {"&Yes", "&No"}
  int safeChoice = 0;                // index taken when nobody can answer
};

// Index of the button chosen.
enum YesNo : int { kYes = 0, kNo = 1 };
enum YesNoCancel : int { kYesOf3 = 0, kNoOf3 = 1, kCancelOf3 = 2 };
enum OkCancel : int { kOk = 0, kCancel = 1 };

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A failure (stop icon).
  virtual void Error(std::string_view text) = 0;
  // A report or notice (information icon).
  virtual void Information(std::string_view text) = 0;
  // A warning that needs no answer (the caption "VELT - Warning" in the desktop).
  virtual void Warning(std::string_view text) { Error(text); }
  // A question with a set of buttons; returns the index of the button chosen.
  virtual int Ask(const Question& question) = 0;
  // A one-field text dialog; nullopt when cancelled.
  virtual std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                             std::string_view initial) = 0;
};

// The common button sets.
Question YesNoQuestion(std::string key, std::string text, int safeChoice = kNo);
Question YesNoCancelQuestion(std::string key, std::string text, int safeChoice = kCancelOf3);
Question OkCancelQuestion(std::string key, std::string text, std::string caption = {},
                          int safeChoice = kCancel);

// Shorthand for a Yes/No question: true for Yes.
bool AskYes(UserInterface& ui, std::string key, std::string text, bool safeAnswer = false);

// A UserInterface that says nothing and always takes the safe choice; for quiet probes and engines
// run without a front end.
class SilentUserInterface final : public UserInterface {
 public:
  void Error(std::string_view) override {}
  void Information(std::string_view) override {}
  int Ask(const Question& question) override { return question.safeChoice; }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
};

}  // namespace velt
