/*
 * Builds the info view of a soundfile from its info record. InfoLines loads the record through a
 * LastMessage interface, which captures the load error instead of showing it. It then emits keyed
 * lines for format, length, origin, the free texts and the processing parameters.
 * ProcessingParameters uses the ToolCatalog to turn the tool code, history entries and local tools
 * into names and parameter texts. InfoText aligns the lines into a label column. Helpers unpack
 * the packed date, clock and playing-time numbers.
 */
#include "soundtree/info_text.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/user_interface.h"
#include "core/wave_header.h"
#include "soundtree/info_record.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/registry.h"
#include "soundtree/texts.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

namespace {

// Keeps the last message so that the view can show why it could not read the record.
class LastMessage final : public UserInterface {
 public:
  // Each error overwrites the last one, so only the final message is kept. Questions get their
  // safe choice, text prompts get no answer, and information is dropped.
  void Error(std::string_view text) override { message = text; }
  void Information(std::string_view) override {}
  int Ask(const Question& question) override { return question.safeChoice; }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::string message;
};

// Splits the packed numbers by digit groups. Only hours and minutes of the clock are shown: time
// 13452000 gives hour 13, minute 45.
std::string DateText(std::int32_t date, std::int32_t time) {
  const std::string day = fmt::sprintf(text::kDate, static_cast<long>(date / 10000),
                                       static_cast<long>(date / 100 % 100), static_cast<long>(date % 100));
  const std::string clock =
      fmt::sprintf(text::kTime, static_cast<long>(time / 1000000), static_cast<long>(time / 10000 % 100));
  return fmt::sprintf(text::kDateAndTime, day, clock);
}

// Tests the more specific bits first: mode 12 (stereo and stereo-left) shows as left. With no
// channel bit set, the word is empty.
const char* ChannelWord(std::uint16_t mode) {
  if (mode & OldDeClickRecord::kStereoRight) return text::kChannelStereoRight;
  if (mode & OldDeClickRecord::kStereoLeft) return text::kChannelStereoLeft;
  if (mode & OldDeClickRecord::kStereo) return text::kChannelStereo;
  if (mode & OldDeClickRecord::kPseudostereo) return text::kChannelPseudostereo;
  if (mode & OldDeClickRecord::kMono) return text::kChannelMono;
  return "";
}

}  // namespace

// Hundredths are dropped: 3020550 shows 3 h 2 min 5 s. Anything under a full second, including 0,
// shows the one-second text.
std::string PlayingTimeText(std::int32_t packed) {
  const long hours = packed / 1000000;
  const long minutes = packed / 10000 % 100;
  const long seconds = packed / 100 % 100;
  if (hours > 0) return fmt::sprintf(text::kHoursMinutesSeconds, hours, minutes, seconds);
  if (minutes > 0) return fmt::sprintf(text::kMinutesSeconds, minutes, seconds);
  if (seconds > 0) return fmt::sprintf(text::kSeconds, seconds);
  return text::kOneSecond;
}

// Material is music unless the music-and-speech bit is set. Each off flag replaces its value with
// the "off" text. A nonzero dedurev adds the retouch word.
std::string OldDeClickText(const InfoRecord& r) {
  const OldDeClickRecord& d = r.oldDeClick;
  const char* material =
      (d.mode & OldDeClickRecord::kMusicAndSpeech) ? text::kMaterialMusicAndSpeech : text::kMaterialMusic;
  const std::string mode = fmt::sprintf(text::kProcessingMode, ChannelWord(d.mode), material);
  const std::string threshold = r.detectionOff ? std::string(text::kDetectionOff)
                                               : fmt::sprintf(text::kDetectionThreshold, d.threshold);
  const std::string smoothing =
      r.smoothingOff ? std::string(text::kSmoothingOff) : fmt::sprintf(text::kSmoothingFactor, d.smoothing);
  const std::string postfiltering = r.postfilteringOff
                                        ? std::string(text::kPostfilteringOff)
                                        : fmt::sprintf(text::kPostfilteringFactor, d.postfiltering);
  return fmt::sprintf(text::kOldDeClickText, mode, threshold, smoothing, postfiltering,
                      d.dedurev ? text::kRetouch : "", d.interventions, d.ratio);
}

// A root contributes no tool text of its own. For a non-root record, code None selects the old
// DeClick text. Each history step starts with "\r\n" even when nothing precedes it.
std::string ProcessingParameters(const InfoRecord& record, const ToolCatalog& tools) {
  std::string out;
  // A root was made by no tool; its tool code is 0 only because nothing was ever stored there.
  if (!record.root) {
    out = record.toolCode == ToolCode::None ? OldDeClickText(record)
                                            : tools.Read(record.toolCode, record.parameters)->ParameterText();
  }
  for (const HistoryEntry& entry : record.history) {
    const auto step = tools.Read(entry.code, entry.parameters);
    out += "\r\n" + step->Name() + ":\r\n" + step->ParameterText();
  }
  if (!record.localTools.empty()) {
    std::vector<std::string> names;
    // Make is used because only a name is needed and there is no parameter record.
    for (ToolCode code : record.localTools)
      names.push_back(tools.Make(code)->Name());
    // Adds a separator only when something comes before the local-tool list.
    if (!out.empty()) out += "\r\n";
    out += std::string(text::kLocalProcessing) + fmt::format("{}", fmt::join(names, ", ")) + ".";
  }
  return out;
}

std::vector<InfoLine> InfoLines(const std::string& soundfile, const ToolCatalog& tools) {
  LastMessage reason;
  InfoRecord r;
  // A load failure yields a single "error" line carrying the captured message.
  if (!r.Load(InfoFilePath(soundfile), reason)) return {{"error", "Info", reason.message}};

  struct stat st;
  // When stat fails, exists is false: the Length line shows the deleted text, while the format
  // lines still come from the record.
  const bool exists = ::stat(soundfile.c_str(), &st) == 0;
  // A soundfile that is only a header holds no format worth showing.
  const bool empty = exists && st.st_size <= static_cast<off_t>(WaveHeader::kSize);
  const auto format = [empty](std::string value) { return empty ? std::string(text::kVoid) : value; };

  std::vector<InfoLine> lines;
  lines.push_back({"file", "File name", FileNameOf(soundfile)});
  lines.push_back({"format", "Format", format(text::kWaveFormat)});
  lines.push_back({"resolution", "Sampling resolution",
                   format(fmt::sprintf(text::kBitsPerSample, r.bitsPerSample) +
                          (r.sampleFormatTag == WaveHeader::kFormatFloat ? " (float)" : ""))});
  lines.push_back(
      {"frequency", "Frequency", format(fmt::sprintf(text::kHertz, static_cast<long>(r.samplingFrequency)))});
  lines.push_back({"length", "Length",
                   exists ? fmt::sprintf(text::kBytes, static_cast<long>(st.st_size))
                          : std::string(text::kDeletedLength)});
  lines.push_back({"channels", "Channels", format(r.stereo ? text::kStereo : text::kMono)});
  lines.push_back({"playingTime", "Playing time", format(PlayingTimeText(r.playingTime))});
  if (r.root) {
    lines.push_back({"processingTool", "Processing tool",
                     fmt::sprintf(text::kSourceFile, text::kRootFile, text::kProgramName)});
    lines.push_back({"recordingDate", "Recording date", DateText(r.recordingDate, r.recordingTime)});
  } else {
    lines.push_back(
        {"sourceFile", "Source file",
         fmt::sprintf(text::kSourceFile, r.sourceFile, r.parentIsRoot ? text::kRoot : text::kDerivative)});
    // Code 0 is a record of the first generation, which only DeClick wrote.
    const ToolCode code = r.toolCode == ToolCode::None ? ToolCode::DeClickOld : r.toolCode;
    // The record names the tool where one code serves two (Resample and Trim length).
    lines.push_back({"processingTool", "Processing tool", tools.Read(code, r.parameters)->Name()});
    lines.push_back({"processingDate", "Processing date", DateText(r.processingDate, r.processingTime)});
  }
  lines.push_back({"recordingSource", "Recording source", r.recordingSource});
  lines.push_back({"soundCard", "Sound card", r.soundCard});
  lines.push_back({"contents", "Contents", r.contents});
  lines.push_back({"comments", "Comments", r.comments});
  lines.push_back({"processingParameters", "Processing parameters", ProcessingParameters(r, tools)});
  return lines;
}

// width is the longest label plus its colon. "Processing parameters" gives 22, so continuation
// lines get 24 spaces and line up under the value column.
std::string InfoText(const std::string& soundfile, const ToolCatalog& tools) {
  const std::vector<InfoLine> lines = InfoLines(soundfile, tools);
  std::size_t width = 0;
  for (const InfoLine& line : lines)
    width = std::max(width, line.label.size() + 1);
  const std::string indent(width + 2, ' ');
  std::string out;
  for (const InfoLine& line : lines) {
    out += fmt::format("{:<{}}  ", line.label + ":", width);
    // The system's texts break lines with "\r\n" (or "\r"); each line of a value goes under the first.
    for (std::size_t i = 0; i < line.value.size(); ++i) {
      const char c = line.value[i];
      if (c == '\r' || c == '\n') {
        // A "\r\n" pair counts as one break; a lone "\r" or "\n" breaks too.
        if (c == '\r' && i + 1 < line.value.size() && line.value[i + 1] == '\n') ++i;
        out += "\n" + indent;
      } else {
        out.push_back(c);
      }
    }
    // Trims trailing spaces. These include the two after a label with an empty value and the
    // indent left by a value ending in a break.
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    out += "\n";
  }
  return out;
}

}  // namespace velt
