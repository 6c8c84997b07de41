// The working configuration (what the editors change) and the applied copy (what Apply
// encodes for the keyboard): the key-function table of four profile slots, the string table
// and the macro list; the device key-table decoding and encoding; key captions.
//
// Key-function table: 4 slots x 512 `KeyFunction` records, addressed slot x 512 + row. Slots
// 0..2 are the keyboard's on-board profiles, slot 3 is kept and stored but never edited. Rows
// 0..255 are key-table rows of key codes, 256..264 G1..G9 of bank A, 265..273 of bank B, the
// rest stay zero.
//
// Locks. `ConfigStore` holds both copies with their locks: the configuration lock guards the
// working configuration, the applied lock the applied copy; when both are held the
// configuration lock is taken first. Both are re-entrant: Apply holds them for its whole save
// and keyboard write, and the helpers it calls take them again. Every flow that replaces the
// working configuration or writes the own file (Apply, import, the rebuild on attach) holds
// the configuration lock for its whole file and keyboard work, so such flows never interleave.
//
// Encoding decisions (where a record holds what no editor makes):
// - a type above 8 keeps the position's factory entry, like `KF_DEFAULT`;
// - a `KF_MEDIA` index above 17 sends nothing (00 00 00): it has no consumer usage;
// - a `KF_DEVICE_FUNCTION` record sends 05 05 and its value's low byte, also above 10.
// Macro positions are looked up in the macro list that was packed into the area written with
// the tables (the applied copy), so a key always plays the macro the area holds.
//
// What the keyboard held is not lost through the records (`HeldKeyTable`). Decoding turns every
// entry that no record can say into `KF_DISABLED` (a key that acts as a G key, a consumer usage
// or mouse button this program does not know, a power key, several modifiers at once, ...), or
// into a record whose encoding has other bytes (02 02 E1 reads as Left Shift, which encodes as
// 02 01 02); positions without a key of the default table are not decoded at all. Encoded from
// the records alone, an Apply would write 00 00 00, the other form or the factory entry over
// them. So the encoder can be given the table the keyboard holds with the record each entry
// stood for: an entry whose key still has that record (the user did not change it), or whose
// position has no key, goes back byte for byte. Entries that play a macro are always encoded
// anew, since they name the macro by its place in the macro area, which moves. Profile files
// keep their format: a record cannot carry these bytes, so they stay beside the configuration,
// in memory, for the session (the keyboard session keeps the tables); an exported file holds
// `KF_DISABLED` for such a key, as it always has.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "config/macro.h"
#include "platform/text_source.h"

namespace korvel {

enum KeyFunctionType : uint16_t {
  KF_DEFAULT = 0,
  KF_DISABLED = 1,
  KF_KEY = 2,
  KF_LAUNCH = 3,
  KF_MACRO = 4,
  KF_STOP_MACRO = 5,
  KF_TEXT = 6,
  KF_MEDIA = 7,
  KF_DEVICE_FUNCTION = 8,
};
// "KF_KEY" .. ; empty for types above 8.
const char* KeyFunctionTypeName(uint16_t type);

inline constexpr std::size_t kKeyFunctionSize = 16;
inline constexpr int kProfileSlots = 4;
inline constexpr int kRowsPerSlot = 512;
inline constexpr int kRecordCount = kProfileSlots * kRowsPerSlot;  // 2048
inline constexpr int kGKeyRowA = 256;
inline constexpr int kGKeyRowB = 265;
inline constexpr int kGKeysPerBank = 9;
inline constexpr std::size_t kDeviceEntries = 126;
inline constexpr std::size_t kDeviceTableSize = kDeviceEntries * 3;

// One profile's device key table (126 three-byte entries), the same shape as the device
// layer's table.
using DeviceKeyTable = std::array<uint8_t, kDeviceTableSize>;

struct KeyFunction {
  uint16_t type = KF_DEFAULT;
  uint16_t aux = 0;    // G id for G-key records; the cycle count of a macro assignment
  uint32_t value = 0;  // by type; in files the string offset for types 3 and 6
  uint32_t mark = 0;   // selection mark, carried through files
  uint32_t reserved = 0;
  bool operator==(const KeyFunction&) const = default;
  bool IsZero() const { return *this == KeyFunction{}; }
};

void WriteKeyFunction(const KeyFunction& record, uint8_t* out16);
KeyFunction ReadKeyFunction(const uint8_t* in16);

// G id of G-key record g = 0..17: 0x301..0x309 (bank A), 0x1301..0x1309 (bank B).
uint16_t GKeyId(int g);
inline int RecordIndex(int slot, int row) {
  return slot * kRowsPerSlot + row;
}

using KeyFunctionTable = std::array<KeyFunction, kRecordCount>;

struct Configuration {
  Configuration();

  KeyFunctionTable keys{};
  // One string slot per record (same numbering); UTF-16 without terminator.
  std::vector<std::u16string> strings;
  // Each slot's size in bytes with the terminator (0 = empty) and their running total.
  std::vector<uint32_t> stringSizes;
  uint32_t stringTotal = 0;
  MacroList macros;

  KeyFunction& At(int slot, int row) {
    return keys[static_cast<std::size_t>(RecordIndex(slot, row))];
  }
  const KeyFunction& At(int slot, int row) const {
    return keys[static_cast<std::size_t>(RecordIndex(slot, row))];
  }
  void SetString(int index, std::u16string text);
  void ClearString(int index);
  void ClearStrings();
};

// A new configuration: every record zero but the G ids of slot 0, no strings, no macros.
Configuration EmptyConfiguration();

// All 512 records of the slot zero, then the 18 G-key records' G ids.
void ResetSlot(KeyFunctionTable& keys, int slot);
// The 105 keyboard keys and the nine G keys of the visible bank (0 = A, 1 = B) of the slot
// become all zero (the G id too). String slots are not touched.
void ResetVisibleKeys(KeyFunctionTable& keys, int slot, int bank);

// Fills one slot from a device key table read from the keyboard, against the default table.
void DecodeDeviceTable(KeyFunctionTable& keys, int slot, const DeviceKeyTable& table,
                       const DeviceKeyTable& defaults);

// A key table as the keyboard holds it (read at the rebuild, or written since), with the record
// that each entry stood for then: the record of the position's key row, zero for a position
// without one.
struct HeldKeyTable {
  DeviceKeyTable table{};
  std::array<KeyFunction, kDeviceEntries> records{};
};
// `table` as slot `slot` of `keys` stands for it now.
HeldKeyTable HoldKeyTable(const KeyFunctionTable& keys, int slot, const DeviceKeyTable& table,
                          const DeviceKeyTable& defaults);
// Whether a device entry plays a macro (05 01 p).
bool PlaysMacro(std::span<const uint8_t, 3> entry);

// Encodes one slot for the keyboard. `macroPosition` maps a macro id to its 0-based position
// in the macro area sent with the table (0 when absent). With `held` (what the keyboard holds
// for this profile), entries that do not play a macro go back as held where the key's record
// is the one they stood for, or the position has no key (see above).
DeviceKeyTable EncodeDeviceTable(const KeyFunctionTable& keys, int slot,
                                 const DeviceKeyTable& defaults,
                                 const std::function<int(uint16_t)>& macroPosition,
                                 const HeldKeyTable* held = nullptr);

// Keys of slots 0..2 bound to a macro that `macros` does not hold (a keyboard whose macro
// memory was damaged, or one whose tables point past its macros) become unassigned
// (`KF_DEFAULT`, a G key keeping its G id): sent as they are, they would play the first macro.
// Returns their record indexes (slot x 512 + row), in order.
std::vector<int> UnassignLostMacroKeys(KeyFunctionTable& keys, const MacroList& macros);

// A key button's caption and whether it shows as assigned.
struct Caption {
  std::string text;
  bool assigned = false;
};
// For a key: the base text is `KeyName(code)`; `macros` is the working list.
Caption DescribeKey(const TextSource& text, uint16_t code, const KeyFunction& record,
                    const MacroList& macros);
// A key button's tooltip: the key's name, with both symbols where its cap carries a shifted
// one ("." on a cap with legend ".>" reads ". >"), then what it does; a key that keeps its
// own function says so ("KEY_PROMPT_OWN").
Caption DescribeKeyTooltip(const TextSource& text, uint16_t code, std::string_view legend,
                           const KeyFunction& record, const MacroList& macros);
// For a G key: the base text is "G%d" with its number 1..9 in the visible bank.
Caption DescribeGKey(const TextSource& text, int number, const KeyFunction& record,
                     const MacroList& macros);

// A re-entrant lock that can say when a thread has to wait for it: tests use that to stop one
// flow at a chosen point until another flow is blocked on the lock (a forced interleaving).
class ObservedLock {
 public:
  void lock() {
    if (mutex_.try_lock()) return;
    if (onWait_) onWait_();
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  // Called on the waiting thread just before it blocks. Set it while no other thread uses the
  // lock.
  void SetWaitHook(std::function<void()> hook) { onWait_ = std::move(hook); }

 private:
  std::recursive_mutex mutex_;
  std::function<void()> onWait_;
};

// The working configuration and the applied copy, with their locks.
class ConfigStore {
 public:
  ConfigStore() = default;
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  ObservedLock& configLock() { return configLock_; }
  ObservedLock& appliedLock() { return appliedLock_; }
  // The caller holds the matching lock.
  Configuration& working() { return working_; }
  Configuration& applied() { return applied_; }

  // Locked one-step operations for the editors and the window.
  KeyFunction Record(int slot, int row);
  void SetRecord(int slot, int row, const KeyFunction& record);
  MacroList Macros();
  void ReplaceMacros(MacroList macros);
  // Replaces the working configuration; the lost macro keys below are forgotten.
  void Install(Configuration configuration);
  // The keys that lost their macro when the working configuration was read from the keyboard
  // (UnassignLostMacroKeys): the window marks them with a warning while they stay unassigned.
  // The caller holds the configuration lock.
  void SetLostMacroKeys(std::vector<int> records) { lostMacroKeys_ = std::move(records); }
  const std::vector<int>& lostMacroKeys() const { return lostMacroKeys_; }
  bool LostMacroKey(int slot, int row) const;
  // Position of a macro id in the working list (configuration lock) or the applied list
  // (applied lock, unless the caller already holds it).
  int WorkingMacroPosition(uint16_t id);
  int AppliedMacroPosition(uint16_t id, bool takeLock = true);
  // Replaces the applied copy by a copy of the working configuration: records, macros, and
  // only the strings of launch-program and text-block records. Takes both locks in order.
  void MakeAppliedCopy();

 private:
  ObservedLock configLock_;
  ObservedLock appliedLock_;
  Configuration working_;
  Configuration applied_;
  std::vector<int> lostMacroKeys_;  // sorted record indexes
};

}  // namespace korvel
