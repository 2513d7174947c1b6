/*
 * Drives one DeClickChannel per channel of the soundfile. Check allocates the channels and
 * buffers, Configure turns the restoration parameters into channel settings, and Process reads the
 * source in blocks and hands each piece to the channels in turn. Drain writes the frames that
 * every channel has made final to the destination, the optional extra (pre-postfilter) file and
 * the detection file. Because the reader runs kLookAhead samples ahead of the detector, output
 * trails input, and the channels' Finish flushes what is left after the loop. alarmRun_ carries
 * open alarm runs from one drain to the next, so a run split by a drain is counted once.
 */
#include "restore/declick_engine.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "core/detection_bits.h"
#include "core/detection_file.h"
#include "core/progress.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "core/wave_file.h"
#include "restore/declick_texts.h"
#include "run/run_texts.h"

namespace velt {

namespace {

// Progress is reported every (end - first - 767) / 25 samples, at most every 256.
constexpr std::int64_t kProgressLead = 767;
constexpr std::int64_t kProgressSteps = 25;
constexpr std::int64_t kProgressMaxStep = 256;

// True when anything exists at the path; access with F_OK checks no permission.
bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Maps the stored large-block choice to the side of this run; any other code gives None.
RebuildSide SideOf(std::int16_t largeBlocks) {
  switch (largeBlocks) {
    case kLargeBlocksLeft:
    case kLargeBlocksBoth:
      return RebuildSide::Left;  // Both is two runs, the first one from the left
    case kLargeBlocksRight:
      return RebuildSide::Right;
    default:
      return RebuildSide::None;
  }
}

}  // namespace

// The files of one run, plus whether the detection file was opened and its length at opening;
// reads and writes compare positions against that length to tell existing bytes from new ones.
class DeClickEngine::Files {
 public:
  explicit Files(UserInterface& ui) : source(&ui), destination(&ui), extra(&ui), detection(&ui) {}

  // Closes what is open, the destination with its header brought up to date (also after a failed
  // write, so the frames that reached the disk stay described); false when that did not work.
  bool Close() {
    // Each file is closed even after an earlier failure, because the call stands before `&& ok`
    // and is evaluated first.
    bool ok = true;
    if (destination.IsOpen()) {
      ok = destination.FlushHeader() && ok;
      ok = destination.Close() && ok;
    }
    if (extra.IsOpen()) ok = extra.Close() && ok;
    if (detection.IsOpen()) ok = detection.Close() && ok;
    if (source.IsOpen()) source.Close();
    return ok;
  }

  WaveFile source;
  WaveFile destination;
  WaveFile extra;
  DetectionFile detection;
  bool detectionOpen = false;
  std::int64_t detectionLength = 0;
};

DeClickEngine::DeClickEngine(UserInterface& ui, int channels) : RestorationEngine(ui), channels_(channels) {}

DeClickEngine::~DeClickEngine() = default;

// The channel constructor takes all of its buffers and throws std::bad_alloc when it cannot; that
// failure, like a failing assign, ends in an error message and false. Output buffers hold
// kOutputRing frames, the size of a channel's output ring.
bool DeClickEngine::Check() {
  try {
    for (int c = 0; c < channels_; ++c)
      engines_[c] = std::make_unique<DeClickChannel>();
    const auto frames = static_cast<std::size_t>(kBlockFrames);
    const auto outputs = static_cast<std::size_t>(DeClickChannel::kOutputRing);
    input_.assign(frames * static_cast<std::size_t>(channels_), 0);
    inputMarks_.assign(frames, 0);
    output_.assign(outputs * static_cast<std::size_t>(channels_), 0);
    rawOutput_.assign(outputs * static_cast<std::size_t>(channels_), 0);
    outputMarks_.assign(outputs, 0);
    oldMarks_.assign(outputs, 0);
  } catch (const std::bad_alloc&) {
    ui_.Error(text::kOutOfMemoryRestart);
    return false;
  }
  return true;
}

void DeClickEngine::Configure(const RestorationParameters& p, const RestorationFiles& files) {
  parameters_ = p;
  files_ = files;
  writeDetection_ = p.writeDetection != 0;
  ChannelSettings s;
  s.threshold = p.threshold;
  // A switched-off smoothing or postfilter becomes 0, which is the value the channel reads as off.
  s.smoothing = p.smoothingOff ? 0.0f : p.smoothing;
  s.postfiltering = p.postfilteringOff ? 0.0f : p.postfiltering;
  s.postfilterStepDown = p.postfilterStepDown;
  s.postfilterStepUp = p.postfilterStepUp;
  s.prefilter = p.prefilterCoefficient;
  s.detectionOff = p.detectionOff != 0;
  s.speech = p.speechAndMusic != 0 && !s.detectionOff;
  s.maxAlarmLength = p.maxAlarmLength;
  // A run that does not write a detection file reads one instead (DeDurev): its alarm bits mark
  // outliers, and large manual blocks are rebuilt from the chosen side.
  s.markedAlarms = !writeDetection_;
  s.largeBlocks = writeDetection_ ? RebuildSide::None : SideOf(p.largeBlocks);
  // The extra file of unfiltered values is written only with the postfilter on and a file named.
  extraOutput_ = p.extraOutput != 0 && s.postfiltering > 0 && !files.extraOutput.empty();
  for (int c = 0; c < channels_; ++c) {
    settings_[c] = s;
    // The channel index selects which bits of a detection byte belong to this channel.
    settings_[c].channel = c;
    engines_[c]->Configure(settings_[c]);
  }
}

void DeClickEngine::Finish() {
  for (auto& engine : engines_)
    engine.reset();
  input_ = {};
  inputMarks_ = {};
  output_ = {};
  rawOutput_ = {};
  outputMarks_ = {};
  oldMarks_ = {};
}

// Consecutive alarm-marked samples of a channel form one run, recorded when a sample without the
// mark ends it. For example, marks 1, 1, 0 record a run of 2 at the third sample: interventions
// rises by one and histogram_[2] by one. Runs of kHistogramSize - 1 or more share the last bucket.
// Each channel's runs count separately.
void DeClickEngine::CountAlarms(std::int64_t from, std::int64_t to) {
  auto record = [&](std::int64_t& run) {
    if (run == 0) return;
    ++figures_.interventions;
    ++histogram_[static_cast<std::size_t>(std::min<std::int64_t>(run, kHistogramSize - 1))];
    run = 0;
  };
  for (std::int64_t t = from; t < to; ++t) {
    for (int c = 0; c < channels_; ++c) {
      if (engines_[c]->Marks(t) & DeClickChannel::kMarkAlarm) {
        ++alarmRun_[c];
      } else {
        record(alarmRun_[c]);
      }
    }
  }
  // Once the range end is reached no sample follows, so open runs are recorded here; they are zero
  // afterwards, so a later call records nothing twice.
  if (to >= writeTo_) {
    for (int c = 0; c < channels_; ++c)
      record(alarmRun_[c]);
  }
}

bool DeClickEngine::Drain(Files& files, std::int64_t upTo) {
  // written_ moves up to upTo even when nothing is written, so the look-back frames before
  // writeFrom_ and the look-ahead frames after writeTo_ are read for context but never written.
  const std::int64_t from = std::max(written_, writeFrom_);
  const std::int64_t to = std::min(upTo, writeTo_);
  written_ = std::max(written_, upTo);
  if (from >= to) return true;
  const std::int64_t count = to - from;
  CountAlarms(from, to);
  float* out = output_.data();
  float* raw = rawOutput_.data();
  std::uint8_t* marks = outputMarks_.data();
  const std::uint8_t alarmBits[2] = {bits::kAlarmLeft, bits::kAlarmRight};
  const std::uint8_t speechBits[2] = {bits::kSpeechLeft, bits::kSpeechRight};
  // The detection bits this run owns: each channel's alarm bit, and its speech bit when speech
  // marks are written.
  std::uint8_t replaced = 0;
  for (int c = 0; c < channels_; ++c)
    replaced |= alarmBits[c] | (speechMarks_ ? speechBits[c] : 0);
  for (std::int64_t k = 0; k < count; ++k) {
    const std::int64_t t = from + k;
    std::uint8_t byte = 0;
    for (int c = 0; c < channels_; ++c) {
      out[k * channels_ + c] = engines_[c]->Output(t);
      raw[k * channels_ + c] = engines_[c]->RawOutput(t);
      const std::uint8_t m = engines_[c]->Marks(t);
      if (m & DeClickChannel::kMarkAlarm) byte |= alarmBits[c];
      if (speechMarks_ && (m & DeClickChannel::kMarkSpeech)) byte |= speechBits[c];
    }
    marks[k] = byte;
  }
  if (files.destination.WriteSamples(out, count) != count) return false;
  if (extraOutput_ && files.extra.WriteSamples(raw, count) != count) return false;
  if (writeDetection_ && files.detectionOpen) {
    // Stretches inside the old detection file are merged. For example, with stereo and no speech
    // marks, an old byte holding the left speech and left alarm bits and a new byte holding the
    // right alarm bit give left speech plus right alarm.
    if (files.detection.GetPosition() < files.detectionLength) {
      // Rewriting a stretch of an existing file: only this run's bits change.
      const std::int64_t at = files.detection.GetPosition();
      // Zeroed first, so bytes a short read does not reach count as unmarked.
      std::fill(oldMarks_.begin(), oldMarks_.begin() + count, std::uint8_t{0});
      if (files.detection.Read(oldMarks_.data(), count) < 0) return false;
      for (std::int64_t k = 0; k < count; ++k) {
        marks[k] = static_cast<std::uint8_t>((oldMarks_[static_cast<std::size_t>(k)] & ~replaced) | marks[k]);
      }
      // Reading advanced the position, so it is moved back before the merged bytes overwrite the
      // same stretch.
      if (files.detection.Seek(at, SeekOrigin::Begin) != at) return false;
    }
    if (files.detection.Write(marks, count) != count) return false;
  }
  return true;
}

// A negative rangeStart means the whole file. Otherwise frames from kLookBack before the range to
// kLookAhead after it are read, clamped to the file, to give the detector context, but only
// [start, stop) is written.
RunStatus DeClickEngine::Process(std::int64_t rangeStart, std::int64_t rangeEnd, bool showReport) {
  RunTimer timer;
  histogram_.fill(0);
  alarmRun_[0] = alarmRun_[1] = 0;
  speechMarks_ = false;
  Files files(ui_);
  if (!files.source.Open(files_.source, kOpenRead)) return RunStatus::Failed;
  const WaveHeader format = files.source.Header();
  const std::int64_t length = files.source.GetLength();
  if (format.channels != channels_) {
    ui_.Error(text::kEngineChannels);
    return RunStatus::Failed;
  }
  const bool whole = rangeStart < 0;
  const std::int64_t start = whole ? 0 : std::clamp<std::int64_t>(rangeStart, 0, length);
  const std::int64_t stop = whole ? length : std::clamp<std::int64_t>(rangeEnd, start, length);
  const std::int64_t first = whole ? 0 : std::max<std::int64_t>(0, start - kLookBack);
  const std::int64_t end = whole ? length : std::min(length, stop + kLookAhead);
  writeFrom_ = start;
  writeTo_ = stop;
  written_ = first;
  figures_.samplesPerSec = format.samplesPerSec;
  for (int c = 0; c < channels_; ++c) {
    // 8- and 16-bit destinations take whole, clamped 16-bit values; wide ones keep the fraction.
    settings_[c].wholeSamples = !format.IsWide();
    engines_[c]->Configure(settings_[c]);
  }
  // Start needs kLookAhead samples to fill the delay line before any detection.
  if (end - first < DeClickChannel::kLookAhead) {
    ui_.Error(text::kTooShortToInitialise);
    return RunStatus::Failed;
  }

  if (!OpenOutputs(files, format, whole, start, length)) {
    files.Close();
    return RunStatus::Failed;
  }

  // Reads frames [at, at + count) and, in a DeDurev run, their detection bytes (zero past the
  // detection file's end).
  std::int64_t readPosition = first;
  // Reads from the source's current position. In a DeDurev run the detection file is sought to the
  // same position each time; bytes past its end stay zero.
  auto readBlock = [&](std::int64_t count) -> std::int64_t {
    const std::int64_t got = files.source.ReadSamples(input_.data(), count);
    if (got <= 0) return got;
    if (!writeDetection_ && files.detectionOpen) {
      std::fill(inputMarks_.begin(), inputMarks_.begin() + got, std::uint8_t{0});
      if (readPosition < files.detectionLength) {
        if (files.detection.Seek(readPosition, SeekOrigin::Begin) < 0) return -1;
        if (files.detection.Read(inputMarks_.data(), got) < 0) return -1;
      }
    }
    readPosition += got;
    return got;
  };
  const std::uint8_t* marks = (!writeDetection_ && files.detectionOpen) ? inputMarks_.data() : nullptr;

  // The first kLookAhead frames prime the delay line; a shorter read fails the run.
  if (files.source.Seek(first, SeekOrigin::Begin) < 0 ||
      readBlock(DeClickChannel::kLookAhead) != DeClickChannel::kLookAhead) {
    files.Close();
    return RunStatus::Failed;
  }
  for (int c = 0; c < channels_; ++c)
    engines_[c]->Start(first, input_.data() + c, channels_, marks);

  // A 100767-frame run gives (100767 - 767) / 25 = 4000, clamped to 256; the shortest allowed run,
  // 2047 frames, gives 51.
  const std::int64_t step =
      std::clamp<std::int64_t>((end - first - kProgressLead) / kProgressSteps, 1, kProgressMaxStep);
  std::int64_t nextReport = first + step;
  RunStatus status = RunStatus::Done;
  bool numericalError = false;
  timer.Start();
  while (readPosition < end && status == RunStatus::Done && !numericalError) {
    const std::int64_t blockStart = readPosition;
    const std::int64_t got = readBlock(std::min(kBlockFrames, end - readPosition));
    if (got <= 0) {
      status = RunStatus::Failed;  // the file layer said why
      break;
    }
    for (std::int64_t done = 0; done < got && !numericalError;) {
      // Detector position of the next sample: 2047 behind the reader.
      const std::int64_t detector = blockStart + done - DeClickChannel::kLookAhead;
      // Pieces end exactly at nextReport so progress is reported at the detector position it
      // names; a piece is at least 1 frame and never passes the block.
      const std::int64_t piece = std::clamp<std::int64_t>(nextReport - detector, 1, got - done);
      // The channel engines take the piece in turn, each handing over to the next with 10001.
      for (int c = 0; c < channels_; ++c) {
        const int code = engines_[c]->ProcessBlock(input_.data() + done * channels_ + c, channels_,
                                                   marks ? marks + done : nullptr, piece);
        // Every code other than kHandOver ends the run; the only other code is kNumericalError.
        if (code != DeClickChannel::kHandOver) {
          numericalError = true;
          break;
        }
      }
      done += piece;
      if (detector + piece >= nextReport) {
        nextReport += step;
        const double fraction =
            static_cast<double>(detector + piece - first) / static_cast<double>(end - first);
        if (progress_ && progress_->Report(fraction) == Flow::Stop) {
          status = RunStatus::BrokenOff;
          break;
        }
      }
    }
    // A frame is written only once all channels have made it final.
    std::int64_t ready = engines_[0]->OutputEnd();
    for (int c = 1; c < channels_; ++c)
      ready = std::min(ready, engines_[c]->OutputEnd());
    if (!Drain(files, ready)) status = RunStatus::DiskFull;
  }

  const bool reachedEnd = status == RunStatus::Done && !numericalError && readPosition >= end;
  if (numericalError) {
    ui_.Error(text::kNumericalError);
    status = RunStatus::Failed;
  }
  // Without reaching the end, the last sample counted as done is the last detected one.
  std::int64_t lastReached = engines_[0]->DetectorPosition() - 1;
  if (status != RunStatus::DiskFull && status != RunStatus::Failed) {
    for (int c = 0; c < channels_; ++c)
      engines_[c]->Finish(reachedEnd);
    std::int64_t ready = engines_[0]->OutputEnd();
    for (int c = 1; c < channels_; ++c)
      ready = std::min(ready, engines_[c]->OutputEnd());
    if (!Drain(files, ready)) status = RunStatus::DiskFull;
    if (reachedEnd) lastReached = end - 1;
  } else if (numericalError) {
    // What was estimated before the failure is sound and stays.
    for (int c = 0; c < channels_; ++c)
      engines_[c]->Finish(false);
    std::int64_t ready = engines_[0]->OutputEnd();
    for (int c = 1; c < channels_; ++c)
      ready = std::min(ready, engines_[c]->OutputEnd());
    // The status is already Failed, so a failing write here changes nothing.
    Drain(files, ready);
  }
  // Records alarms still open at the range's end if the last drain did not already do it.
  CountAlarms(writeTo_, writeTo_);  // alarms that run up to the range's end

  if (progress_ && reachedEnd) progress_->Report(showReport ? 1.0 : 0.99);
  lastReached = std::min(lastReached, writeTo_ - 1);
  figures_.samples = std::max<std::int64_t>(0, lastReached - writeFrom_ + 1);
  // The run counts as interrupted when it stopped before the last frame of the range.
  figures_.interrupted = lastReached < writeTo_ - 1;
  figures_.seconds = timer.WholeSeconds();
  figures_.preciseSeconds = timer.Seconds();
  // A close error is reported unless disk-full status already stands, which keeps its own code.
  if (!files.Close() && status != RunStatus::DiskFull) {
    ui_.Error(text::kErrorClosingFiles);
    return RunStatus::Failed;
  }
  return status;
}

bool DeClickEngine::OpenOutputs(Files& files, const WaveHeader& format, bool whole, std::int64_t start,
                                std::int64_t length) {
  // A whole-file run or a separate destination makes a new file with the source's header and
  // chunks. Otherwise the existing destination is edited in place at start and must match the
  // source's format.
  if (whole || files_.separateDestination) {
    if (!files.destination.Open(files_.destination, kOpenCreateReadWrite)) return false;
    if (!files.destination.SetHeader(format)) return false;
    if (!files.destination.TakeChunksFrom(files.source, files_.history)) return false;
  } else {
    if (!files.destination.Open(files_.destination, kOpenReadWrite)) return false;
    // Bits alone do not tell 32-bit PCM from float.
    if (!files.destination.Header().SameFormat(format) || files.destination.Format() != FormatOf(format)) {
      ui_.Error(text::kDestinationNotLikeSource);
      return false;
    }
    if (files.destination.Seek(start, SeekOrigin::Begin) < 0) return false;
  }

  if (!files_.detection.empty()) {
    if (writeDetection_) {
      // Speech marks go only into a detection file this run makes (a whole-file run deletes the old
      // one first), so that marks a user has edited are never overwritten.
      const bool existed = Exists(files_.detection);
      speechMarks_ = settings_[0].speech && !existed;
      // A range run with no detection file makes a zero-filled one of the source's length first,
      // so every later seek and write lands inside it.
      if (!whole && !existed && !MakeZeroDetectionFile(files_.detection, length, -1, &ui_)) return false;
      if (!files.detection.Open(files_.detection, whole ? kOpenCreateReadWrite : kOpenReadWrite))
        return false;
      files.detectionLength = files.detection.GetLength();
      if (files.detection.Seek(start, SeekOrigin::Begin) < 0) return false;
    } else {
      if (!files.detection.Open(files_.detection, kOpenRead)) return false;
      files.detectionLength = files.detection.GetLength();
    }
    files.detectionOpen = true;
  }

  // The extra file is created with the source's format.
  if (extraOutput_ && !files.extra.Open(files_.extraOutput, kOpenCreateReadWrite, &format)) return false;
  return true;
}

}  // namespace velt
