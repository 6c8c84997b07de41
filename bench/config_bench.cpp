// Configuration figures:
//   profile_save_ms         saving a configuration of 100 macros of 2000 actions (1.7 MB)
//                           to a file, replaced atomically
//   profile_load_ms         loading that file back into a configuration
//   macro_area_pack_us      packing a full macro area (100 macros filling 32 KiB)
//   macro_area_unpack_us    unpacking it
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_registry.h"
#include "config/profile_file.h"

namespace {

using namespace korvel;

// Answers every lookup with the same fixed text, so UnpackMicros can hand UnpackMacroArea a text
// source without language file reads entering the timing.
class Texts : public TextSource {
 public:
  std::string Text(std::string_view, std::string_view) const override { return "Macro "; }
};

// Builds the same list on every call, with ids counting from 1. The action at index 41, for
// example, is {410, 0x11, 1}. `actions` must not exceed the record's action array, which is
// indexed without a check.
MacroList Macros(int count, int actions) {
  MacroList list;
  for (int m = 0; m < count; ++m) {
    MacroRecord r = NewMacroRecord(u"m", static_cast<uint16_t>(m + 1));
    r.newFlag = 0;
    r.actionCount = static_cast<uint16_t>(actions);
    for (int a = 0; a < actions; ++a) {
      r.actions[static_cast<std::size_t>(a)] = {static_cast<uint32_t>(10 * (a % 100)),
                                                static_cast<uint16_t>(0x10 + a % 40),
                                                static_cast<uint16_t>(a % 2)};
    }
    list.push_back(std::move(r));
  }
  return list;
}

// The process id in the file name keeps simultaneous runs apart. The constructor only fills the
// store; the file appears with the first Save and goes with this object.
struct BigProfile {
  BigProfile() {
    path = std::filesystem::temp_directory_path() /
           ("korvel-bench-" + std::to_string(getpid()) + ".kbp");
    Configuration c = EmptyConfiguration();
    c.macros = Macros(kMaxMacros, kMaxMacroActions);
    store.Install(std::move(c));
  }
  ~BigProfile() { std::filesystem::remove(path); }
  ConfigStore store;
  std::filesystem::path path;
};

double SaveMillis() {
  BigProfile big;
  // Only the first of the nine rounds creates the file; the later ones replace it. A failed save
  // is reported on stderr, but its time still counts.
  return bench::MedianMicros(9,
                      [&] {
                        if (!Save(big.store, big.path)) std::fprintf(stderr, "save failed\n");
                      }) /
         1000.0;
}

double LoadMillis() {
  BigProfile big;
  // Saved outside the timed work, because each round needs the file to read.
  if (!Save(big.store, big.path)) std::fprintf(stderr, "save failed\n");
  return bench::MedianMicros(9,
                      [&] {
                        // A fresh configuration each round, so its construction and destruction
                        // are part of the figure.
                        Configuration c;
                        if (LoadConfiguration(big.path, c) != 1)
                          std::fprintf(stderr, "load failed\n");
                      }) /
         1000.0;
}

// 100 macros of 79 actions and a one-letter name: 32416 of the largest area's 32640 bytes.
const MacroList& FullAreaMacros() {
  // Built on first use. When that happens inside PackMicros, one of the 51 samples includes the
  // building, which the median absorbs.
  static const MacroList list = Macros(kMaxMacros, 79);
  return list;
}

double PackMicros() {
  return bench::MedianMicros(51, [] {
    const std::vector<uint8_t> area = PackMacroArea(FullAreaMacros(), true);
    if (area.size() != 32416) std::fprintf(stderr, "unexpected area size %zu\n", area.size());
  });
}

double UnpackMicros() {
  // Packed once before timing starts, so only the unpacking is measured.
  const std::vector<uint8_t> area = PackMacroArea(FullAreaMacros(), true);
  Texts texts;
  return bench::MedianMicros(51, [&] {
    const UnpackResult r = UnpackMacroArea(area, texts);
    if (r.macros.size() != kMaxMacros) std::fprintf(stderr, "unpack lost macros\n");
  });
}

// These objects register during static initialisation; main calls a lambda only if its figure is
// wanted.
const bench::Register kSave("profile_save_ms", "%.2f", [] { return SaveMillis(); });
const bench::Register kLoad("profile_load_ms", "%.2f", [] { return LoadMillis(); });
const bench::Register kPack("macro_area_pack_us", "%.1f", [] { return PackMicros(); });
const bench::Register kUnpack("macro_area_unpack_us", "%.1f", [] { return UnpackMicros(); });

}  // namespace
