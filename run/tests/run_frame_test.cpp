/*
 * Checks the run frame's small pieces: RunProgress's clamping, its done mark and its lasting
 * Break; ComputeRange's limits for window and block ranges; and the restoration and
 * noise-reduction report texts, including a run that processed nothing.
 */
#include <gtest/gtest.h>

#include "run/run_progress.h"
#include "run/run_range.h"
#include "run/run_report.h"

namespace velt {
namespace {

TEST(RunProgress, PercentagesAndTheDoneMark) {
  int calls = 0;
  ProgressFunction frontEnd([&](double) {
    ++calls;
    return Flow::Continue;
  });
  // The second argument marks a whole-file run, the only kind whose progress can reach the done
  // mark.
  RunProgress whole(frontEnd, true);
  EXPECT_EQ(whole.Report(1.5), Flow::Continue);
  // 1.5 is clamped to 100 and -3 to 0; only a report of exactly 1.0 gives 101.
  EXPECT_EQ(whole.Percent(), 100) << "past the end is a full bar, but only exactly 1.0 is done";
  EXPECT_EQ(whole.Report(-3), Flow::Continue);
  EXPECT_EQ(whole.Percent(), 0);
  EXPECT_EQ(whole.Report(0.5), Flow::Continue);
  EXPECT_EQ(whole.Percent(), 50);
  EXPECT_EQ(whole.Report(1.0), Flow::Continue);
  EXPECT_EQ(whole.Percent(), 101);

  RunProgress range(frontEnd, false);
  range.Report(1.0);
  EXPECT_EQ(range.Percent(), 100) << "only a whole-file run marks done";
  // Four reports from the whole-file progress plus one from the range progress make five.
  EXPECT_EQ(calls, 5) << "every report reaches the front end";
}

TEST(RunProgress, BreakFromTheFrontEndOrAbortStaysSet) {
  bool stop = false;
  ProgressFunction frontEnd([&](double) { return stop ? Flow::Stop : Flow::Continue; });
  RunProgress progress(frontEnd, true);
  EXPECT_EQ(progress.Report(0.1), Flow::Continue);
  stop = true;
  EXPECT_EQ(progress.Report(0.2), Flow::Stop);
  stop = false;
  // Once the front end has answered Stop, Report keeps returning Stop even after the front end
  // goes back to Continue.
  EXPECT_EQ(progress.Report(0.3), Flow::Stop) << "a Break is not taken back";
  EXPECT_TRUE(progress.Aborted());
}

TEST(RunRange, WindowAndBlockRangesAreLimitedToTheFile) {
  const WindowView view{1000, 500, 20, 100};
  // 1000 + (500 - 20 - 2) * 100 = 48800
  RunRange r = ComputeRange(RangeMode::Window, 100000, view, 0, 0);
  EXPECT_EQ(r.start, 1000);
  EXPECT_EQ(r.end, 48800);
  r = ComputeRange(RangeMode::Window, 30000, view, 0, 0);
  // With 30000 frames the computed 48800 lies past the end, so the end becomes 29999.
  EXPECT_EQ(r.end, 29999) << "a window past the end ends at length - 1";

  // The marks may come in either order: 200 is the start, and the end is the larger mark 700 plus
  // two, 702.
  r = ComputeRange(RangeMode::Block, 100000, view, 700, 200);
  EXPECT_EQ(r.start, 200);
  EXPECT_EQ(r.end, 702) << "two samples after the larger mark";
  // The larger mark 5000 plus two would pass the 1000 frames, so the end stops at 1000.
  r = ComputeRange(RangeMode::Block, 1000, view, 999, 5000);
  EXPECT_EQ(r.start, 999);
  EXPECT_EQ(r.end, 1000) << "limited to the length";
  EXPECT_TRUE(ComputeRange(RangeMode::All, 1000, view, 1, 2).WholeFile());
}

TEST(RunReport, TextsAndTheRunThatProcessedNothing) {
  RunFigures figures;
  figures.samplesPerSec = 44100;
  // With zero seconds and zero samples the ratio comes out 0.0.
  EXPECT_EQ(figures.Ratio(), 0.0);
  EXPECT_EQ(RestorationReport(figures),
            "Processing completed succesfully. Processing time for 0 samples = 0 min.  0 sec.\r"
            "Processing time / play time ratio =  0.0.\rNumber of interventions: 0.");

  figures.interrupted = true;
  // 4,410,000 samples at 44100 per second is 100 s of play; 125 s of processing gives 2 min 5 sec
  // and a ratio of 1.25, printed with one decimal as " 1.2".
  figures.samples = 44100 * 100;
  figures.seconds = 125;
  figures.interventions = 42;
  EXPECT_EQ(RestorationReport(figures),
            "Processing interrupted by user. Processing time for 4410000 samples = 2 min.  5 sec.\r"
            "Processing time / play time ratio =  1.2.\rNumber of interventions: 42.");
  EXPECT_EQ(NoiseReductionReport(figures),
            "Processing interrupted by user. Processing time for 4410000 samples = 2 min.  5 sec.\r"
            "Processing time / play time ratio =  1.2.");
}

}  // namespace
}  // namespace velt
