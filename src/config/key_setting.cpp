/*
 * Turns the choices of the key-setting pages into one record and stores it, together with an
 * edited macro list, in the working configuration. `BuildKeySetting` only computes the record;
 * `StoreKeySetting` does the writing under the configuration lock. `ClassifyCapture` stands apart
 * and decides, for one key event, whether it is captured, swallowed or passed on.
 */
#include "config/key_setting.h"

#include <algorithm>
#include <mutex>

#include "config/keys.h"

namespace korvel {

namespace {

constexpr int kGKeyRows = 2 * kGKeysPerBank;

bool IsGKeyRow(int row) {
  return row >= kGKeyRowA && row < kGKeyRowA + kGKeyRows;
}

const MacroRecord* FindMacro(const MacroList& macros, uint16_t id) {
  const auto it =
      std::find_if(macros.begin(), macros.end(), [id](const MacroRecord& m) { return m.id == id; });
  return it == macros.end() ? nullptr : &*it;
}

}  // namespace

// These three pages share their number with the record type, which `BuildKeySetting` relies on
// when it casts the page back.
int PageShownFor(uint16_t type) {
  return type == KF_MACRO || type == KF_MEDIA || type == KF_DEVICE_FUNCTION ? type : kPageSingleKey;
}

// Clamps before narrowing, so a huge number cannot wrap around in `int`.
int ClampCycles(long long value) {
  return static_cast<int>(std::clamp<long long>(value, kMinCycles, kMaxCycles));
}

KeyFunction BuildKeySetting(const KeySettingChoice& c) {
  KeyFunction r;
  // Row 266 is g = 10 and gets 0x1302; the macro page later replaces this id with the cycle count.
  r.aux = IsGKeyRow(c.row) ? GKeyId(c.row - kGKeyRowA) : 0;
  switch (c.page) {
    case kPageSingleKey:
      if (c.mouse) {
        r.type = KF_KEY;
        r.value =
            MouseChoices()[static_cast<std::size_t>(std::clamp(c.mouseIndex, 0, kMouseChoices - 1))]
                .code;
      } else if (c.captured != 0 && c.captured != CodeOfRow(c.row)) {
        // Capturing the key's own code does not get here: the record stays `KF_DEFAULT`.
        r.type = KF_KEY;
        r.value = c.captured;
      }
      break;
    case kPageMacro:
      if (c.macroId != 0) {
        r.type = KF_MACRO;
        r.value = c.macroId;
        r.aux = static_cast<uint16_t>(ClampCycles(c.cycles));
      }
      break;
    case kPageMedia:
    case kPageFunction: {
      const int index = c.page == kPageMedia ? c.mediaIndex : c.functionIndex;
      r.type = static_cast<uint16_t>(c.page);
      // A negative index means nothing was picked, and the opened value is kept.
      r.value = index >= 0 ? static_cast<uint32_t>(index) : c.opened.value;
      break;
    }
    case kPageCleared:
      break;
    case KF_DISABLED:
    case KF_LAUNCH:
    case KF_STOP_MACRO:
    case KF_TEXT:
      r.type = static_cast<uint16_t>(c.page);
      break;
    default:
      // A type no page knows: written back as it was opened.
      r = c.opened;
      r.mark = 0;
      r.reserved = 0;
      break;
  }
  return r;
}

int ReconcileMacroRecords(KeyFunctionTable& keys, const MacroList& macros) {
  int changed = 0;
  for (KeyFunction& k : keys) {
    if (k.type != KF_MACRO) continue;
    if (k.value != 0) {
      const MacroRecord* m =
          k.value <= 0xFFFF ? FindMacro(macros, static_cast<uint16_t>(k.value)) : nullptr;
      // A new macro may carry an id that older records still name; those bindings are dropped too.
      if (m == nullptr || m->newFlag != 0) {
        k.type = KF_DEFAULT;
        ++changed;
      }
    } else if (!macros.empty()) {
      // Value 0 names no macro yet, so the key takes the first in the list.
      k.value = macros.front().id;
      ++changed;
    }
  }
  return changed;
}

bool MacroInUse(const KeyFunctionTable& keys, uint16_t id) {
  return std::any_of(keys.begin(), keys.end(),
                     [id](const KeyFunction& k) { return k.type == KF_MACRO && k.value == id; });
}

void StoreKeySetting(ConfigStore& store, int slot, int row, const KeyFunction& record,
                     std::optional<MacroList> macros) {
  std::lock_guard lock(store.configLock());
  Configuration& config = store.working();
  if (macros) {
    // Must run before the flags are cleared and before the record is stored, or a key just bound
    // to a new macro would lose it.
    ReconcileMacroRecords(config.keys, *macros);
    for (MacroRecord& m : *macros)
      m.newFlag = 0;
    config.macros = std::move(*macros);
  }
  // A launch or text record is only ever kept as it opened: its text stays with it.
  if (record.type != KF_LAUNCH && record.type != KF_TEXT)
    config.ClearString(RecordIndex(slot, row));
  KeyFunction stored = record;
  stored.mark = 0;
  stored.reserved = 0;
  config.At(slot, row) = stored;
}

CaptureAction ClassifyCapture(uint16_t code, bool press, bool autoRepeat, bool keyboardChecked) {
  if (code == 0 || IsMediaCode(code)) return CaptureAction::kPass;
  // The Win and Menu keys would open the desktop's menus: they are always taken, and captured
  // whatever the check boxes say.
  constexpr uint16_t kLeftWin = 0x15B, kMenu = 0x15D;
  const bool desktopKey = code >= kLeftWin && code <= kMenu;
  if (!keyboardChecked && !desktopKey) return CaptureAction::kSwallow;
  constexpr uint16_t kPrintScreen = 0x137;
  // Print Screen is captured on any event, its release included; other keys only on the first
  // press.
  if ((press && !autoRepeat) || code == kPrintScreen) return CaptureAction::kCapture;
  return CaptureAction::kSwallow;
}

}  // namespace korvel
