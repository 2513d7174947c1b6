/*
 * Tests how ProcessingRun prepares a run. They cover which sources it accepts, how it names the
 * destination and detection file, registration, range checks, detection names that clash with the
 * source or destination, and the question asked when an existing destination or detection file has
 * another length. The fixture registers the restoration tools in a catalog and writes take.wav, a
 * 5000-frame two-channel sine, into a scratch folder. Each test builds a ProcessingRun over a
 * ScriptedUserInterface, which answers questions by key and records the questions it was asked and
 * the errors it was shown. The test then reads files back through Samples and DetectionBytes.
 */
#include "run/processing_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/detection_file.h"
#include "core/temporary_folder.h"
#include "core/wave_file.h"
#include "restore/declick_record.h"
#include "restore/restoration_tools.h"
#include "run/run_texts.h"
#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::ScratchDir;
using testing::ScriptedUserInterface;

// Read counts frames but fills interleaved samples, so the buffer is frames times channels: the
// fixture's 5000 stereo frames give 10000 values. A failed Open is only a non-fatal expectation,
// so the read still runs.
std::vector<std::int16_t> Samples(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  file.Read(out.data(), file.GetLength());
  return out;
}

// A detection file holds one byte per frame, so the fixture's source gives 5000 bytes.
std::vector<std::uint8_t> DetectionBytes(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(file.GetLength()));
  file.Read(out.data(), file.GetLength());
  return out;
}

class ProcessingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRestorationTools(tools_);
    source_ = dir_.File("take.wav");
    sourceSamples_ = testing::Sine(5000, 2, 440, 44100, 9000);
    testing::WriteCanonicalWave(source_, 2, 44100, 16, sourceSamples_);
  }
  ScratchDir dir_;
  ScriptedUserInterface ui_;
  ToolCatalog tools_;
  std::string source_;
  std::vector<std::int16_t> sourceSamples_;
};

TEST_F(ProcessingRunTest, SourceChecksRefuseShortAndTemporaryFiles) {
  struct Case {
    std::int64_t frames;
    bool accepted;
  };
  // 2047 and 2048 frames sit on either side of the shortest accepted source. Both cases rewrite
  // the same short.wav, and only the refusal is expected to report kTooShort.
  for (const Case c : {Case{2047, false}, Case{2048, true}}) {
    const std::string path = dir_.File("short.wav");
    testing::WriteCanonicalWave(path, 1, 22050, 16,
                                std::vector<std::int16_t>(static_cast<std::size_t>(c.frames)));
    ScriptedUserInterface ui;
    EXPECT_EQ(CheckRestorationSource(path, ui), c.accepted) << c.frames;
    if (!c.accepted) {
      EXPECT_EQ(ui.errors, std::vector<std::string>{text::kTooShort});
    }
  }
  // At 4096 frames this file is long enough, so the refusal can only come from its place in the
  // standard temporary folder. It lies outside the scratch folder, hence the unlink.
  const std::string temporary = TemporaryFolder::Standard().NextName("wav");
  testing::WriteCanonicalWave(temporary, 1, 22050, 16, std::vector<std::int16_t>(4096));
  ScriptedUserInterface ui;
  EXPECT_FALSE(CheckRestorationSource(temporary, ui));
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kTemporarySource});
  ::unlink(temporary.c_str());
}

TEST_F(ProcessingRunTest, AWholeFileRunOfAnUnregisteredSourceGetsTheToolsDefaultName) {
  RunOptions options;
  // With no destination given, the tool's default name is placed beside the source, and the
  // detection file takes the same stem with DET.
  options.restorationSource = options.offerRegistration = options.detectionFile = true;
  options.defaultName = "ZUDOR.WAV";
  {
    ProcessingRun run(ui_, tools_);
    const auto plan = run.Prepare(source_, "", RunRange::All(), options);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->destination, dir_.File("ZUDOR.WAV"));
    EXPECT_EQ(plan->detection, dir_.File("ZUDOR.DET"));
    EXPECT_FALSE(plan->sourceRegistered) << "without a terminal the registration question takes No";
    // Exactly one question, the registration one, is asked; the unscripted interface answers it
    // No, so the source stays unregistered.
    ASSERT_EQ(ui_.asked.size(), 1u);
    EXPECT_EQ(ui_.asked[0].key, "register.confirm");
    EXPECT_TRUE(run.Register(*plan, DeClickDescriptor()));
  }
  // A default name that is taken is replaced only when the user agrees.
  testing::WriteBytes(dir_.File("ZUDOR.WAV"), {1, 2, 3});
  ScriptedUserInterface refusing;
  // Without a Yes to run.replace-destination the occupied default name makes Prepare fail, and the
  // 3-byte file is left as it was.
  EXPECT_FALSE(ProcessingRun(refusing, tools_).Prepare(source_, "", RunRange::All(), options));
  EXPECT_EQ(testing::FileSize(dir_.File("ZUDOR.WAV")), 3);
  ScriptedUserInterface agreeing;
  agreeing.Answer("run.replace-destination", "&Yes");
  const auto plan = ProcessingRun(agreeing, tools_).Prepare(source_, "", RunRange::All(), options);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(testing::FileExists(plan->destination)) << "a whole-file run starts from nothing";
  // A name the user gave is theirs to replace.
  testing::WriteBytes(dir_.File("mine.wav"), {1, 2, 3});
  ScriptedUserInterface silent;
  // An explicit destination is replaced without any question, so the silent interface is enough.
  EXPECT_TRUE(
      ProcessingRun(silent, tools_).Prepare(source_, dir_.File("mine.wav"), RunRange::All(), options));
}

TEST_F(ProcessingRunTest, ARegisteredSourceGetsItsNextMemberAndTheResultIsRecorded) {
  // Agreeing to register, keeping the name and choosing Copy puts the source at take__00.WAV, and
  // the run's destination becomes the next member, take__01.WAV.
  ui_.Answer("register.confirm", "&Yes");
  ui_.Answer("register.change-name", "&No");
  ui_.Answer("register.copy-or-rename", "&Copy");
  ProcessingRun run(ui_, tools_);
  RunOptions options;
  options.offerRegistration = options.detectionFile = true;
  options.defaultName = "ZUDOR.WAV";
  const auto plan = run.Prepare(source_, "", RunRange::All(), options);
  ASSERT_TRUE(plan) << (ui_.errors.empty() ? "" : ui_.errors[0]);
  EXPECT_EQ(plan->source, dir_.File("take__00.WAV"));
  EXPECT_EQ(plan->destination, dir_.File("take__01.WAV"));
  testing::WriteCanonicalWave(plan->destination, 2, 44100, 16, sourceSamples_);

  DeClickRecord record;
  record.interventions = 12;
  // Register stores the tool code and its parameters in the destination's info file. Reading them
  // back through the catalog must show the 12 interventions in the parameter text.
  ASSERT_TRUE(run.Register(*plan, DeClickDescriptor(ToolCode::DeClick, record)));
  InfoRecord info;
  ASSERT_TRUE(info.Load(InfoFilePath(plan->destination), ui_));
  EXPECT_EQ(info.toolCode, ToolCode::DeClick);
  auto descriptor = tools_.Read(ToolCode::DeClick, info.parameters);
  EXPECT_NE(descriptor->ParameterText().find("Total number of interventions: 12,"), std::string::npos);
}

TEST_F(ProcessingRunTest, RangeRunsMakeTheDestinationACopyOfTheSourceAndAZeroDetectionFile) {
  ProcessingRun run(ui_, tools_);
  RunOptions options;
  options.detectionFile = true;
  options.defaultName = "ZUDOR.WAV";
  const auto plan = run.Prepare(source_, "", RunRange{1000, 2000}, options);
  ASSERT_TRUE(plan);
  EXPECT_EQ(Samples(plan->destination), sourceSamples_);
  // A range run needs the whole file in place, so the destination is a full copy of the source and
  // the detection file is 5000 zero bytes.
  EXPECT_EQ(DetectionBytes(plan->detection), std::vector<std::uint8_t>(5000, 0));

  // A range outside the file, or reaching past its end, is refused before anything is written.
  for (const RunRange outside : {RunRange{6000, 7000}, RunRange{0, 99999999}, RunRange{4999, 5001}}) {
    ScriptedUserInterface ui;
    ProcessingRun other(ui, tools_);
    EXPECT_FALSE(other.Prepare(source_, dir_.File("other.wav"), outside, options)) << outside.end;
    EXPECT_FALSE(testing::FileExists(dir_.File("other.wav")));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("which has 5000 samples (a range lies within 0 to 5000)"), std::string::npos)
        << ui.errors[0];
  }
  // The end is treated as exclusive: 4999..5000 covers the last frame and is accepted.
  EXPECT_TRUE(
      ProcessingRun(ui_, tools_).Prepare(source_, dir_.File("last.wav"), RunRange{4999, 5000}, options))
      << "a range may end at the last sample";
}

TEST_F(ProcessingRunTest, ADetectionFileNamedAsTheSourceOrTheDestinationIsRefusedAndNothingIsDeleted) {
  testing::WriteCanonicalWave(dir_.File("mine.wav"), 2, 44100, 16, sourceSamples_);
  // Naming the detection file as either the source or the destination is refused, and both wave
  // files must still hold the original samples afterwards.
  for (const std::string& detection : {source_, dir_.File("mine.wav")}) {
    ScriptedUserInterface ui;
    RunOptions options;
    options.detectionFile = true;
    options.detection = detection;
    EXPECT_FALSE(ProcessingRun(ui, tools_).Prepare(source_, dir_.File("mine.wav"), RunRange::All(), options));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("name a detection file of its own"), std::string::npos);
    EXPECT_EQ(Samples(source_), sourceSamples_);
    EXPECT_EQ(Samples(dir_.File("mine.wav")), sourceSamples_) << detection;
  }
}

// The destination and detection file of another length, each answer of the length question.
TEST_F(ProcessingRunTest, EachAnswerOfTheLengthQuestion) {
  // answer is the scripted reply; destinationFrames is the existing destination's length against
  // the source's 5000; framesAfter is the destination's length once Prepare returns;
  // processOffered tells whether the question text includes processing the file as it is.
  struct Case {
    const char* answer;
    std::int64_t destinationFrames;
    std::int64_t rangeEnd;
    bool prepared;
    std::int64_t framesAfter;
    bool processOffered;
  };
  // Process keeps 3000 frames and a 3000-byte detection file. Overwrite and both Copy cases end at
  // 5000, cutting the 7000-frame file down. Cancel leaves everything as it was. With a range
  // ending at 4000, past the 3000-frame file, Process is no longer offered.
  const Case cases[] = {
      {"&Process", 3000, 2000, true, 3000, true},
      {"&Overwrite the file", 3000, 2000, true, 5000, true},
      {"Copy the &missing part", 3000, 2000, true, 5000, true},
      {"Copy the &missing part", 7000, 2000, true, 5000, true},
      {"&Cancel", 3000, 2000, false, 3000, true},
      {"&Overwrite the file", 3000, 4000, true, 5000, false},  // the range passes the shorter file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(c.destinationFrames));
    const std::string destination = dir_.File("dest.wav");
    // The value 77 marks the old destination, so kept samples can be told from copied ones.
    std::vector<std::int16_t> marked(static_cast<std::size_t>(c.destinationFrames * 2), 77);
    testing::WriteCanonicalWave(destination, 2, 44100, 16, marked);
    ::unlink(dir_.File("dest.det").c_str());
    ASSERT_TRUE(MakeZeroDetectionFile(dir_.File("dest.det"), c.destinationFrames, -1));

    ScriptedUserInterface ui;
    ui.Answer("run.destination-length", c.answer);
    ProcessingRun run(ui, tools_);
    RunOptions options;
    options.detectionFile = true;
    const auto plan = run.Prepare(source_, destination, RunRange{1000, c.rangeEnd}, options);
    EXPECT_EQ(plan.has_value(), c.prepared);
    ASSERT_FALSE(ui.asked.empty());
    EXPECT_EQ(ui.asked[0].key, "run.destination-length");
    EXPECT_EQ(ui.asked[0].text,
              c.processOffered ? text::kDestinationLengthProcess : text::kDestinationLength);
    // The detection file has the same wrong length but follows the destination's answer rather
    // than asking again.
    EXPECT_EQ(ui.asked.size(), 1u) << "the detection file takes the destination's answer";

    const auto after = Samples(destination);
    EXPECT_EQ(static_cast<std::int64_t>(after.size()), c.framesAfter * 2);
    if (std::string(c.answer) == "Copy the &missing part" && c.destinationFrames < 5000) {
      // The first 6000 values, 3000 frames times two channels, keep the marks; the rest come from
      // the source at the same offset.
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + 6000, marked.begin()));
      EXPECT_TRUE(std::equal(after.begin() + 6000, after.end(), sourceSamples_.begin() + 6000));
    }
    if (c.prepared) {
      EXPECT_EQ(static_cast<std::int64_t>(DetectionBytes(dir_.File("dest.det")).size()),
                std::string(c.answer) == "&Process" ? c.destinationFrames : 5000);
    }
  }
}

TEST_F(ProcessingRunTest, ADetectionFileOfAnotherLengthAloneAsksInItsOwnWords) {
  const std::string destination = dir_.File("dest.wav");
  testing::WriteCanonicalWave(destination, 2, 44100, 16, sourceSamples_);
  // The destination matches the source, but the detection file has 8000 bytes, with the value 2
  // written at bytes 4000 to 4002.
  ASSERT_TRUE(MakeZeroDetectionFile(dir_.File("dest.det"), 8000, -1));
  DetectionFile marks;
  ASSERT_TRUE(marks.Open(dir_.File("dest.det"), kOpenReadWrite));
  const std::uint8_t bits[3] = {2, 2, 2};
  marks.Seek(4000, SeekOrigin::Begin);
  ASSERT_EQ(marks.Write(bits, 3), 3);
  marks.Close();

  ui_.Answer("run.detection-length", "Copy the &missing part");
  ProcessingRun run(ui_, tools_);
  RunOptions options;
  options.detectionFile = true;
  ASSERT_TRUE(run.Prepare(source_, destination, RunRange{100, 200}, options));
  ASSERT_EQ(ui_.asked.size(), 1u);
  // Only the detection file mismatches, so its own question is asked; Process is offered because
  // 100..200 fits. Copy the missing part then cuts it to 5000 bytes and keeps byte 4001.
  EXPECT_EQ(ui_.asked[0].text, text::kDetectionLengthProcess);
  const auto bytes = DetectionBytes(dir_.File("dest.det"));
  ASSERT_EQ(bytes.size(), 5000u) << "cut to the source's length, keeping the marks";
  EXPECT_EQ(bytes[4001], 2);
}

}  // namespace
}  // namespace velt
