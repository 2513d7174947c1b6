/*
 * Builds, stores and shows the parameter record of a DeClick run. FromRun fills a record from the
 * run's settings and result. Encode and Decode move the fields in one fixed order through the byte
 * writer and reader, and leave out the last field, the maximum alarm length, when old is set. The
 * descriptor forwards to both and picks the old layout from its tool code. DeClickParameterText
 * turns a record into the info view's lines, which are separated by CRLF.
 */
#include "restore/declick_record.h"

#include <fmt/printf.h>

#include "core/byte_io.h"
#include "restore/restoration_parameters.h"

namespace velt {

namespace {

// A narrow literal that holds the UTF-8 bytes of U+00A0, more than one char, so it is appended
// with += and not push_back.
constexpr const char* kNbsp = "\u00A0";

// The text with every blank turned into a no-break space.
std::string Unbreakable(std::string text) {
  // Other bytes are copied one by one, so any UTF-8 already in the text passes through unchanged;
  // "stereo left" becomes "stereo", a no-break space, then "left".
  std::string out;
  for (char c : text) {
    if (c == ' ') {
      out += kNbsp;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The bits are tested from right to left to stereo to pseudostereo, and the first one set wins, so
// a mode of kStereo|kStereoLeft reads "stereo left"; a mode with none of these bits, kMono alone
// included, reads "mono".
std::string ChannelWord(std::uint16_t mode) {
  if (mode & DeClickRecord::kStereoRight) return Unbreakable("stereo right");
  if (mode & DeClickRecord::kStereoLeft) return Unbreakable("stereo left");
  if (mode & DeClickRecord::kStereo) return "stereo";
  if (mode & DeClickRecord::kPseudostereo) return std::string("pseudostereo") + kNbsp;
  return "mono";
}

}  // namespace

DeClickRecord DeClickRecord::FromRun(const RestorationParameters& p, const RunResult& result, int channels) {
  DeClickRecord r;
  // Two channels give kStereo and any other count gives kMono, plus the material bit; for example,
  // a stereo run on speech and music gives 0x04|0x40 = 0x44.
  r.mode = static_cast<std::uint16_t>((channels == 2 ? kStereo : kMono) |
                                      (p.speechAndMusic ? kMusicAndSpeech : kMusic));
  r.smoothing = p.smoothing;
  r.postfiltering = p.postfiltering;
  r.threshold = p.threshold;
  // A record made from a run always has retouch 0, so its text never shows "Retouch,".
  r.retouch = 0;
  r.interventions = result.interventions;
  r.ratio = result.ratio;
  r.postfilterStepDown = p.postfilterStepDown;
  r.postfilterStepUp = p.postfilterStepUp;
  r.prefilterCoefficient = p.prefilterCoefficient;
  r.detectionOff = p.detectionOff;
  r.smoothingOff = p.smoothingOff;
  r.postfilteringOff = p.postfilteringOff;
  r.maxAlarmLength = p.maxAlarmLength;
  return r;
}

// Field sizes add up to 2+4+4+4+2+4+4+4+4+4+2+2+2 = 42 bytes, and the optional u16 makes 44, which
// matches kOldSize and kSize.
void DeClickRecord::Encode(std::span<std::uint8_t> out, bool old) const {
  ByteWriter w(out);
  w.u16(mode);
  w.f32(smoothing);
  w.f32(postfiltering);
  w.f32(threshold);
  w.u16(retouch);
  w.i32(interventions);
  w.f32(ratio);
  w.f32(postfilterStepDown);
  w.f32(postfilterStepUp);
  w.f32(prefilterCoefficient);
  w.u16(detectionOff);
  w.u16(smoothingOff);
  w.u16(postfilteringOff);
  if (!old) w.u16(maxAlarmLength);
}

// The fields go into a local record, which is copied to out only when the reader reports no
// overrun, so out stays unchanged on a short input.
bool DeClickRecord::Decode(std::span<const std::uint8_t> in, DeClickRecord& out, bool old) {
  ByteReader r(in);
  DeClickRecord d;
  d.mode = r.u16();
  d.smoothing = r.f32();
  d.postfiltering = r.f32();
  d.threshold = r.f32();
  d.retouch = r.u16();
  d.interventions = r.i32();
  d.ratio = r.f32();
  d.postfilterStepDown = r.f32();
  d.postfilterStepUp = r.f32();
  d.prefilterCoefficient = r.f32();
  d.detectionOff = r.u16();
  d.smoothingOff = r.u16();
  d.postfilteringOff = r.u16();
  if (!old) d.maxAlarmLength = r.u16();
  if (!r.ok()) return false;
  out = d;
  return true;
}

std::string DeClickParameterText(const DeClickRecord& r, bool old) {
  const std::string material =
      (r.mode & DeClickRecord::kMusicAndSpeech) ? Unbreakable("music and speech") : "music";
  // For example: "Processing mode: stereo, music." with a no-break space after the colon.
  const std::string mode =
      fmt::sprintf(std::string("Processing mode:") + kNbsp + "%s, %s.", ChannelWord(r.mode), material);
  const std::string threshold = r.detectionOff
                                    ? Unbreakable("Detection off")
                                    : fmt::sprintf(Unbreakable("Detection threshold: %2.3f"), r.threshold);
  const std::string smoothing = r.smoothingOff
                                    ? Unbreakable("Smoothing off")
                                    : fmt::sprintf(Unbreakable("Smoothing factor: %2.3f"), r.smoothing);
  const std::string postfiltering =
      r.postfilteringOff ? Unbreakable("Postfiltering off")
                         : fmt::sprintf(Unbreakable("Postfiltering factor: %2.3f"), r.postfiltering);
  // With retouch 0 the field is empty, and the line then ends in ", " followed by nothing.
  const std::string retouch = r.retouch ? "Retouch," : "";
  // The code-1 layout has the same lines but no maximum-length clause.
  if (old) {
    return fmt::sprintf(
        "%s\r\n%s, %s,\r\n%s, %s\r\nTotal number of interventions: %d,\r\nProcessing time/play time ratio: %2.3f.",
        mode, threshold, smoothing, postfiltering, retouch, r.interventions, r.ratio);
  }
  const std::string maxLength =
      fmt::sprintf(Unbreakable("Maximum length of detection alarms: %d"), r.maxAlarmLength);
  return fmt::sprintf(
      "%s\r\n%s, %s,\r\n%s, %s, %s\r\nTotal number of interventions: %d,\r\nProcessing time/play time ratio: %2.3f.",
      mode, threshold, smoothing, postfiltering, maxLength, retouch, r.interventions, r.ratio);
}

void DeClickDescriptor::WriteRecord(ParameterRecord& field) const {
  // The field is zeroed first, so any bytes the encoding does not reach (two of them in the
  // 42-byte form) are written as zeros.
  field.fill(0);
  record_.Encode(field, code_ == ToolCode::DeClickOld);
}

bool DeClickDescriptor::ReadRecord(const ParameterRecord& field) {
  return DeClickRecord::Decode(field, record_, code_ == ToolCode::DeClickOld);
}

std::string DeClickDescriptor::ParameterText() const {
  return DeClickParameterText(record_, code_ == ToolCode::DeClickOld);
}

}  // namespace velt
