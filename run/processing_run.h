// The frame every tool's run goes through, front end to front end:
//
//   ProcessingRun run(ui, tools);
//   auto plan = run.Prepare(source, destination, range, options);   // checks, names, preparation
//   if (!plan) return;                                               // refused or cancelled: nothing written
//   RunProgress progress(frontEndProgress, plan->range.WholeFile());
//   ... the engine reads plan->source, writes plan->destination (and plan->detection) ...
//   run.Register(*plan, descriptor);                                 // also after a Break
//
// Prepare does, in order: registration of an unregistered source as a soundtree root when the tool
// offers it ("Do you want to register this file?"), the source checks, the destination's name (the
// next soundtree member of a registered source, else the tool's default name, else the RESULT
// numbering; an existing file of that name is replaced by a whole-file run only when the user says so,
// "run.replace-destination"), the soundtree's objections, the free-space question, and the preparation of
// destination and detection file (deleted for a whole-file run; for a range run a copy of the source
// and a zero detection file, with the length questions). Every message and question goes through the
// UserInterface; the question keys are documented at each step for front ends that pre-answer them.
#pragma once

#include <optional>
#include <string>

#include "run/run_preparation.h"
#include "run/run_range.h"

namespace velt {

class UserInterface;
class ToolCatalog;
class ToolDescriptor;
class Progress;

struct RunOptions {
  // Refuse temporary files and sources shorter than 2048 samples (the restoration tools).
  bool restorationSource = false;
  // Offer to register an unregistered source as a soundtree root first (DeClick, DeNoise, DeHiss).
  bool offerRegistration = false;
  // The destination's name in the source's folder when the source is not registered and no name was
  // given ("ZUDOR.WAV" for DeClick); empty for the RESULT numbering.
  std::string defaultName;
  // The run writes or reads a detection file beside the destination (DeClick, DeDurev).
  bool detectionFile = false;
  // A given detection file path; empty: beside the destination with the extension "det".
  std::string detection;
  // The tool's run prepares its files and registers its result by itself (DeDurev repairs an existing
  // destination from its detection file and keeps the versions a user compares): a session hands it
  // the files as they were asked for.
  bool ownFrame = false;
};

struct RunPlan {
  std::string source;  // after a registration, the root's new path
  std::string destination;
  std::string detection;  // empty when the tool has none
  RunRange range;         // clamped to the source
  bool sourceRegistered = false;
  std::int64_t sourceLength = 0;
};

class ProcessingRun {
 public:
  ProcessingRun(UserInterface& ui, const ToolCatalog& tools) : ui_(ui), tools_(tools) {}

  // Nullopt when the run must not start (the reason was reported or the user cancelled).
  std::optional<RunPlan> Prepare(const std::string& source, const std::string& destination, RunRange range,
                                 const RunOptions& options, Progress* copyProgress = nullptr);
  // Registers the result when the source belongs to a soundtree: a whole-file run as the source's
  // new result with the tool's record, a range run by adding the tool to the destination's list of
  // local processing. True when there was nothing to do or it worked.
  bool Register(const RunPlan& plan, const ToolDescriptor& tool);

 private:
  UserInterface& ui_;
  const ToolCatalog& tools_;
};

}  // namespace velt
