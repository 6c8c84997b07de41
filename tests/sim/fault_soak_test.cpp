// The short fault soak that every test run (and every sanitizer run) makes: writes and
// read-backs with faults at random reports never leave the keyboard holding anything but the
// last writes that reported success.
#include "sim/fault_soak.h"

#include <gtest/gtest.h>

namespace korvel::sim {
namespace {

TEST(FaultSoak, NoWriteReportedAsSuccessIsMissing) {
  SoakOptions options;
  options.exchanges = 1500;
  options.seed = 7;
  options.faultRate = 0.05;
  const SoakResult r = RunFaultSoak(options);
  ASSERT_TRUE(r.started);
  EXPECT_GE(r.exchanges, 1500u);
  EXPECT_GT(r.faults, 20u);
  EXPECT_GT(r.failed, 0u);  // some faults did make operations fail
  EXPECT_EQ(r.mismatches, 0u) << r.firstMismatch;
}

}  // namespace
}  // namespace korvel::sim
