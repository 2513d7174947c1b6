// The one shape every processing tool has: DeClick and DeDurev, DeNoise and DeHiss, the filters, the
// equalizer, the rate changes and the format conversions. A front end (the command line, later the
// workstation's dialogs and the Filter Builder) never needs per-tool code to run one: it fills the
// tool's ParameterTable, hands the values to a RunSession, and renders the outcome.
//
// The life of a tool object: Configure with checked values against the source's format (its refusals
// in the tool's own words, before anything is written), then at most one Run over the plan the
// session prepared, then its Descriptor for the soundtree record. Run takes its work buffers once,
// reports through the Progress once per block, never prints, and returns a RunStatus; messages go
// through the UserInterface. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_status.h"
#include "core/user_interface.h"
#include "core/wave_header.h"
#include "run/parameter_table.h"
#include "run/processing_run.h"
#include "run/run_report.h"
#include "soundtree/tool_code.h"

namespace velt {

class Progress;
class UserInterface;
class TemporaryFolder;
class ToolCatalog;
class ToolDescriptor;
class WaveFile;

// The front end's undo for a run that changes its source itself (a window's "Undo last edit", the
// command line's state folder). Begin keeps first .. last of the file (the soundfile, or with detection
// its detection file) before the tool's first write to it, and may refuse (reported): the file is then
// not touched. End records what the file became, also after a failure or a Break, so that the undo
// brings the kept frames back. One file at a time: each Begin is followed by its End.
class InPlaceUndo {
 public:
  virtual ~InPlaceUndo() = default;
  virtual bool Begin(const std::string& path, bool detection, std::int64_t first, std::int64_t last) = 0;
  virtual bool End() = 0;
};

// What the session hands a tool's run.
struct ToolRun {
  const RunPlan& plan;  // source, destination, detection, the range (whole file: RunRange::All())
  Progress& progress;
  UserInterface& ui;
  TemporaryFolder& temporary;
  // The range is a stretch to be written alone into an empty destination (a preview or test run).
  bool stretchOnly = false;
  // The descriptors of every tool, for a tool with its own frame that registers its result itself.
  const ToolCatalog* catalog = nullptr;
  // The tool and its parameters as a result's coding history names them ("velt declick threshold=6").
  std::string history{};
  // The run changes the source itself over the plan's range (plan.destination is the source); the
  // front end's undo, when it keeps one, is told before each file is touched.
  bool inPlace = false;
  InPlaceUndo* undo = nullptr;
};

// What a tool tells about its run beyond the frame's own figures.
struct ToolFigures {
  std::int64_t samples = 0;          // source frames processed
  std::int64_t interventions = -1;   // repairs made; negative for a tool that counts none
  std::vector<std::string> written;  // further files the run wrote (a detection file ...)
  // Further members of the JSON figures, each as a key and a JSON value.
  std::vector<std::pair<std::string, std::string>> json;
  // Further members whose values are texts (file names ...), as a key and the text.
  std::vector<std::pair<std::string, std::string>> jsonTexts;
  bool cancelled = false;   // a question of the run was answered with Cancel; nothing was done
  bool registered = false;  // a tool with its own frame registered its result
};

// Why a tool will not run with the values given on this source.
struct Refusals {
  std::vector<std::string> messages;  // empty: accepted
  bool source = false;                // the source is the problem, not the values
  // The source already is what the run would make: the message is information, and a script goes on.
  bool nothingToDo = false;
  bool Empty() const { return messages.empty(); }
};

struct ToolAbilities {
  bool ranges = true;        // runs over a range of a copy of the source
  bool stretchOnly = false;  // writes a stretch alone (preview, test run)
  bool inPlace = false;      // changes the source itself and writes no destination (Adjust sample rate)
  bool wideSamples = false;  // reads and writes 24-bit, 32-bit and float sources in their own format
  // Besides writing a destination, can change the source itself when the request asks for it
  // (SessionRequest::inPlace): the soundfile window's Reverse and fades, with undo.
  bool editsInPlace = false;
};

class Tool {
 public:
  virtual ~Tool() = default;

  // The command word ("declick", "lowpass").
  virtual std::string Key() const = 0;
  // The name the progress window and the report give ("DeClick", "Lowpass filter").
  virtual std::string Caption() const = 0;
  virtual ToolCode Code() const = 0;
  virtual const ParameterTable& Parameters() const = 0;
  virtual ToolAbilities Abilities() const { return {}; }
  // How the frame prepares the run: default names, detection file, restoration-source checks.
  virtual RunOptions FrameOptions() const { return {}; }
  // The question an in-place run over the whole file asks first ("Are you sure you want to reverse the
  // entire soundfile?"); No cancels it. None: the run goes ahead.
  virtual std::optional<Question> WholeFileQuestion() const { return std::nullopt; }

  // The source's format as the tool reads it: the standard is its RIFF header; a tool whose source is
  // no soundfile (RAW to WAV) says what the values make of it. Nullopt when the source cannot be
  // read (the reason was reported).
  virtual std::optional<WaveHeader> SourceFormat(const ParameterValues& values, const std::string& source,
                                                 UserInterface& ui);
  // Takes the values for a source of this format. Returns the refusals, in the tool's own words, when
  // the run cannot go ahead. The session holds the values to the table only afterwards, so that a
  // tool's own text (which may name a limit that depends on the source) is the one the user sees:
  // Configure must not trust a value to lie within its row's limits.
  virtual Refusals Configure(const ParameterValues& values, const WaveHeader& source) = 0;
  // Prepares a whole-file or range run: the standard is the frame's Prepare (registration, names,
  // objections, free space, range copies). A tool whose files are no soundtree members (the header
  // change, the RAW conversions) names and checks them itself and registers nothing. Nullopt when the
  // run must not start: an error was reported, or the user cancelled at a question.
  virtual std::optional<RunPlan> Prepare(ProcessingRun& frame, const std::string& source,
                                         const std::string& destination, RunRange range,
                                         const RunOptions& options, UserInterface& ui);
  // After Configure, before anything is prepared: whether a whole-file or range run of the files asked
  // for can go ahead (a range too close to an end for the tool's context, a detection file that does
  // not allow the choices made). `asked` holds the request's names (the destination and detection
  // may be empty: the frame's defaults), its range and the source's length. Not asked for stretches.
  virtual Refusals CheckRun(const RunPlan& /*asked*/) { return {}; }
  // The bytes of sample data a whole-file run over a source of this format writes, as near as can be
  // told before it runs (after Configure); the session refuses a run whose result the format cannot
  // hold. The standard is the source's own size: the tool keeps its format and its length.
  virtual std::int64_t ResultDataBytes(const WaveHeader& source) const { return source.dataSize; }
  virtual RunStatus Run(const ToolRun& run, ToolFigures& figures) = 0;
  // The record of the run that ended with these figures; null for a tool whose results are no
  // soundtree members (Code() is then ToolCode::None).
  virtual std::unique_ptr<ToolDescriptor> Descriptor(const ToolFigures& figures) const = 0;
  // The completion report of a whole-file run.
  virtual std::string Report(const RunFigures& figures) const { return NoiseReductionReport(figures); }
};

// Opens the run's files the usual way: the source for reading; for a whole-file run or a stretch a
// new destination of the source's format with no samples yet, for a range run the copy of the source
// the frame made. False when a file cannot be opened (the file layer reported it).
bool OpenRunFiles(const ToolRun& run, WaveFile& source, WaveFile& destination);
// Hands the source's descriptive chunks (and those with sample positions, while the result keeps the
// source's rate and length) to a new destination that holds no samples yet, with a line of coding
// history naming the run. Every tool that makes a new result calls it once, after creating it.
bool CarrySourceChunks(const ToolRun& run, WaveFile& source, WaveFile& destination);
// "velt lowpass cutoff=8000 order=4": the tool's key and every value, for the coding history.
std::string CodingHistoryText(const Tool& tool, const ParameterValues& values);
// The header of a new soundfile of the format that holds no samples yet.
WaveHeader EmptyLike(const WaveHeader& format);

}  // namespace velt
