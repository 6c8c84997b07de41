/*
 * Translates between 16-byte key records and the keyboard's three-byte entries, and guards the two
 * configurations that hold the records. In both directions the default table tells which key a
 * matrix position belongs to, and the other table or the records tell what that key does. Decoding
 * resets a slot and fills in what differs from the factory; encoding starts from the factory table
 * and overwrites it, or puts held bytes back. Captions are built from the same records.
 * `ConfigStore` wraps it in two locks, and `MakeAppliedCopy` moves the edited state to the copy
 * used for encoding.
 */
#include "config/configuration.h"

#include <algorithm>

#include "config/keys.h"
#include "platform/le_bytes.h"

namespace korvel {

namespace {

// `i` is not checked and must stay below `kDeviceEntries`: entry 125 covers bytes 375..377, the
// last of the 378.
std::span<const uint8_t, 3> EntryAt(const DeviceKeyTable& t, std::size_t i) {
  return std::span<const uint8_t, 3>(t.data() + 3 * i, 3);
}

void Put(DeviceKeyTable& t, std::size_t i, uint8_t a, uint8_t b, uint8_t c) {
  t[3 * i] = a;
  t[3 * i + 1] = b;
  t[3 * i + 2] = c;
}

}  // namespace

// Indexed by the type's number, so the names must stay in the order of `KeyFunctionType`. An
// unknown type gives an empty string, not a null pointer.
const char* KeyFunctionTypeName(uint16_t type) {
  static const char* const kNames[] = {"KF_DEFAULT", "KF_DISABLED", "KF_KEY",
                                       "KF_LAUNCH",  "KF_MACRO",    "KF_STOP_MACRO",
                                       "KF_TEXT",    "KF_MEDIA",    "KF_DEVICE_FUNCTION"};
  return type < std::size(kNames) ? kNames[type] : "";
}

// Writes field by field at offsets 0, 2, 4, 8 and 12, so `out` needs 16 bytes; `ReadKeyFunction`
// must keep the same offsets.
void WriteKeyFunction(const KeyFunction& r, uint8_t* out) {
  le::Put16(out, r.type);
  le::Put16(out + 2, r.aux);
  le::Put32(out + 4, r.value);
  le::Put32(out + 8, r.mark);
  le::Put32(out + 12, r.reserved);
}

KeyFunction ReadKeyFunction(const uint8_t* in) {
  KeyFunction r;
  r.type = le::U16(in);
  r.aux = le::U16(in + 2);
  r.value = le::U32(in + 4);
  r.mark = le::U32(in + 8);
  r.reserved = le::U32(in + 12);
  return r;
}

uint16_t GKeyId(int g) {
  return static_cast<uint16_t>(g < kGKeysPerBank ? 0x301 + g : 0x1301 + (g - kGKeysPerBank));
}

// Both vectors get their full length here, because the string methods index them without growing
// them.
Configuration::Configuration() : strings(kRecordCount), stringSizes(kRecordCount, 0) {}

// Clearing first takes the old size out of the total. Replacing "abc" (3 x 2 + 2 = 8 bytes) by "a"
// moves the total from 8 to 0 to 4. An empty text still counts 2 bytes for its terminator, unlike
// a cleared slot.
void Configuration::SetString(int index, std::u16string text) {
  ClearString(index);
  const auto i = static_cast<std::size_t>(index);
  stringSizes[i] = static_cast<uint32_t>(text.size() * 2 + 2);
  stringTotal += stringSizes[i];
  strings[i] = std::move(text);
}

// The size is zeroed after it is subtracted, so clearing a slot twice leaves the total right.
void Configuration::ClearString(int index) {
  const auto i = static_cast<std::size_t>(index);
  stringTotal -= stringSizes[i];
  stringSizes[i] = 0;
  strings[i].clear();
}

void Configuration::ClearStrings() {
  for (auto& s : strings)
    s.clear();
  std::fill(stringSizes.begin(), stringSizes.end(), 0);
  stringTotal = 0;
}

Configuration EmptyConfiguration() {
  Configuration c;
  // Bank B's rows follow bank A's directly (256 + 9 = 265), so one loop fills both banks.
  for (int g = 0; g < kGKeyCount; ++g)
    c.At(0, kGKeyRowA + g).aux = GKeyId(g);
  return c;
}

void ResetSlot(KeyFunctionTable& keys, int slot) {
  const auto first = static_cast<std::size_t>(RecordIndex(slot, 0));
  std::fill_n(keys.begin() + static_cast<std::ptrdiff_t>(first), kRowsPerSlot, KeyFunction{});
  for (int g = 0; g < kGKeyCount; ++g)
    keys[first + kGKeyRowA + g].aux = GKeyId(g);
}

// The other bank's records stay as they are; a `bank` other than 0 counts as B.
void ResetVisibleKeys(KeyFunctionTable& keys, int slot, int bank) {
  for (uint16_t code : KeyboardKeyOrder())
    keys[static_cast<std::size_t>(RecordIndex(slot, RowOfCode(code)))] = KeyFunction{};
  const int firstG = bank == 0 ? kGKeyRowA : kGKeyRowB;
  for (int g = 0; g < kGKeysPerBank; ++g)
    keys[static_cast<std::size_t>(RecordIndex(slot, firstG + g))] = KeyFunction{};
}

void DecodeDeviceTable(KeyFunctionTable& keys, int slot, const DeviceKeyTable& table,
                       const DeviceKeyTable& defaults) {
  // Entries equal to the factory's are skipped below, so without this reset they would keep the
  // slot's earlier assignments.
  ResetSlot(keys, slot);
  for (std::size_t i = 0; i < kDeviceEntries; ++i) {
    const auto entry = EntryAt(table, i);
    const auto def = EntryAt(defaults, i);
    if (std::equal(entry.begin(), entry.end(), def.begin())) continue;
    // The code comes from the default entry: it names the key at this position, not what the key
    // now does.
    const uint16_t code = CodeOfEntry(def);
    if (code == 0) continue;
    const int row = RowOfCode(code);
    if (row < 0) continue;
    KeyFunction& r = keys[static_cast<std::size_t>(RecordIndex(slot, row))];
    // Disabled until a case below recognises the entry; whatever no case knows stays so, with
    // value 0.
    r.type = KF_DISABLED;
    switch (entry[0]) {
      case 0x05:
        if (entry[1] == 0x01) {
          r.type = KF_MACRO;
          // Entries name macros by 0-based position, records by id from 1: 05 01 02 becomes macro
          // id 3. This fits only a macro list numbered in the order of the macro area.
          r.value = entry[2] + 1u;
        } else if (entry[1] == 0x02) {
          r.type = KF_STOP_MACRO;
        } else if (entry[1] == 0x05) {
          r.type = KF_DEVICE_FUNCTION;
          r.value = entry[2];
        }
        break;
      case 0x03:
        // The usage is stored low byte first, so 03 92 01 is usage 0x0192. One without a media
        // index leaves the key disabled.
        if (auto k = MediaIndexOfConsumerUsage(static_cast<uint16_t>(entry[2] << 8 | entry[1]))) {
          r.type = KF_MEDIA;
          r.value = static_cast<uint32_t>(*k);
        }
        break;
      case 0x01:
        if (entry[1] == 0x01 || entry[1] == 0x05) {
          r.type = KF_KEY;
          r.value = CodeOfEntry(entry);
        }
        break;
      case 0x02:
        if (entry[1] == 0x02) {
          if (const uint16_t c = CodeOfDeviceUsage(UsageClass::kKeyboard, entry[2]); c != 0) {
            r.type = KF_KEY;
            r.value = c;
          }
        } else if (entry[1] == 0x01) {
          r.type = KF_KEY;
          r.value = CodeOfModifierMask(entry[2]);
        }
        break;
      default:
        break;
    }
  }
}

namespace {

// The record row of matrix position i, -1 for a position without a key.
int RowAt(const DeviceKeyTable& defaults, std::size_t i) {
  const uint16_t code = CodeOfEntry(EntryAt(defaults, i));
  return code == 0 ? -1 : RowOfCode(code);
}

}  // namespace

bool PlaysMacro(std::span<const uint8_t, 3> entry) {
  return entry[0] == 0x05 && entry[1] == 0x01;
}

// The records are copied, so a later edit in `keys` shows up as a difference in
// `EncodeDeviceTable`. Call it once the slot's records are settled for this table; any change
// after that counts as an edit.
HeldKeyTable HoldKeyTable(const KeyFunctionTable& keys, int slot, const DeviceKeyTable& table,
                          const DeviceKeyTable& defaults) {
  HeldKeyTable held;
  held.table = table;
  for (std::size_t i = 0; i < kDeviceEntries; ++i) {
    const int row = RowAt(defaults, i);
    if (row >= 0) held.records[i] = keys[static_cast<std::size_t>(RecordIndex(slot, row))];
  }
  return held;
}

DeviceKeyTable EncodeDeviceTable(const KeyFunctionTable& keys, int slot,
                                 const DeviceKeyTable& defaults,
                                 const std::function<int(uint16_t)>& macroPosition,
                                 const HeldKeyTable* held) {
  // Starting from the factory table means that each `continue` or `break` without a `Put` leaves
  // the factory entry in place.
  DeviceKeyTable out = defaults;
  for (std::size_t i = 0; i < kDeviceEntries; ++i) {
    const int row = RowAt(defaults, i);
    // `row < 0` must be tested before the record is looked up, or the index would be wrong. The
    // comparison covers the whole record, so a change of `aux` alone also makes the entry be
    // encoded anew.
    if (held != nullptr && !PlaysMacro(EntryAt(held->table, i)) &&
        (row < 0 || keys[static_cast<std::size_t>(RecordIndex(slot, row))] == held->records[i])) {
      const auto entry = EntryAt(held->table, i);
      Put(out, i, entry[0], entry[1], entry[2]);
      continue;
    }
    if (row < 0) continue;
    const KeyFunction& r = keys[static_cast<std::size_t>(RecordIndex(slot, row))];
    switch (r.type) {
      // A text-block key is silenced on the keyboard like a disabled one; its text does not travel
      // in this table.
      case KF_DISABLED:
      case KF_TEXT:
        Put(out, i, 0, 0, 0);
        break;
      case KF_KEY: {
        const auto value = static_cast<uint16_t>(r.value);
        // Tested on the full value before the 16-bit copy is used: 0x10004 would otherwise pass
        // for code 4.
        if (r.value > 0xFFFF) {
          Put(out, i, 0x02, 0x02, 0x00);
        } else if (const uint8_t bit = ModifierBitOf(value); bit != 0) {
          Put(out, i, 0x02, 0x01, bit);
        } else if (auto mouse = MouseEntryOf(value)) {
          Put(out, i, (*mouse)[0], (*mouse)[1], (*mouse)[2]);
        } else {
          const DeviceUsage u = DeviceUsageOf(value);
          // A code that is neither modifier, mouse entry nor keyboard usage is sent as 02 02 00.
          Put(out, i, 0x02, 0x02, u.usageClass == UsageClass::kKeyboard ? u.byte : 0);
        }
        break;
      }
      case KF_MACRO: {
        // An id above 16 bits, or a call without a lookup, yields 0, which is also the first
        // macro's position.
        const int p =
            r.value <= 0xFFFF && macroPosition ? macroPosition(static_cast<uint16_t>(r.value)) : 0;
        Put(out, i, 0x05, 0x01, static_cast<uint8_t>(p));
        break;
      }
      case KF_STOP_MACRO:
        Put(out, i, 0x05, 0x02, 0x00);
        break;
      case KF_MEDIA:
        if (r.value < kMediaKeys) {
          const uint16_t usage = MediaKeys()[r.value].consumerUsage;
          Put(out, i, 0x03, static_cast<uint8_t>(usage), static_cast<uint8_t>(usage >> 8));
        } else {
          Put(out, i, 0, 0, 0);
        }
        break;
      case KF_DEVICE_FUNCTION:
        // The keyboard gets the value's low byte as it stands, whatever a file put there.
        Put(out, i, 0x05, 0x05, static_cast<uint8_t>(r.value & 0xFF));
        break;
      default:  // KF_DEFAULT, KF_LAUNCH and unknown types keep the factory entry
        break;
    }
  }
  return out;
}

namespace {

// Every type but `KF_DEFAULT` counts as assigned. Types without a case get the base name and the
// "set" prompt with no detail.
Caption Describe(const TextSource& text, std::string base, const KeyFunction& r,
                 const MacroList& macros) {
  Caption c;
  c.text = std::move(base);
  if (r.type == KF_DEFAULT) return c;
  c.assigned = true;
  c.text += text.Text("TEXT", "KEY_PROMPT_SET");
  switch (r.type) {
    case KF_KEY:
      c.text += text.Text("TEXT", "KEY_PROMPT_SINGLE");
      c.text += KeyName(text, static_cast<uint16_t>(r.value));
      c.text += ")";
      break;
    case KF_MACRO:
      c.text += text.Text("TEXT", "KEY_PROMPT_MACRO");
      // An id missing from the list leaves the name out, but the prompt is still closed.
      for (const MacroRecord& m : macros) {
        if (m.id == r.value) {
          c.text += MacroNameForId(text, macros, m.id);
          break;
        }
      }
      c.text += ")";
      break;
    case KF_MEDIA:
      c.text += text.Text("TEXT", "KEY_PROMPT_MEDIA");
      if (r.value < kMediaKeys) c.text += KeyName(text, MediaKeys()[r.value].code);
      c.text += ")";
      break;
    case KF_DEVICE_FUNCTION:
      c.text += text.Text("TEXT", "KEY_PROMPT_FUNCTION");
      if (r.value < kDeviceFunctions) {
        c.text += text.Text("TEXT", DeviceFunctionKey(static_cast<int>(r.value)));
      }
      c.text += ")";
      break;
    default:
      break;
  }
  return c;
}

}  // namespace

// Rows are visited in ascending index order, which gives the sorted list that `LostMacroKey`
// searches.
std::vector<int> UnassignLostMacroKeys(KeyFunctionTable& keys, const MacroList& macros) {
  constexpr int kOnBoardSlots = 3;  // slot 3 is stored, never sent
  std::vector<int> lost;
  for (int slot = 0; slot < kOnBoardSlots; ++slot) {
    for (int row = 0; row < kRowsPerSlot; ++row) {
      const int index = RecordIndex(slot, row);
      KeyFunction& r = keys[static_cast<std::size_t>(index)];
      if (r.type != KF_MACRO) continue;
      const bool held = std::any_of(macros.begin(), macros.end(),
                                    [&r](const MacroRecord& m) { return m.id == r.value; });
      if (held) continue;
      r.type = KF_DEFAULT;
      r.value = 0;
      lost.push_back(index);
    }
  }
  return lost;
}

Caption DescribeKey(const TextSource& text, uint16_t code, const KeyFunction& record,
                    const MacroList& macros) {
  return Describe(text, KeyName(text, code), record, macros);
}

Caption DescribeKeyTooltip(const TextSource& text, uint16_t code, std::string_view legend,
                           const KeyFunction& record, const MacroList& macros) {
  std::string name = KeyName(text, code);
  // The one-character name test keeps ordinary two-letter legends out: a key named "F1" with
  // legend "F1" is not changed.
  if (legend.size() == 2 && name == legend.substr(0, 1))
    name += " " + std::string(legend.substr(1));
  Caption c = Describe(text, std::move(name), record, macros);
  // `Describe` adds no prompt for an unassigned key, so the tooltip adds its own here; `assigned`
  // stays false.
  if (!c.assigned)
    c.text += text.Text("TEXT", "KEY_PROMPT_SET") + text.Text("TEXT", "KEY_PROMPT_OWN");
  return c;
}

Caption DescribeGKey(const TextSource& text, int number, const KeyFunction& record,
                     const MacroList& macros) {
  return Describe(text, "G" + std::to_string(number), record, macros);
}

// Returns a copy, so the caller keeps no reference into the table once the lock is released.
KeyFunction ConfigStore::Record(int slot, int row) {
  std::lock_guard lock(configLock_);
  return working_.At(slot, row);
}

void ConfigStore::SetRecord(int slot, int row, const KeyFunction& record) {
  std::lock_guard lock(configLock_);
  working_.At(slot, row) = record;
}

MacroList ConfigStore::Macros() {
  std::lock_guard lock(configLock_);
  return working_.macros;
}

void ConfigStore::ReplaceMacros(MacroList macros) {
  std::lock_guard lock(configLock_);
  working_.macros = std::move(macros);
}

// Clears the lost keys too, so `SetLostMacroKeys` has to follow this call, not precede it.
void ConfigStore::Install(Configuration configuration) {
  std::lock_guard lock(configLock_);
  working_ = std::move(configuration);
  lostMacroKeys_.clear();
}

bool ConfigStore::LostMacroKey(int slot, int row) const {
  const int index = RecordIndex(slot, row);
  // The binary search needs the indexes sorted, as `UnassignLostMacroKeys` returns them.
  if (!std::binary_search(lostMacroKeys_.begin(), lostMacroKeys_.end(), index)) return false;
  // Until the user gives the key a function of its own.
  return working_.At(slot, row).type == KF_DEFAULT;
}

int ConfigStore::WorkingMacroPosition(uint16_t id) {
  std::lock_guard lock(configLock_);
  return MacroPosition(working_.macros, id);
}

int ConfigStore::AppliedMacroPosition(uint16_t id, bool takeLock) {
  // Deferred, so the destructor unlocks only when `takeLock` had it locked here.
  std::unique_lock lock(appliedLock_, std::defer_lock);
  if (takeLock) lock.lock();
  return MacroPosition(applied_.macros, id);
}

void ConfigStore::MakeAppliedCopy() {
  std::scoped_lock order(configLock_);
  std::lock_guard applied(appliedLock_);
  applied_.keys = working_.keys;
  applied_.macros = working_.macros;
  // Drops the strings of the previous copy; records that no longer launch or type text would
  // otherwise keep theirs.
  applied_.ClearStrings();
  for (int i = 0; i < kRecordCount; ++i) {
    const uint16_t type = working_.keys[static_cast<std::size_t>(i)].type;
    // The size test matters: `SetString` with an unset slot's empty text would record 2 bytes and
    // make it look set.
    if ((type == KF_LAUNCH || type == KF_TEXT) &&
        working_.stringSizes[static_cast<std::size_t>(i)] != 0) {
      applied_.SetString(i, working_.strings[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace korvel
