// korvel-bench: speed figures, printed as name=value lines. Run by hand or by a script, never
// by the tests (timings on shared machines are noisy).
//
//   transfer_overhead_ratio  wall time of a bulk write (begin, the largest macro area, three
//                            key tables, end) to the virtual keyboard answering after 1 ms,
//                            over (reports x 1 ms); end's fixed 10 ms pause left out.
//   exchange_overhead_us     time of one exchange with a keyboard that answers at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "device/runtime.h"
#include "platform/prompter.h"
#include "sim/virtual_keyboard.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

struct Bench {
  explicit Bench(sim::SimConfig config)
      : keyboard(std::move(config)), runtime(keyboard, state, sink, prompter, Options()) {
    if (!runtime.Start()) std::fprintf(stderr, "virtual keyboard did not start\n");
  }
  static RuntimeOptions Options() {
    RuntimeOptions o;
    o.presence = false;
    return o;
  }
  sim::VirtualKeyboard keyboard;
  AppState state;
  NullWindowSink sink;
  SilentPrompter prompter;
  DeviceRuntime runtime;
};

double TransferOverheadRatio(int runs) {
  sim::SimConfig config;
  config.macroUnits = 255;  // the largest macro area: 32640 bytes
  config.latency = std::chrono::microseconds(1000);
  Bench b(config);
  KeyboardCommands& c = b.runtime.commands();
  std::vector<uint8_t> area(255 * kMacroUnit, 0x5A);
  KeyTable table{};
  table.fill(0x02);
  const std::size_t reports = 1 + (area.size() + 55) / 56 + 3 * 7 + 1;
  const auto endDelay = b.runtime.link().timing().endDelay;
  std::vector<double> ratios;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    bool ok = c.Begin() == kSuccess && c.WriteMacroArea(area) == kSuccess;
    for (int t = 0; t < 3; ++t)
      ok = ok && c.WriteKeyTable(t, table) == kSuccess;
    ok = ok && c.End() == kSuccess;
    const auto wall = Clock::now() - start - endDelay;
    if (!ok) std::fprintf(stderr, "transfer failed\n");
    ratios.push_back(std::chrono::duration<double, std::milli>(wall).count() /
                     static_cast<double>(reports));
  }
  return bench::Median(ratios);
}

double ExchangeOverheadMicros(int exchanges) {
  Bench b({});
  KeyboardCommands& c = b.runtime.commands();
  for (int i = 0; i < 200; ++i)
    (void)c.Begin();  // warm up
  std::vector<double> samples;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
      if (c.Begin() != kSuccess) std::fprintf(stderr, "exchange failed\n");
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                      exchanges);
  }
  return bench::Median(samples);
}

const bench::Register kTransfer("transfer_overhead_ratio", "%.4f",
                                [] { return TransferOverheadRatio(3); });
const bench::Register kExchange("exchange_overhead_us", "%.2f",
                                [] { return ExchangeOverheadMicros(5000); });

}  // namespace

namespace korvel::bench {

std::vector<Figure>& Registry() {
  static std::vector<Figure> figures;
  return figures;
}

namespace {
std::vector<std::function<void()>>& Cleanups() {
  static std::vector<std::function<void()>> cleanups;
  return cleanups;
}
}  // namespace

void AtEnd(std::function<void()> cleanup) {
  Cleanups().push_back(std::move(cleanup));
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace korvel::bench

// korvel-bench [NAME...]: every figure, or only the named ones.
int main(int argc, char** argv) {
  for (const auto& figure : korvel::bench::Registry()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i)
      wanted = wanted || figure.name == argv[i];
    if (!wanted) continue;
    const double value = figure.measure();
    std::printf("%s=", figure.name.c_str());
    std::printf(figure.format.c_str(), value);
    std::printf("\n");
    std::fflush(stdout);
  }
  auto& cleanups = korvel::bench::Cleanups();
  while (!cleanups.empty()) {
    const auto cleanup = std::move(cleanups.back());
    cleanups.pop_back();
    cleanup();
  }
  return 0;
}
