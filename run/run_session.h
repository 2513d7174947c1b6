// The run session: what every front end does around a tool, written once.
//
//   RunSession session(ui, catalog, observer);
//   RunOutcome outcome = session.Run(tool, values, request);
//
// In order: the values against the tool's table, the source's format against the tool (its
// refusals), a destination that is the source refused, a result that would pass the format's 2 GB
// refused, an existing destination or detection file the user named replaced only with the user's
// word ("run.replace-named"), then for a whole-file or range run the frame's
// preparation (registration offer, names, free space, range copies), or for a stretch (preview, test
// run) an empty destination; the run itself with the front end's progress and Break, its timing and
// figures, the soundtree record of a registered source (also after a Break), and the report. Nothing
// is printed: the outcome says everything a terminal, JSON or a dialog needs to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "run/processing_run.h"
#include "run/run_range.h"
#include "run/run_report.h"
#include "run/tool.h"

namespace velt {

class ToolCatalog;

// The questions whether an existing file the user named may be replaced by a whole-file run or a
// stretch: the destination, and the detection file beside it or given. A front end answers them only
// with the user's own word for it (a Yes typed at a terminal, an option that says "replace"), never
// with a general Yes: a shell glob can turn an original into a "destination".
inline constexpr const char* kReplaceNamedKey = "run.replace-named";
inline constexpr const char* kReplaceNamedDetectionKey = "run.replace-named-detection";

// The front end's side of a run: the progress display (the terminal's bar with Ctrl-C as Break, a
// progress window with Abort) for the time of one run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The display for a run captioned `caption`; its Flow::Stop is the user's Break.
  virtual Progress& Begin(std::string_view caption) = 0;
  virtual void End() = 0;
};

// An observer that shows nothing and never breaks off (tests, batch runs).
class QuietObserver final : public RunObserver {
 public:
  Progress& Begin(std::string_view) override { return none_; }
  void End() override {}

 private:
  NoProgress none_;
};

struct SessionRequest {
  std::string source;
  std::string destination;  // empty: the frame's default name
  std::string detection;    // empty: beside the destination, for tools with a detection file
  RunRange range = RunRange::All();
  // Write only this stretch [start, end) of the source into the destination (which is then required)
  // and register nothing: a preview or a test run.
  std::optional<RunRange> stretch;
  // Offer to register an unregistered source (for the tools whose frame options offer it).
  bool offerRegistration = true;
  // Existing files among destination and detection may be replaced without asking: the user said so
  // beforehand, or the front end named a file of its own (a temporary it made).
  bool replaceNamed = false;
  // Change the source itself over the range instead of writing a destination (a tool whose abilities
  // say editsInPlace); nothing is registered. The whole file is changed only after the tool's
  // WholeFileQuestion. The undo, when the front end keeps one, is saved through `undo`.
  bool inPlace = false;
  InPlaceUndo* undo = nullptr;
};

enum class SessionEnd {
  Done,
  BrokenOff,    // the user's Break; what was done stays
  Refused,      // the values, the source or the destination were refused; nothing was written
  Cancelled,    // the user answered a question with No or Cancel; nothing was written
  Failed,       // the run failed; the reason was reported
  NothingToDo,  // the source already is what the run would make; nothing was written
};

struct RunOutcome {
  SessionEnd end = SessionEnd::Failed;
  std::string tool;  // the tool's caption
  RunPlan plan;
  RunFigures figures;
  ToolFigures toolFigures;
  std::string report;  // the completion report of a whole-file run; empty otherwise
  bool registered = false;
  bool stretchOnly = false;
  // Cancelled because this existing file was not to be replaced; nothing was written.
  std::string kept;
};

// Passes everything on and remembers whether an error was shown, so that a run that did not start
// can be told apart: refused (an error was shown) or cancelled at a question.
class WatchedUserInterface final : public UserInterface {
 public:
  explicit WatchedUserInterface(UserInterface& inner) : inner_(inner) {}
  void Error(std::string_view text) override {
    ++errors_;
    inner_.Error(text);
  }
  void Information(std::string_view text) override { inner_.Information(text); }
  void Warning(std::string_view text) override { inner_.Warning(text); }
  int Ask(const Question& question) override { return inner_.Ask(question); }
  std::optional<std::string> AskText(std::string_view key, std::string_view prompt,
                                     std::string_view initial) override {
    return inner_.AskText(key, prompt, initial);
  }
  bool ErrorShown() const { return errors_ > 0; }
  int ErrorCount() const { return errors_; }

 private:
  UserInterface& inner_;
  int errors_ = 0;
};

class RunSession {
 public:
  RunSession(UserInterface& ui, const ToolCatalog& catalog, RunObserver& observer,
             TemporaryFolder& temporary = TemporaryFolder::Standard())
      : ui_(ui), catalog_(catalog), observer_(observer), temporary_(temporary) {}

  RunOutcome Run(Tool& tool, const ParameterValues& values, const SessionRequest& request);

 private:
  UserInterface& ui_;
  const ToolCatalog& catalog_;
  RunObserver& observer_;
  TemporaryFolder& temporary_;
};

}  // namespace velt
