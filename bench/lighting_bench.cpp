// Lighting preview figures:
//
//   preview_tick_us_max   the slowest mode's median time of one preview tick (all keys), in
//                         microseconds; the budget is well under 100 us (a tick every 50 ms).
//   preview_tick_us_mode15  mode 15 in multicolour, the busiest (three new ripple fronts a
//                         tick, about eighty alive at once).
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_registry.h"
#include "config/lighting_preview.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

double TickMicros(int mode, bool multicolour) {
  LightingPreview preview(7);
  PreviewInput in;
  in.mode = mode;
  in.multicolour = multicolour;
  in.colour = {30, 144, 255};
  std::array<uint8_t, lighting::kPerKeyTableSize> table{};
  table.fill(0x40);
  in.perKey = table;
  // Warm up into the steady state (ripples alive, the script under way).
  for (int t = 0; t < 200; ++t)
    preview.Tick(in);
  constexpr int kTicks = 2000;
  std::vector<double> samples;
  unsigned sink = 0;
  for (int round = 0; round < 7; ++round) {
    const auto start = Clock::now();
    for (int t = 0; t < kTicks; ++t) {
      preview.Tick(in);
      sink += preview.Frame()[static_cast<std::size_t>(t % kPreviewKeys)].colour.r;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                      kTicks);
  }
  if (sink == 0xFFFFFFFFu) samples.push_back(0);  // keeps the frames observed
  return bench::Median(samples);
}

double SlowestMode() {
  double worst = 0;
  for (int mode = 1; mode <= 20; ++mode) {
    for (bool multi : {false, true})
      worst = std::max(worst, TickMicros(mode, multi));
  }
  return worst;
}

const bench::Register kMax("preview_tick_us_max", "%.3f", [] { return SlowestMode(); });
const bench::Register kRain("preview_tick_us_mode15", "%.3f", [] { return TickMicros(15, true); });

}  // namespace
