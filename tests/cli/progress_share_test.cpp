// The share a progress line shows: it follows the bytes moved and, when the flow learns its
// real total on the way (a backup finds the macro area smaller than the keyboard's capacity),
// goes on from where it stood instead of jumping.
#include <gtest/gtest.h>

#include "cli/cli_context.h"

namespace korvel::cli {
namespace {

struct Step {
  std::size_t done;
  std::size_t total;
  double share;  // expected
};

TEST(ProgressShare, NeverJumpsOrGoesBack) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a fixed total", {{0, 100, 0.0}, {25, 100, 0.25}, {100, 100, 1.0}}},
      // Tables read (300 of 1300 guessed), then the area turns out 100 bytes, not 1000: the
      // last quarter of the line is what is left.
      {"a total that shrinks",
       {{300, 1300, 300.0 / 1300},
        {300, 400, 300.0 / 1300},
        {350, 400, 0.5 + 300.0 / 2600},
        {400, 400, 1.0}}},
      {"a total that grows", {{50, 100, 0.5}, {50, 200, 0.5}, {125, 200, 0.75}}},
      // With no macros the flow ends where the total shrinks to.
      {"the end at the change", {{300, 1300, 300.0 / 1300}, {300, 300, 1.0}}},
      {"nothing to move", {{0, 0, 0.0}}},
  };
  for (const auto& c : cases) {
    ProgressShare share;
    double last = 0;
    for (const Step& step : c.steps) {
      const double now = share.Update(step.done, step.total);
      EXPECT_NEAR(now, step.share, 1e-9) << c.what << " at " << step.done << "/" << step.total;
      EXPECT_GE(now, last) << c.what;
      last = now;
    }
  }
}

}  // namespace
}  // namespace korvel::cli
