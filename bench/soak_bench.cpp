// The fault soak (sim/fault_soak.h) at length: 10 000 exchanges with the virtual keyboard,
// faults at random reports (KORVEL_SOAK_EXCHANGES changes the count).
//   soak_exchanges   reports the keyboard received
//   soak_faults      faults injected (silence, 0xFF, 0xFE, another command byte, removal)
//   soak_mismatches  read-backs that differed from the last writes that reported success:
//                    must be 0
// The three come from one run.
#include <cstdio>
#include <cstdlib>

#include "bench_registry.h"
#include "sim/fault_soak.h"

namespace {

using namespace korvel;

const sim::SoakResult& Soak() {
  static const sim::SoakResult result = [] {
    sim::SoakOptions options;
    if (const char* n = std::getenv("KORVEL_SOAK_EXCHANGES"); n != nullptr && *n != '\0') {
      options.exchanges = std::strtoull(n, nullptr, 10);
    }
    const sim::SoakResult r = sim::RunFaultSoak(options);
    if (!r.started) std::fprintf(stderr, "soak: the virtual keyboard did not start\n");
    if (!r.firstMismatch.empty()) std::fprintf(stderr, "soak: %s\n", r.firstMismatch.c_str());
    return r;
  }();
  return result;
}

const bench::Register kExchanges("soak_exchanges", "%.0f",
                                 [] { return static_cast<double>(Soak().exchanges); });
const bench::Register kFaults("soak_faults", "%.0f",
                              [] { return static_cast<double>(Soak().faults); });
const bench::Register kMismatches("soak_mismatches", "%.0f", [] {
  return Soak().started ? static_cast<double>(Soak().mismatches) : -1.0;
});

}  // namespace
