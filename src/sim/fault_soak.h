// A fault soak against the virtual keyboard: thousands of exchanges (writes and read-backs of
// every memory the program writes) with faults injected at random reports: silence, refusals
// with 0xFF and 0xFE, answers with another command byte, removal in the middle of a transfer.
//
// A model follows the keyboard's memories: a write that reports success makes its bytes
// known; a write that fails makes them unknown (the keyboard may hold any part of it). Every
// read-back that succeeds is compared with the known bytes, and at the end, with the faults
// off, all memories are read and compared. A mismatch means the keyboard holds something
// other than the last write that reported success, which is what a write reported as a
// success while it failed would cause. korvel-bench runs it at length (soak_exchanges,
// soak_faults, soak_mismatches); the tests run a short one, also under the sanitizers.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::sim {

struct SoakOptions {
  uint64_t exchanges = 10000;  // reports sent, at least
  uint32_t seed = 1;
  double faultRate = 0.02;  // share of reports at which a fault starts
};

struct SoakResult {
  uint64_t exchanges = 0;   // reports the keyboard received
  uint64_t faults = 0;      // faults injected
  uint64_t operations = 0;  // writes and reads
  uint64_t failed = 0;      // operations that reported a failure
  uint64_t mismatches = 0;  // read-backs that differed from the last successful writes
  bool started = false;     // the device runtime came up
  std::string firstMismatch;
};

SoakResult RunFaultSoak(const SoakOptions& options);

}  // namespace korvel::sim
