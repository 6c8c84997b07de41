// Any bytes as a macro area read from a keyboard. Beyond "no crash": unpacking reports where
// it stopped inside what it was given, keeps at most 100 macros of at most 2000 actions and
// 249-character names, and what it unpacked packs again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/macro.h"
#include "fuzz_require.h"

using korvel::fuzz::Require;

namespace {

class Texts : public korvel::TextSource {
 public:
  std::string Text(std::string_view, std::string_view) const override { return "Macro "; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  Texts texts;
  const UnpackResult r = UnpackMacroArea(std::span<const uint8_t>(data, size), texts);
  Require(r.stoppedAt <= size);
  Require(r.macros.size() <= kMaxMacros);
  for (std::size_t i = 0; i < r.macros.size(); ++i) {
    const MacroRecord& m = r.macros[i];
    Require(m.id == i + 1);
    Require(m.actionCount <= kMaxMacroActions);
    Require(m.Name().size() <= kMaxMacroNameChars);
  }
  const MacroAreaSizes sizes = SizeMacroArea(r.macros);
  const std::vector<uint8_t> packed = PackMacroArea(r.macros, true);
  Require(packed.empty() || packed.size() == sizes.full);
  if (!packed.empty()) {
    const UnpackResult again = UnpackMacroArea(packed, texts);
    Require(again.status == UnpackStatus::kComplete && again.macros.size() == r.macros.size());
  }
  return 0;
}
