/*
 * Converts macros between three forms: the in-memory record, its fixed-size file image and the
 * variable-length area exchanged with the keyboard. The file image is copied field by field with
 * no checks, while the packed area is measured first, then written, and read back with each offset
 * tested against the bytes at hand. Packing loses detail: delays drop to 10 ms steps, and ids and
 * play modes are not stored, so unpacking numbers the records anew. Key codes pass through the
 * usage helpers in both directions. The lookups at the end scan a list from the front, so the
 * first of two equal ids wins.
 */
#include "config/macro.h"

#include <algorithm>

#include "config/keys.h"
#include "platform/le_bytes.h"
#include "platform/utf.h"

namespace korvel {

namespace {

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kRepeatOffset = 500;
constexpr std::size_t kReserved501Offset = 501;
constexpr std::size_t kNewFlagOffset = 502;
constexpr std::size_t kPlayModeOffset = 504;
constexpr std::size_t kIdOffset = 506;
constexpr std::size_t kActionCountOffset = 508;
constexpr std::size_t kReserved510Offset = 510;
// The fields before this offset fill 512 bytes and the 2000 slots take 8 bytes each, so 512 +
// 16000 gives the 16512 bytes of a record. Moving an offset breaks existing files.
constexpr std::size_t kActionsOffset = 512;

// Gives 250 when the field holds no NUL, because the search then ends at the end of the array.
std::size_t NameLength(const MacroRecord& r) {
  return static_cast<std::size_t>(std::find(r.name.begin(), r.name.end(), u'\0') - r.name.begin());
}

// The name length the area carries: the characters before the terminator, at most 250, which
// fits the entry's length byte.
std::size_t PackedNameLength(const MacroRecord& r) {
  return NameLength(r);
}

}  // namespace

std::u16string MacroRecord::Name() const {
  return std::u16string(name.data(), NameLength(*this));
}

void MacroRecord::SetName(std::u16string_view text) {
  // Clearing all 250 units first leaves a terminator after the copy, which fills 249 at most, and
  // leaves no tail of a longer old name in the file image.
  name.fill(u'\0');
  const std::size_t n = std::min<std::size_t>(text.size(), kMaxMacroNameChars);
  std::copy_n(text.begin(), n, name.begin());
  // A NUL inside the text ends the name there, as it would in the file.
}

// The span points into this record, so it must not outlive it. The cap matters because a count
// read from a file is kept as it stands and may exceed 2000.
std::span<const MacroAction> MacroRecord::UsedActions() const {
  return std::span<const MacroAction>(actions.data(),
                                      std::min<std::size_t>(actionCount, kMaxMacroActions));
}

MacroRecord NewMacroRecord(std::u16string_view name, uint16_t id) {
  MacroRecord r;
  r.SetName(name);
  r.repeat = 1;
  r.newFlag = 1;
  r.id = id;
  return r;
}

// Writes all 2000 slots, used or not, so leftovers beyond the action count reach the file too.
void WriteMacroRecord(const MacroRecord& r, std::span<uint8_t, kMacroRecordSize> out) {
  uint8_t* p = out.data();
  for (std::size_t i = 0; i < kMacroNameUnits; ++i)
    le::Put16(p + kNameOffset + 2 * i, r.name[i]);
  p[kRepeatOffset] = r.repeat;
  p[kReserved501Offset] = r.reserved501;
  le::Put16(p + kNewFlagOffset, r.newFlag);
  le::Put16(p + kPlayModeOffset, r.playMode);
  le::Put16(p + kIdOffset, r.id);
  le::Put16(p + kActionCountOffset, r.actionCount);
  le::Put16(p + kReserved510Offset, r.reserved510);
  for (std::size_t i = 0; i < kMaxMacroActions; ++i) {
    uint8_t* a = p + kActionsOffset + 8 * i;
    le::Put32(a, r.actions[i].delay);
    le::Put16(a + 4, r.actions[i].code);
    le::Put16(a + 6, r.actions[i].direction);
  }
}

// Nothing is clamped or corrected here, which keeps odd values intact for writing back; users of
// the actions go through UsedActions for a bounded count.
MacroRecord ReadMacroRecord(std::span<const uint8_t, kMacroRecordSize> in) {
  MacroRecord r;
  const uint8_t* p = in.data();
  for (std::size_t i = 0; i < kMacroNameUnits; ++i)
    r.name[i] = static_cast<char16_t>(le::U16(p + kNameOffset + 2 * i));
  r.repeat = p[kRepeatOffset];
  r.reserved501 = p[kReserved501Offset];
  r.newFlag = le::U16(p + kNewFlagOffset);
  r.playMode = le::U16(p + kPlayModeOffset);
  r.id = le::U16(p + kIdOffset);
  r.actionCount = le::U16(p + kActionCountOffset);
  r.reserved510 = le::U16(p + kReserved510Offset);
  for (std::size_t i = 0; i < kMaxMacroActions; ++i) {
    const uint8_t* a = p + kActionsOffset + 8 * i;
    r.actions[i].delay = le::U32(a);
    r.actions[i].code = le::U16(a + 4);
    r.actions[i].direction = le::U16(a + 6);
  }
  return r;
}

uint32_t RoundMacroDelay(uint32_t ms) {
  // The integer division drops the last digit: 127 becomes 120, and 50000 is first cut to 40000.
  return std::min(ms, kMaxMacroDelayMs) / 10 * 10;
}

// Must add up exactly what PackMacroArea writes, since its buffer is allocated from these sums.
// One macro with 3 actions and a 5-unit name gives 16 + 2 + 4 + 12 = 34 bytes without names and 44
// with them.
MacroAreaSizes SizeMacroArea(const MacroList& macros) {
  MacroAreaSizes s;
  s.compact = kMacroAreaHeaderSize + 2 * macros.size();
  s.full = s.compact;
  for (const MacroRecord& r : macros) {
    const std::size_t body = 4 + 4 * r.UsedActions().size();
    s.compact += body;
    s.full += body + 2 * PackedNameLength(r);
  }
  return s;
}

std::array<uint8_t, 4> PackAction(const MacroAction& action) {
  // The cap divided by 10 is 4095, the largest value of 12 bits, so the mask cuts nothing off.
  uint16_t word =
      static_cast<uint16_t>((std::min(action.delay, kMaxPackedMacroDelayMs) / 10) & 0x0FFF);
  uint8_t type = 0;
  uint8_t a = 0;
  uint8_t b = 0;
  const DeviceUsage usage = DeviceUsageOf(action.code);
  switch (usage.usageClass) {
    // These classes keep type 0 and zero key bytes, but the delay and press bit are still packed,
    // so the timing of the macro is unchanged.
    case UsageClass::kNone:
    case UsageClass::kConsumer:
      break;
    case UsageClass::kSystem:
      type = 4;
      a = usage.byte;
      break;
    case UsageClass::kMouse:
      type = 1;
      // The usage byte is translated into a pair of key bytes. A value outside F1..F5 leaves both
      // at zero under type 1.
      switch (usage.byte) {
        case 0xF1:
          a = 0x01, b = 0x01;
          break;
        case 0xF2:
          a = 0x01, b = 0x02;
          break;
        case 0xF3:
          a = 0x01, b = 0x04;
          break;
        case 0xF4:
          a = 0x05, b = 0x01;
          break;
        case 0xF5:
          a = 0x05, b = 0xFF;
          break;
        default:
          break;
      }
      break;
    case UsageClass::kKeyboard:
      type = 2;
      // A modifier travels as its mask bit and other keys as their usage byte; A tells the two
      // apart when unpacking.
      if (const uint8_t bit = ModifierBitOf(action.code); bit != 0) {
        a = 0x01;
        b = bit;
      } else {
        a = 0x02;
        b = usage.byte;
      }
      break;
  }
  // Example: a key press with a 50 ms delay gives 5, then 0x2005 with type 2, then 0xA005 with the
  // press bit, stored as 05 A0.
  word = static_cast<uint16_t>(word | type << 12);
  if (action.IsPress()) word = static_cast<uint16_t>(word | 0x8000);
  return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), a, b};
}

// The direction comes back as exactly 0 or 1, and the delay as a multiple of 10 ms, so a packed
// and unpacked action can differ from its source.
MacroAction UnpackAction(std::span<const uint8_t, 4> bytes) {
  const uint16_t word = le::U16(bytes.data());
  const uint8_t a = bytes[2];
  const uint8_t b = bytes[3];
  MacroAction action;
  action.delay = static_cast<uint32_t>(word & 0x0FFF) * 10;
  action.direction = (word & 0x8000) != 0 ? kPress : kRelease;
  switch ((word >> 12) & 7) {
    case 1: {
      // CodeOfEntry takes a three-byte entry, so the type goes back in front of the two key bytes.
      const uint8_t entry[3] = {0x01, a, b};
      action.code = CodeOfEntry(std::span<const uint8_t, 3>(entry));
      break;
    }
    case 2:
      // Any A other than 2 is read as a modifier mask, not just the 1 that PackAction writes.
      action.code = a == 0x02 ? CodeOfDeviceUsage(UsageClass::kKeyboard, b) : CodeOfModifierMask(b);
      break;
    case 3:
      action.code = CodeOfDeviceUsage(UsageClass::kConsumer, static_cast<uint16_t>(b << 8 | a));
      break;
    case 4:
      action.code = CodeOfDeviceUsage(UsageClass::kSystem, static_cast<uint16_t>(b << 8 | a));
      break;
    default:
      action.code = 0;
      break;
  }
  return action;
}

std::vector<uint8_t> PackMacroArea(const MacroList& macros, bool withNames) {
  const MacroAreaSizes sizes = SizeMacroArea(macros);
  const std::size_t total = withNames ? sizes.full : sizes.compact;
  // Checked before anything is written: each entry offset is below the total, so a total that fits
  // 16 bits means the offsets fit as well.
  if (total > 0xFFFF) return {};
  std::vector<uint8_t> area(total, 0);
  uint8_t* p = area.data();
  le::Put16(p, kMacroAreaSignature);
  le::Put16(p + 2, static_cast<uint16_t>(total));
  le::Put16(p + 4, static_cast<uint16_t>(macros.size()));
  le::Put16(p + 6, withNames ? 1 : 0);
  // Entries start right behind the offset table: with two macros the first lies at 16 + 4 = 20.
  // From here `at` advances in the same steps SizeMacroArea counted.
  std::size_t at = kMacroAreaHeaderSize + 2 * macros.size();
  for (std::size_t i = 0; i < macros.size(); ++i) {
    const MacroRecord& r = macros[i];
    le::Put16(p + kMacroAreaHeaderSize + 2 * i, static_cast<uint16_t>(at));
    const auto used = r.UsedActions();
    const std::size_t nameLength = withNames ? PackedNameLength(r) : 0;
    le::Put16(p + at, static_cast<uint16_t>(used.size()));
    p[at + 2] = r.repeat;
    p[at + 3] = static_cast<uint8_t>(nameLength);
    at += 4;
    for (const MacroAction& action : used) {
      const auto packed = PackAction(action);
      std::copy(packed.begin(), packed.end(), p + at);
      at += 4;
    }
    for (std::size_t k = 0; k < nameLength; ++k) {
      le::Put16(p + at, r.name[k]);
      at += 2;
    }
  }
  return area;
}

UnpackResult UnpackMacroArea(std::span<const uint8_t> area, const TextSource& text) {
  UnpackResult result;
  if (area.size() < kMacroAreaHeaderSize || le::U16(area.data()) != kMacroAreaSignature) {
    result.status = UnpackStatus::kNoSignature;
    return result;
  }
  const uint16_t count = le::U16(area.data() + 4);
  // The area's own size field is not consulted; the bounds below come from the number of bytes
  // passed in.
  const std::size_t wanted = std::min<std::size_t>(count, kMaxMacros);
  result.stoppedAt = kMacroAreaHeaderSize;
  std::string prefix;  // looked up once, for unnamed entries only
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::size_t offsetAt = kMacroAreaHeaderSize + 2 * i;
    if (offsetAt + 2 > area.size()) {
      result.status = UnpackStatus::kTruncated;
      result.stoppedAt = offsetAt;
      return result;
    }
    const std::size_t at = le::U16(area.data() + offsetAt);
    if (at + 4 > area.size()) {
      result.status = UnpackStatus::kTruncated;
      result.stoppedAt = offsetAt;
      return result;
    }
    const std::size_t actionCount = le::U16(area.data() + at);
    // A name follows whenever its length is above zero, whatever the names flag says.
    const std::size_t nameLength = area[at + 3];
    // Uses the counts as stored, before any cap, because the whole entry has to lie inside the
    // bytes even if part of it is dropped.
    const std::size_t end = at + 4 + 4 * actionCount + 2 * nameLength;
    if (end > area.size()) {
      result.status = UnpackStatus::kTruncated;
      result.stoppedAt = at;
      return result;
    }
    // The record is added only after its bounds are checked, so a truncated area leaves no
    // half-filled macro in the list.
    MacroRecord& r = result.macros.emplace_back();
    r.id = static_cast<uint16_t>(i + 1);
    r.repeat = area[at + 2];
    const std::size_t kept = std::min<std::size_t>(actionCount, kMaxMacroActions);
    r.actionCount = static_cast<uint16_t>(kept);
    for (std::size_t k = 0; k < kept; ++k) {
      r.actions[k] = UnpackAction(std::span<const uint8_t, 4>(area.data() + at + 4 + 4 * k, 4));
    }
    if (nameLength > 0) {
      std::u16string name;
      // The name follows all the actions the entry counts, including those beyond 2000 that were
      // not kept.
      const uint8_t* n = area.data() + at + 4 + 4 * actionCount;
      for (std::size_t k = 0; k < nameLength; ++k)
        name.push_back(static_cast<char16_t>(le::U16(n + 2 * k)));
      r.SetName(name);
    } else {
      if (prefix.empty()) prefix = text.Text("TEXT", "MACRO_NEW_PREFIX");
      r.SetName(Utf8ToUtf16(prefix + std::to_string(i + 1)));
    }
    // The offset table need not list entries in ascending order, so the furthest end is kept
    // rather than the latest.
    result.stoppedAt = std::max(result.stoppedAt, end);
  }
  // Reached only when the first 100 entries were sound; a truncated one among them has already
  // returned its own status.
  if (count > kMaxMacros) result.status = UnpackStatus::kTooMany;
  return result;
}

// A result of 0 can mean the first macro or no match, so callers that must tell them apart need
// another check.
int MacroPosition(const MacroList& macros, uint16_t id) {
  for (std::size_t i = 0; i < macros.size(); ++i) {
    if (macros[i].id == id) return static_cast<int>(i);
  }
  return 0;
}

uint16_t MacroIdAt(const MacroList& macros, int position) {
  // The negative test comes first, since the cast would turn -1 into a huge position.
  if (position < 0 || static_cast<std::size_t>(position) >= macros.size()) return 0;
  return macros[static_cast<std::size_t>(position)].id;
}

std::string MacroNameForId(const TextSource& text, const MacroList& macros, uint16_t id,
                           bool wantDefault) {
  // Id 0 skips the search, so a record that carries id 0 is not found by name here.
  if (id != 0 && !wantDefault) {
    for (const MacroRecord& r : macros) {
      if (r.id == id) return Utf16ToUtf8(r.Name());
    }
  }
  return text.Text("TEXT", "MACRO_DEFAULT_NAME");
}

}  // namespace korvel
