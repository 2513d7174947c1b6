#include "terminal/terminal_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace velt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Printed(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  for (int c; (c = std::fgetc(file)) != EOF;)
    out.push_back(static_cast<char>(c));
  return out;
}

// A clock that moves only when the test says so.
struct FakeClock {
  Clock::time_point now{};
  ProgressClock Function() {
    return [this] { return now; };
  }
};

// Each drawing of the bar starts by going back to the start of the line and clearing it.
int Redraws(const std::string& out) {
  int n = 0;
  for (std::size_t at = out.find("\r\033[K"); at != std::string::npos; at = out.find("\r\033[K", at + 1))
    ++n;
  return n;
}

std::string LastDrawing(const std::string& out) {
  const std::size_t at = out.rfind("\r\033[K");
  return at == std::string::npos ? std::string() : out.substr(at + 4);
}

TEST(TerminalProgress, RedrawsAtMostTenTimesASecondHoweverOftenItIsTold) {
  struct Case {
    int reports;
    Clock::duration step;  // between two reports
    int most;              // redraws allowed
    int least;
  };
  const Case cases[] = {
      {100000, 20us, 2 * 10 + 2, 15},  // 2 s of many small blocks (the 1000 redraws of old)
      {50, 1s, 50 + 2, 50},            // slow blocks: each one shows
      {1000, 0us, 2, 1},               // all at once: the first and the last
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FakeClock clock;
    {
      TerminalProgress bar("DeClick", out, BarDrawing::Always, clock.Function());
      for (int i = 1; i <= c.reports; ++i) {
        clock.now += c.step;
        bar.Report(static_cast<double>(i) / c.reports);
      }
      const std::string shown = Printed(out);
      EXPECT_LE(Redraws(shown), c.most) << c.reports;
      EXPECT_GE(Redraws(shown), c.least) << c.reports;
      // The end is always shown.
      EXPECT_NE(LastDrawing(shown).find("100%"), std::string::npos) << LastDrawing(shown);
    }
    std::fclose(out);
  }
}

TEST(TerminalProgress, ShowsTheElapsedAndTheEstimatedRemainingTime) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  FakeClock clock;
  TerminalProgress bar("Resample", out, BarDrawing::Always, clock.Function());
  bar.Report(0.0);
  EXPECT_NE(Printed(out).find("0:00 elapsed, --:-- left"), std::string::npos) << Printed(out);
  // A quarter in 30 s: three quarters more take 90 s.
  clock.now += 30s;
  bar.Report(0.25);
  EXPECT_NE(LastDrawing(Printed(out)).find(" 25%  0:30 elapsed, 1:30 left"), std::string::npos)
      << LastDrawing(Printed(out));
  clock.now += 3570s;
  bar.Report(0.5);
  EXPECT_NE(LastDrawing(Printed(out)).find("1:00:00 elapsed, 1:00:00 left"), std::string::npos)
      << LastDrawing(Printed(out));
  // A second pass (the fraction goes back) has its own clock.
  clock.now += 10s;
  bar.Report(0.1);
  EXPECT_NE(LastDrawing(Printed(out)).find(" 10%  0:00 elapsed"), std::string::npos)
      << LastDrawing(Printed(out));
  // A new caption shows at once, even within the tenth of a second.
  bar.SetLabel("Writing track #2");
  clock.now += 1ms;
  bar.Report(0.1);
  EXPECT_NE(LastDrawing(Printed(out)).find("Writing track #2 ["), std::string::npos)
      << LastDrawing(Printed(out));
  bar.Finish();
  EXPECT_EQ(LastDrawing(Printed(out)), "");  // the line is cleared
  std::fclose(out);
}

TEST(TerminalProgress, ClockTextIsMinutesAndSecondsAndHoursWhenThereAreAny) {
  EXPECT_EQ(ClockText(0s), "0:00");
  EXPECT_EQ(ClockText(59s), "0:59");
  EXPECT_EQ(ClockText(754s), "12:34");
  EXPECT_EQ(ClockText(3723s), "1:02:03");
  EXPECT_EQ(ClockText(-5s), "0:00");
}

}  // namespace
}  // namespace velt
