// Apply figures:
//   apply_verify_ratio   wall time of an Apply with read-back verification over the same
//                        Apply without it: a key change and ten macros (about 1.7 KiB of
//                        macro area) written to the active profile of the virtual keyboard
//                        answering after 1 ms. Verification reads back what was written, so
//                        about 2 is what the wire allows.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench_registry.h"
#include "device/runtime.h"
#include "session/keyboard_session.h"
#include "sim/virtual_keyboard.h"

namespace {

using namespace korvel;

class Texts : public TextSource {
 public:
  std::string Text(std::string_view, std::string_view) const override { return "Macro "; }
};

double ApplyVerifyRatio(int rounds) {
  sim::SimConfig config;
  config.latency = std::chrono::milliseconds(1);
  sim::VirtualKeyboard keyboard(config);
  AppState state;
  NullWindowSink sink;
  SilentPrompter prompter;
  RuntimeOptions options;
  options.presence = false;
  DeviceRuntime runtime(keyboard, state, sink, prompter, options);
  if (!runtime.Start()) return -1;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("korvel-bench-apply-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ConfigStore store;
  Texts texts;
  KeyboardSession session(runtime.commands(), runtime.defaults(), store, prompter, texts, dir);
  if (session.ReadKeyboardBasics() != kSuccess || !session.RebuildFromKeyboard().fromKeyboard)
    return -1;
  {
    std::lock_guard lock(store.configLock());
    Configuration& c = store.working();
    c.At(0, 0x1E) = {KF_KEY, 0, 0x30, 0, 0};
    for (int m = 0; m < 10; ++m) {
      MacroRecord r = NewMacroRecord(u"macro", static_cast<uint16_t>(m + 1));
      r.newFlag = 0;
      r.actionCount = 40;
      for (int a = 0; a < 40; ++a)
        r.actions[static_cast<std::size_t>(a)] = {10, 0x1E, static_cast<uint16_t>(a % 2)};
      c.macros.push_back(std::move(r));
    }
  }
  auto timeApply = [&](bool verify) {
    session.SetVerify(verify);
    return bench::MedianMicros(rounds, [&] {
      if (!session.Apply().complete()) std::fprintf(stderr, "apply failed\n");
    });
  };
  const double plain = timeApply(false);
  const double verified = timeApply(true);
  runtime.Stop();
  std::filesystem::remove_all(dir);
  return verified / plain;
}

const bench::Register kApplyVerify("apply_verify_ratio", "%.3f",
                                   [] { return ApplyVerifyRatio(5); });

}  // namespace
