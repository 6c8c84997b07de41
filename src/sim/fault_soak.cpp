/*
 * Runs random writes and reads through the real command layer against a virtual keyboard while
 * faults are planted at chosen reports, and checks the keyboard against a model. Each operation
 * picks its target, plants faults, runs one command and updates the matching Memory from the
 * result code. Between operations the answer queue is drained, leftover faults are cleared and a
 * removed keyboard is attached again, so each operation starts from a working keyboard. Random
 * choices come from one seeded generator. A last pass compares all four memories directly.
 */
#include "sim/fault_soak.h"

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "device/runtime.h"
#include "device/window_sink.h"
#include "platform/prompter.h"
#include "sim/virtual_keyboard.h"

namespace korvel::sim {

namespace {

// One memory of the keyboard as the model knows it.
struct Memory {
  // `known` runs parallel to `bytes`: a byte takes part in comparisons only while its flag is
  // true.
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<bool> known;

  explicit Memory(const char* n, std::vector<uint8_t> initial)
      : name(n), bytes(std::move(initial)), known(bytes.size(), true) {}

  // A failed write marks its whole range unknown, because some reports may have been stored before
  // the failure. Data past the end of the memory is ignored.
  void Wrote(std::size_t at, std::span<const uint8_t> data, bool ok) {
    for (std::size_t i = 0; i < data.size() && at + i < bytes.size(); ++i) {
      bytes[at + i] = data[i];
      known[at + i] = ok;
    }
  }
  // Compares what was read at `at` with the known bytes, then knows what was read. Returns
  // the first differing offset, or -1.
  long Read(std::size_t at, std::span<const uint8_t> data) {
    long differs = -1;
    for (std::size_t i = 0; i < data.size() && at + i < bytes.size(); ++i) {
      // Only the first difference is kept, so one read counts as one mismatch however many bytes
      // differ.
      if (known[at + i] && bytes[at + i] != data[i] && differs < 0)
        differs = static_cast<long>(at + i);
      // The model takes over what was read even after a difference, so the same wrong byte is not
      // counted again by the next read.
      bytes[at + i] = data[i];
      known[at + i] = true;
    }
    return differs;
  }
};

}  // namespace

SoakResult RunFaultSoak(const SoakOptions& options) {
  SoakResult result;
  SimConfig config;
  config.macroUnits = 64;
  VirtualKeyboard keyboard(config);
  AppState state;
  NullWindowSink sink;
  SilentPrompter prompter;
  RuntimeOptions runtimeOptions;
  runtimeOptions.presence = false;
  // Short waits: a silent keyboard costs three waits, and the soak meets thousands of them.
  runtimeOptions.timing.answerWait = std::chrono::milliseconds(20);
  runtimeOptions.timing.takeOverWait = std::chrono::milliseconds(21);
  // No pause before a retry and no delay at the end, so the run spends its time on exchanges.
  runtimeOptions.timing.retryPause = std::chrono::milliseconds(0);
  runtimeOptions.timing.endDelay = std::chrono::milliseconds(0);
  DeviceRuntime runtime(keyboard, state, sink, prompter, runtimeOptions);
  if (!runtime.Start()) return result;
  result.started = true;
  KeyboardCommands& commands = runtime.commands();

  const std::size_t macroSize = static_cast<std::size_t>(config.macroUnits) * kMacroUnit;
  std::vector<uint8_t> macroStart = keyboard.MacroArea();
  // The keyboard hands out its whole macro buffer; the model keeps only the 64 units this
  // configuration can address.
  macroStart.resize(macroSize);
  Memory tables("key tables", keyboard.KeyTables());
  Memory macros("macro area", macroStart);
  Memory lighting("lighting", keyboard.Lighting());
  Memory perKey("per-key colours", keyboard.PerKeyColours());

  std::mt19937 random(options.seed);
  // Gives 0 to n - 1. `n` must be at least 1, since n - 1 would wrap round for 0.
  auto below = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  auto bytes = [&](std::size_t n) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
      b = static_cast<uint8_t>(random());
    return out;
  };
  // Every mismatch is counted, but only the first is described, with the operation count at that
  // moment.
  auto mismatch = [&](const Memory& m, long at, const char* how) {
    ++result.mismatches;
    if (result.firstMismatch.empty()) {
      result.firstMismatch = std::string(m.name) + " byte " + std::to_string(at) + " " + how +
                             " after " + std::to_string(result.operations) + " operations";
    }
  };

  // Reports sent during start-up are left out of the exchange count.
  const uint64_t first = keyboard.ReportsReceived();
  while (keyboard.ReportsReceived() - first < options.exchanges) {
    ++result.operations;
    const std::size_t kind = below(7);
    // The reports this operation sends, for placing a fault inside it.
    std::size_t reports = 1;
    // Mostly short macro areas, now and then one of any length up to the capacity.
    const std::size_t macroLength = 1 + below(below(4) == 0 ? macroSize : 512);
    // Rounds up to whole reports: with 56 data bytes in a report, 57 bytes need 2 reports and 56
    // need 1.
    if (kind == 0 || kind == 4) reports = (kKeyTableSize + kReportData - 1) / kReportData;
    if (kind == 1 || kind == 5) reports = (macroLength + kReportData - 1) / kReportData;
    for (std::size_t report = 1; report <= reports; ++report) {
      if (std::uniform_real_distribution<double>(0, 1)(random) >= options.faultRate) continue;
      ++result.faults;
      // FailAt takes an absolute report number, so the position inside this operation is added to
      // the reports already received. With 100 received, report 2 of the operation is number 102.
      const uint64_t at = keyboard.ReportsReceived() + report;
      // Up to three reports in a row: one is retried away, three make the operation fail.
      const uint64_t count = 1 + below(3);
      switch (below(5)) {
        case 0:
          keyboard.FailAt(Fault::kSilent, at, count);
          break;
        case 1:
          keyboard.FailAt(Fault::kRefuseFF, at, count);
          break;
        case 2:
          keyboard.FailAt(Fault::kRefuseFE, at, count);
          break;
        case 3:
          keyboard.FailAt(Fault::kWrongCommand, at, count);
          break;
        default:
          // Unlike FailAt, this takes a count from now, so `report` is passed as it is. A later
          // call in the same operation replaces the earlier removal point.
          keyboard.DisconnectAfter(report);  // answers that report, then is gone
          break;
      }
    }

    int rc = kSuccess;
    switch (kind) {
      case 0: {  // a whole key table
        const int table = static_cast<int>(below(kProfileCount));
        KeyTable t{};
        const std::vector<uint8_t> data = bytes(t.size());
        std::copy(data.begin(), data.end(), t.begin());
        rc = commands.WriteKeyTable(table, t);
        // The model is updated on failure too, since the old contents can no longer be relied on.
        tables.Wrote(static_cast<std::size_t>(table) * kKeyTableSize, data, rc == kSuccess);
        break;
      }
      case 1: {  // the macro area from its start
        const std::vector<uint8_t> data = bytes(macroLength);
        rc = commands.WriteMacroArea(data);
        macros.Wrote(0, data, rc == kSuccess);
        break;
      }
      case 2: {  // lighting bytes of one record
        const std::size_t length = 1 + below(kLightingRecordSize);
        // The start is limited by the length, so at + length never passes the end of the lighting
        // memory.
        const std::size_t at = below(kLightingMemorySize - length + 1);
        const std::vector<uint8_t> data = bytes(length);
        rc = commands.WriteLighting(static_cast<uint16_t>(at), data);
        lighting.Wrote(at, data, rc == kSuccess);
        break;
      }
      case 3: {  // per-key colours
        const int profile = static_cast<int>(below(kProfileCount));
        const std::size_t keys = 1 + below(18);
        // Keeps the run of keys within 126: with 18 keys the first is at most 108, and 108 + 18 =
        // 126.
        const int firstKey = static_cast<int>(below(126 - keys + 1));
        const std::vector<uint8_t> data = bytes(keys * 3);
        rc = commands.WritePerKeyColours(profile, firstKey, data);
        // The profile picks the slot and each key takes three bytes in it, so key 10 starts 30
        // bytes into its slot.
        perKey.Wrote(static_cast<std::size_t>(profile) * kPerKeyColourSlot +
                         static_cast<std::size_t>(firstKey) * 3,
                     data, rc == kSuccess);
        break;
      }
      case 4: {  // read a key table back
        const int table = static_cast<int>(below(kProfileCount));
        KeyTable t{};
        rc = commands.ReadKeyTable(table, t);
        // A failed read says nothing about the memory, so it is neither compared nor learned from.
        if (rc == kSuccess) {
          const long at = tables.Read(static_cast<std::size_t>(table) * kKeyTableSize, t);
          if (at >= 0) mismatch(tables, at, "read back differently");
        }
        break;
      }
      case 5: {  // read the macro area back
        std::vector<uint8_t> data(macroLength);
        rc = commands.ReadMacroArea(data);
        if (rc == kSuccess) {
          const long at = macros.Read(0, data);
          if (at >= 0) mismatch(macros, at, "read back differently");
        }
        break;
      }
      default: {  // read a lighting record back
        const std::size_t record = below(kProfileCount);
        LightingData data{};
        rc = commands.ReadLighting(static_cast<uint16_t>(record * kLightingRecordSize),
                                   static_cast<uint8_t>(kLightingRecordSize), data);
        if (rc == kSuccess) {
          // Only the record's own bytes are compared; the rest of the answer buffer is left out.
          const long at = lighting.Read(record * kLightingRecordSize,
                                        std::span<const uint8_t>(data.data(), kLightingRecordSize));
          if (at >= 0) mismatch(lighting, at, "read back differently");
        }
        break;
      }
    }
    if (rc != kSuccess) ++result.failed;
    // Answers and removal events still queued must be delivered first, or they could reach the
    // next operation. Faults are cleared before attaching so that none of them hits the returning
    // keyboard.
    keyboard.Flush();
    keyboard.ClearFaults();
    if (!keyboard.IsAttached()) keyboard.Attach();
  }
  result.exchanges = keyboard.ReportsReceived() - first;

  // The memories as they are, against the last writes that reported success.
  keyboard.Flush();
  std::vector<uint8_t> macroNow = keyboard.MacroArea();
  macroNow.resize(macroSize);
  const std::pair<Memory*, std::vector<uint8_t>> finals[] = {{&tables, keyboard.KeyTables()},
                                                             {&macros, macroNow},
                                                             {&lighting, keyboard.Lighting()},
                                                             {&perKey, keyboard.PerKeyColours()}};
  // This is the only check of the per-key colours, which no operation reads back. Bytes left
  // unknown by a failed write are skipped.
  for (const auto& [memory, now] : finals) {
    const long at = memory->Read(0, now);
    if (at >= 0) mismatch(*memory, at, "differs at the end");
  }
  runtime.Stop();
  return result;
}

}  // namespace korvel::sim
