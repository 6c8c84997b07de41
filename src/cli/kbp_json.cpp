/*
 * Turns a profile image into JSON and back. DumpProfile writes the records that differ from a
 * computed baseline, and adds raw hex beside the readable fields where those alone would not
 * rebuild the same bytes. BuildProfile checks field names, types and ranges, lays down the same
 * baseline, puts the records over it, then reads the macros and finally fills the string area.
 * Both directions share the baseline, the macro reader and the text placer, so a change to one of
 * these affects dumping and building alike. Bad input is reported by throwing JsonError with the
 * path of the field.
 */
#include "cli/kbp_json.h"

#include <algorithm>
#include <map>
#include <optional>

#include "config/keys.h"
#include "platform/hex.h"
#include "platform/le_bytes.h"
#include "platform/utf.h"

namespace korvel::cli {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "korvel-kbp";
constexpr int kVersion = 1;

std::string Hex(std::span<const uint8_t> bytes) {
  return HexEncode(bytes);
}

// `maxBytes` is only an upper limit, tested before decoding so that an oversized string is never
// decoded. A caller that needs an exact length has to compare the result itself. The halving
// rounds down: with a limit of 32, a string of 65 digits passes this test and its odd length is
// left to the decoder.
std::vector<uint8_t> FromHex(const json& value, const std::string& where,
                             std::size_t maxBytes = SIZE_MAX) {
  if (!value.is_string()) throw JsonError(where + " must be a string of hex digits");
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() / 2 > maxBytes) {
    throw JsonError(where + " holds more than " + std::to_string(maxBytes) + " bytes");
  }
  std::vector<uint8_t> out;
  switch (HexDecode(text, out)) {
    case HexError::kOddLength:
      throw JsonError(where + " has an odd number of hex digits");
    case HexError::kNotHexDigit:
      throw JsonError(where + " holds a character that is not a hex digit");
    case HexError::kNone:
      break;
  }
  return out;
}

// Takes JSON integers only, so 1.0 is refused. A number above the int64_t range turns negative in
// the signed read, which is why a value stored as unsigned is exempt from the sign test and is
// held against `max` instead.
uint64_t Number(const json& value, const std::string& where, uint64_t max) {
  if (!value.is_number_integer() ||
      (value.is_number_integer() && value.get<int64_t>() < 0 && !value.is_number_unsigned())) {
    throw JsonError(where + " must be a whole number from 0 to " + std::to_string(max));
  }
  const uint64_t n = value.get<uint64_t>();
  if (n > max) throw JsonError(where + " must be a whole number from 0 to " + std::to_string(max));
  return n;
}

// An absent field gives `fallback` unchecked, but a field that is present must be a valid number,
// so null is an error and not a way to ask for the default. `max` has to fit in T, or the cast
// would cut the number.
template <typename T>
T Field(const json& object, const char* name, T fallback, const std::string& where, uint64_t max) {
  const auto it = object.find(name);
  if (it == object.end()) return fallback;
  return static_cast<T>(Number(*it, where + "." + name, max));
}

// `where` as an object whose fields are all among `known`: a misspelt field is an error, never
// silently left out.
void RequireObject(const json& value, const std::string& where,
                   std::initializer_list<const char*> known) {
  if (!value.is_object()) throw JsonError(where + " must be an object");
  for (const auto& item : value.items()) {
    const std::string& name = item.key();
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
      std::string list;
      for (const char* k : known)
        list += (list.empty() ? "" : ", ") + std::string(k);
      throw JsonError(where + ": unknown field \"" + name + "\" (known: " + list + ")");
    }
  }
}

// The reference points into `value`, so it must not outlive that JSON node.
const std::string& Text(const json& value, const std::string& where) {
  if (!value.is_string()) throw JsonError(where + " must be a string");
  return value.get_ref<const std::string&>();
}

// A text as the file holds it: UTF-16 that ends at its terminator, so it cannot hold U+0000.
std::u16string FileText(const json& value, const std::string& where) {
  std::u16string text = Utf8ToUtf16(Text(value, where));
  if (text.find(u'\0') != std::u16string::npos) {
    throw JsonError(where + " holds U+0000, which ends a text in a profile file");
  }
  return text;
}

// A key code: its name from `korvelctl keys`, "0x.." or a number.
uint16_t CodeOf(const json& value, const std::string& where) {
  if (value.is_string()) {
    if (auto code = CodeOfKeyId(value.get_ref<const std::string&>())) return *code;
    throw JsonError(where + ": no key is named \"" + value.get<std::string>() +
                    "\" (see korvelctl keys)");
  }
  return static_cast<uint16_t>(Number(value, where, 0xFFFF));
}

// Gives the key's name where it has one, otherwise the plain number. Codes above 0xFFFF are tested
// first because the cast to 16 bits would name a different key.
json KeyValue(uint32_t code) {
  if (code <= 0xFFFF) {
    const std::string id = KeyId(static_cast<uint16_t>(code));
    if (!id.empty()) return id;
  }
  return code;
}

// Baseline of a record: zero, with the G id in G-key rows of the slots that carry them.
KeyFunction Baseline(int row, bool gIds) {
  KeyFunction r;
  if (gIds && row >= kGKeyRowA && row < kGKeyRowA + kGKeyCount) r.aux = GKeyId(row - kGKeyRowA);
  return r;
}

// True only when every G-key row of the slot holds its own id. One row that differs makes the
// whole slot use the zero baseline, and its other G-key rows are then dumped as records with an
// explicit aux.
bool SlotHasGIds(const KeyFunctionTable& records, int slot) {
  for (int g = 0; g < kGKeyCount; ++g) {
    if (records[RecordIndex(slot, kGKeyRowA + g)].aux != GKeyId(g)) return false;
  }
  return true;
}

// The key naming a row, when one names it exactly.
std::string RowKey(int row) {
  // Both round trips must hold, row to code to row and code to name to code. Otherwise the dumped
  // name would lead BuildProfile to another row, so an empty result makes DumpProfile write the
  // row number.
  const uint16_t code = CodeOfRow(row);
  if (code == 0 || RowOfCode(code) != row) return {};
  std::string id = KeyId(code);
  if (id.empty() || CodeOfKeyId(id) != code) return {};
  return id;
}

// The string a launch or text record points at, when it is whole and well-formed.
std::optional<std::u16string> StringAt(const std::vector<uint8_t>& area, uint32_t value) {
  // The lowest bit of the value is not part of the offset: 7 and 6 both start at byte 6. A start
  // past the end skips the loop and gives no text, while a terminator right at the start gives an
  // empty text, which is a valid result.
  const std::size_t start = value & ~uint32_t{1};
  std::u16string text;
  for (std::size_t at = start; at + 1 < area.size(); at += 2) {
    const auto u = static_cast<char16_t>(le::U16(&area[at]));
    if (u == 0) {
      // Malformed UTF-16 would not survive the trip through UTF-8 in the JSON, so it is reported
      // as no text and its bytes are left for the raw form of the area.
      if (!IsValidUtf16(text)) return std::nullopt;
      return text;
    }
    text.push_back(u);
  }
  return std::nullopt;
}

json ActionJson(const MacroAction& a) {
  json j = {{"delay", a.delay}, {"key", KeyValue(a.code)}};
  if (a.direction == kPress) {
    j["dir"] = "press";
  } else if (a.direction == kRelease) {
    j["dir"] = "release";
  } else {
    // Any other direction is kept as its number, which MacroFromJson accepts in the same field.
    j["dir"] = a.direction;
  }
  return j;
}

// Reads one macro, either whole from `raw` or field by field. Unknown field names are refused in
// both cases. Besides the id every field may be left out: repeat then becomes 1, and play mode,
// delay and the like become 0.
MacroRecord MacroFromJson(const json& m, const std::string& where) {
  RequireObject(m, where, {"id", "name", "repeat", "play_mode", "actions", "raw"});
  if (const auto raw = m.find("raw"); raw != m.end()) {
    // The whole record; the readable fields beside it are for people and are not used.
    const std::vector<uint8_t> bytes = FromHex(*raw, where + ".raw", kMacroRecordSize);
    // FromHex has only ruled out too many bytes. The fixed-size span below relies on exactly
    // kMacroRecordSize of them, and a shorter vector would be read past its end.
    if (bytes.size() != kMacroRecordSize) {
      throw JsonError(where + ".raw must hold " + std::to_string(kMacroRecordSize) + " bytes");
    }
    return ReadMacroRecord(
        std::span<const uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize));
  }
  if (!m.contains("id")) throw JsonError(where + " needs an id (1..100)");
  MacroRecord r;
  r.id = Field<uint16_t>(m, "id", 0, where, 0xFFFF);
  if (const auto name = m.find("name"); name != m.end()) {
    const std::u16string text = FileText(*name, where + ".name");
    if (text.size() > static_cast<std::size_t>(kMaxMacroNameChars)) {
      throw JsonError(where + ".name is longer than " + std::to_string(kMaxMacroNameChars) +
                      " UTF-16 units");
    }
    r.SetName(text);
  }
  r.repeat = Field<uint8_t>(m, "repeat", 1, where, 0xFF);
  r.playMode = Field<uint16_t>(m, "play_mode", 0, where, 0xFFFF);
  if (const auto actions = m.find("actions"); actions != m.end()) {
    if (!actions->is_array()) throw JsonError(where + ".actions must be a list");
    // Has to come before the loop, which writes into the record's action array by index.
    if (actions->size() > kMaxMacroActions) {
      throw JsonError(where + ".actions has more than " + std::to_string(kMaxMacroActions) +
                      " actions");
    }
    for (std::size_t i = 0; i < actions->size(); ++i) {
      const json& a = (*actions)[i];
      const std::string at = where + ".actions[" + std::to_string(i) + "]";
      RequireObject(a, at, {"delay", "key", "dir"});
      MacroAction& action = r.actions[i];
      action.delay = Field<uint32_t>(a, "delay", 0, at, 0xFFFFFFFF);
      if (const auto key = a.find("key"); key != a.end()) action.code = CodeOf(*key, at + ".key");
      if (const auto dir = a.find("dir"); dir != a.end()) {
        if (dir->is_string()) {
          const std::string& d = dir->get_ref<const std::string&>();
          if (d == "press") {
            action.direction = kPress;
          } else if (d == "release") {
            action.direction = kRelease;
          } else {
            throw JsonError(at + ".dir must be \"press\", \"release\" or a number");
          }
        } else {
          action.direction = static_cast<uint16_t>(Number(*dir, at + ".dir", 0xFFFF));
        }
      }
    }
    r.actionCount = static_cast<uint16_t>(actions->size());
  }
  return r;
}

// Writes the readable fields, then proves them by reading them back through MacroFromJson. A new
// field in the record must be handled in both functions, or macros that use it can only be carried
// by `raw`.
json MacroJson(const MacroRecord& r) {
  json actions = json::array();
  for (const MacroAction& a : r.UsedActions())
    actions.push_back(ActionJson(a));
  json m = {{"id", r.id},
            {"name", Utf16ToUtf8(r.Name())},
            {"repeat", r.repeat},
            {"play_mode", r.playMode},
            {"actions", std::move(actions)}};
  // Anything the fields above do not carry goes along whole.
  bool exact = false;
  // A JsonError here means that the reader refuses what was just written. That counts as a
  // mismatch, not as a failed dump, and `exact` stays false.
  try {
    exact = MacroFromJson(m, "macro") == r;
  } catch (const JsonError&) {
  }
  if (!exact) {
    std::vector<uint8_t> bytes(kMacroRecordSize);
    WriteMacroRecord(r, std::span<uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize));
    // Added only after the trial. With `raw` already present, MacroFromJson would read nothing
    // else and the comparison would say nothing about the readable fields.
    m["raw"] = Hex(bytes);
  }
  return m;
}

// A text of a string record at its offset (the record's value).
struct PlacedText {
  // The record's value as it stands, lowest bit included; AreaFromTexts clears that bit when it
  // places the text.
  uint32_t value;
  std::u16string text;
  std::string where;  // the record, for messages
};

// Texts of the string records, written at their offsets into an area of `size` bytes. Two
// texts may share bytes only where they agree (a text may end another); anything else would
// make one of them come back changed.
std::vector<uint8_t> AreaFromTexts(std::size_t size, const std::vector<PlacedText>& texts) {
  std::vector<uint8_t> area(size, 0);
  // Tells a zero that a text has written, such as its terminator, from a zero that is merely
  // unused. Without it a later text could overwrite an earlier terminator unnoticed.
  std::vector<bool> written(size, false);
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const PlacedText& placed = texts[t];
    const std::size_t at = placed.value & ~uint32_t{1};
    // Two bytes per unit plus two for the terminator: a text of 2 units at offset 4 needs 4 + 4 +
    // 2 = 10 bytes. This bound is what lets `put` write without checking its index.
    if (at + placed.text.size() * 2 + 2 > size) {
      throw JsonError(placed.where + ".text at offset " + std::to_string(placed.value) +
                      " does not fit the string area of " + std::to_string(size) + " bytes");
    }
    auto put = [&](std::size_t offset, char16_t unit) {
      for (std::size_t k = 0; k < 2; ++k) {
        // Low byte first, the order in which StringAt reads the units back.
        const auto byte = static_cast<uint8_t>(unit >> (8 * k));
        const std::size_t i = offset + k;
        // With "abc" at 0 filling bytes 0 to 7, "bc" at 2 writes the same values into bytes 2 to 7
        // and is accepted. "bd" at 2 fails at byte 4, where "c" already stands.
        if (written[i] && area[i] != byte) {
          std::string other = "another record";
          // Looks up whose text covers the byte, for the message only. Just the texts before this
          // one have been placed, and if several cover the byte the last of them is named.
          for (std::size_t o = 0; o < t; ++o) {
            const std::size_t from = texts[o].value & ~uint32_t{1};
            if (i >= from && i < from + texts[o].text.size() * 2 + 2) other = texts[o].where;
          }
          throw JsonError(placed.where + ".text overlaps the text of " + other +
                          " with other characters");
        }
        area[i] = byte;
        written[i] = true;
      }
    };
    for (std::size_t k = 0; k < placed.text.size(); ++k)
      put(at + 2 * k, placed.text[k]);
    // The terminator goes through the same check, so "ab" and "abc" cannot both start at one
    // offset.
    put(at + 2 * placed.text.size(), 0);
  }
  return area;
}

// True when the texts alone rebuild the area byte for byte. Bytes that no text covers must
// therefore be zero, and texts that do not fit or disagree count as no match.
bool AreaMatchesTexts(const std::vector<uint8_t>& area, const std::vector<PlacedText>& texts) {
  try {
    return AreaFromTexts(area.size(), texts) == area;
  } catch (const JsonError&) {
    return false;
  }
}

}  // namespace

json DumpProfile(const ProfileImage& image) {
  json doc;
  doc["format"] = kFormat;
  doc["version"] = kVersion;

  const auto& h = image.header;
  // The two counts are taken from the vectors, not from the header bytes, and BuildProfile checks
  // them as numbers without using them.
  json header = {{"macro_count", image.macros.size()},
                 {"string_area_size", image.stringArea.size()},
                 {"flag", h[30]}};
  const auto standard = StandardProfileHeader();
  if (std::any_of(h.begin() + 20, h.begin() + 30, [](uint8_t b) { return b != 0; })) {
    header["reserved"] = Hex(std::span<const uint8_t>(h.data() + 20, 10));
  }
  // The raw header is added only when one of the first eight bytes, or byte 12 or 13, differs from
  // the standard header. The flag and the reserved bytes have fields of their own.
  if (!std::equal(h.begin(), h.begin() + 8, standard.begin()) || h[12] != standard[12] ||
      h[13] != standard[13]) {
    header["raw"] = Hex(h);
  }
  doc["header"] = std::move(header);
  if (image.deviceBlock != StandardDeviceBlock()) doc["device_block"] = Hex(image.deviceBlock);

  json gSlots = json::array();
  bool gIds[kProfileSlots] = {};
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    // Must be settled before the records are walked, since it decides which baseline each row of
    // the slot is compared with.
    gIds[slot] = SlotHasGIds(image.records, slot);
    if (gIds[slot]) gSlots.push_back(slot);
  }
  // Written even when empty, because BuildProfile takes a missing list to mean slot 0 alone.
  doc["g_ids_in_slots"] = std::move(gSlots);

  json records = json::array();
  std::vector<PlacedText> texts;
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    for (int row = 0; row < kRowsPerSlot; ++row) {
      const KeyFunction& r = image.records[RecordIndex(slot, row)];
      const KeyFunction base = Baseline(row, gIds[slot]);
      // A row equal to its baseline is left out; BuildProfile fills it in from the same Baseline
      // call.
      if (r == base) continue;
      json j = {{"slot", slot}};
      if (const std::string key = RowKey(row); !key.empty()) {
        j["key"] = key;
      } else {
        j["row"] = row;
      }
      const char* type = KeyFunctionTypeName(r.type);
      if (type[0] != '\0') {
        j["type"] = type;
      } else {
        j["type"] = r.type;
      }
      j["value"] = r.type == KF_KEY ? KeyValue(r.value) : json(r.value);
      // Compared with the baseline and not with zero: an aux that is left out falls back to the
      // baseline's value when the profile is built.
      if (r.aux != base.aux) j["aux"] = r.aux;
      if (r.mark != 0) j["mark"] = r.mark;
      if (r.reserved != 0) j["reserved"] = r.reserved;
      if (r.type == KF_LAUNCH || r.type == KF_TEXT) {
        // A value that leads to no whole text is dumped without a `text` field, and the record
        // keeps its number.
        if (auto text = StringAt(image.stringArea, r.value)) {
          j["text"] = Utf16ToUtf8(*text);
          // The record has not been appended yet, so the current size is the index it is about to
          // get.
          texts.push_back(
              {r.value, std::move(*text), "records[" + std::to_string(records.size()) + "]"});
        }
      }
      records.push_back(std::move(j));
    }
  }
  doc["records"] = std::move(records);

  json macros = json::array();
  for (const MacroRecord& m : image.macros)
    macros.push_back(MacroJson(m));
  doc["macros"] = std::move(macros);

  // The size is always given, which makes BuildProfile place each text at its record's value
  // instead of laying the texts out anew. The raw bytes join it only where the texts do not
  // account for the whole area.
  json area = {{"size", image.stringArea.size()}};
  if (!AreaMatchesTexts(image.stringArea, texts)) area["raw"] = Hex(image.stringArea);
  doc["string_area"] = std::move(area);
  return doc;
}

// The order matters: the baseline comes before the records, a record's type before its text, and
// the string area last, because its layout may need all texts and may rewrite record values.
ProfileImage BuildProfile(const json& doc) {
  RequireObject(doc, "the document",
                {"format", "version", "header", "device_block", "g_ids_in_slots", "records",
                 "macros", "string_area"});
  if (const auto format = doc.find("format");
      format != doc.end() && Text(*format, "format") != kFormat) {
    throw JsonError("format must be \"" + std::string(kFormat) + "\"");
  }
  // The `contains` test must come first, as operator[] on a const JSON object requires the key to
  // exist.
  if (doc.contains("version") && Number(doc["version"], "version", 1000) != kVersion) {
    throw JsonError("version: only version 1 of the JSON form is known");
  }
  ProfileImage image;
  if (const auto header = doc.find("header"); header != doc.end()) {
    RequireObject(*header, "header",
                  {"flag", "reserved", "raw", "macro_count", "string_area_size"});
    // The raw header is copied first so that the fields after it can overwrite their own bytes.
    if (const auto raw = header->find("raw"); raw != header->end()) {
      const std::vector<uint8_t> bytes = FromHex(*raw, "header.raw", kProfileHeaderSize);
      if (bytes.size() != kProfileHeaderSize) throw JsonError("header.raw must hold 32 bytes");
      std::copy(bytes.begin(), bytes.end(), image.header.begin());
    }
    if (const auto reserved = header->find("reserved"); reserved != header->end()) {
      const std::vector<uint8_t> bytes = FromHex(*reserved, "header.reserved", 10);
      if (bytes.size() != 10) throw JsonError("header.reserved must hold 10 bytes");
      std::copy(bytes.begin(), bytes.end(), image.header.begin() + 20);
    }
    // Byte 30 is set even when a raw header was given, so a header object without `flag` ends up
    // with 0 there.
    image.header[30] = Field<uint8_t>(*header, "flag", 0, "header", 0xFF);
    // Shown for reading; build counts for itself. Still numbers, or the JSON is not ours.
    (void)Field<uint32_t>(*header, "macro_count", 0, "header", 0xFFFFFFFF);
    (void)Field<uint32_t>(*header, "string_area_size", 0, "header", 0xFFFFFFFF);
  }
  if (const auto block = doc.find("device_block"); block != doc.end()) {
    const std::vector<uint8_t> bytes = FromHex(*block, "device_block", kDeviceBlockSize);
    if (bytes.size() != kDeviceBlockSize) throw JsonError("device_block must hold 32 bytes");
    std::copy(bytes.begin(), bytes.end(), image.deviceBlock.begin());
  }

  // The default when the list is absent. A list that is present replaces it entirely, so an empty
  // one leaves no slot with G ids.
  bool gIds[kProfileSlots] = {true, false, false, false};
  if (const auto slots = doc.find("g_ids_in_slots"); slots != doc.end()) {
    if (!slots->is_array()) throw JsonError("g_ids_in_slots must be a list of slots 0..3");
    std::fill(std::begin(gIds), std::end(gIds), false);
    for (std::size_t i = 0; i < slots->size(); ++i) {
      // Number limits the slot to the array's range before it is used as an index. Naming a slot
      // twice has no further effect.
      gIds[Number((*slots)[i], "g_ids_in_slots[" + std::to_string(i) + "]", kProfileSlots - 1)] =
          true;
    }
  }
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    for (int row = 0; row < kRowsPerSlot; ++row)
      image.records[RecordIndex(slot, row)] = Baseline(row, gIds[slot]);
  }

  // Records, and the texts of string records.
  struct Text {
    // The record's index, used to find its value and to sort the texts into record order. From
    // this struct on, `Text` in this function means the struct and no longer the helper of that
    // name.
    int index;
    std::u16string text;
    bool hasOffset;
    std::string where;
  };
  std::vector<Text> texts;
  // Kept by record index, so a key in one entry and a row number in another are caught when both
  // lead to the same record.
  std::vector<bool> seen(kRecordCount, false);
  if (const auto records = doc.find("records"); records != doc.end()) {
    if (!records->is_array()) throw JsonError("records must be a list");
    for (std::size_t i = 0; i < records->size(); ++i) {
      const json& j = (*records)[i];
      const std::string where = "records[" + std::to_string(i) + "]";
      RequireObject(j, where,
                    {"slot", "key", "row", "type", "value", "aux", "mark", "reserved", "text"});
      if (!j.contains("slot")) throw JsonError(where + " needs a slot (0..3)");
      const int slot = static_cast<int>(Number(j["slot"], where + ".slot", kProfileSlots - 1));
      int row = -1;
      const auto key = j.find("key");
      const auto rowField = j.find("row");
      if (key != j.end() && rowField != j.end()) {
        throw JsonError(where + " gives both a key and a row; give one");
      }
      if (key != j.end()) {
        const uint16_t code = CodeOf(*key, where + ".key");
        row = RowOfCode(code);
        if (row < 0) throw JsonError(where + ".key: that key has no record");
      } else if (rowField != j.end()) {
        row = static_cast<int>(Number(*rowField, where + ".row", kRowsPerSlot - 1));
      } else {
        throw JsonError(where + " needs a key or a row");
      }
      const int index = RecordIndex(slot, row);
      if (seen[index]) throw JsonError(where + " names a record given before");
      seen[index] = true;
      KeyFunction& r = image.records[index];
      if (const auto type = j.find("type"); type != j.end()) {
        if (type->is_string()) {
          bool found = false;
          // Names are looked up among the types up to KF_DEVICE_FUNCTION; a type beyond that has
          // to be given as a number.
          for (uint16_t t = 0; t <= KF_DEVICE_FUNCTION; ++t) {
            if (type->get_ref<const std::string&>() == KeyFunctionTypeName(t)) {
              r.type = t;
              found = true;
            }
          }
          if (!found) throw JsonError(where + ".type: unknown type " + type->dump());
        } else {
          r.type = static_cast<uint16_t>(Number(*type, where + ".type", 0xFFFF));
        }
      }
      if (const auto value = j.find("value"); value != j.end()) {
        // A string is read as a key name whatever the record's type is. A number goes through
        // Number and not CodeOf, because a value may use 32 bits while a key code is limited to
        // 16.
        r.value = value->is_string()
                      ? CodeOf(*value, where + ".value")
                      : static_cast<uint32_t>(Number(*value, where + ".value", 0xFFFFFFFF));
      }
      // The record still holds its baseline here, so a G-key row keeps its id unless the JSON
      // gives another aux.
      r.aux = Field<uint16_t>(j, "aux", r.aux, where, 0xFFFF);
      r.mark = Field<uint32_t>(j, "mark", 0, where, 0xFFFFFFFF);
      r.reserved = Field<uint32_t>(j, "reserved", 0, where, 0xFFFFFFFF);
      if (const auto text = j.find("text"); text != j.end()) {
        std::u16string units = FileText(*text, where + ".text");
        if (r.type != KF_LAUNCH && r.type != KF_TEXT) {
          throw JsonError(where + ".text: only KF_LAUNCH and KF_TEXT records carry a text");
        }
        // Remembers whether a value was written in the JSON, since the record's 0 alone cannot
        // tell a given offset of 0 from a missing one.
        texts.push_back({index, std::move(units), j.contains("value"), where});
      }
    }
  }

  if (const auto macros = doc.find("macros"); macros != doc.end()) {
    if (!macros->is_array()) throw JsonError("macros must be a list");
    if (macros->size() > kMaxMacros) throw JsonError("macros: a profile file holds at most 100");
    for (std::size_t i = 0; i < macros->size(); ++i)
      image.macros.push_back(MacroFromJson((*macros)[i], "macros[" + std::to_string(i) + "]"));
  }

  const auto area = doc.find("string_area");
  if (area != doc.end()) RequireObject(*area, "string_area", {"size", "raw"});
  // To be called only once `size` is known to be present, as each use below makes sure.
  const auto areaSize = [&] { return Number((*area)["size"], "string_area.size", kMaxStringArea); };
  // Raw bytes are taken as they are. The `text` fields have been checked for form by now, but they
  // are neither placed nor compared with these bytes.
  if (area != doc.end() && area->contains("raw")) {
    image.stringArea = FromHex((*area)["raw"], "string_area.raw", kMaxStringArea);
    if (area->contains("size") && areaSize() != image.stringArea.size()) {
      throw JsonError("string_area.size is " + std::to_string(areaSize()) + " but its raw holds " +
                      std::to_string(image.stringArea.size()) + " bytes");
    }
  } else if (area != doc.end() && area->contains("size")) {
    const std::size_t size = areaSize();  // bounded before anything is allocated
    std::vector<PlacedText> placed;
    for (const Text& t : texts) {
      if (!t.hasOffset)
        throw JsonError(t.where +
                        ".value: with a string_area size, every text needs its record's value "
                        "(its offset)");
      placed.push_back({image.records[t.index].value, t.text, t.where});
    }
    image.stringArea = AreaFromTexts(size, placed);
  } else {
    // Laid out as the program saves: in record order, each after the one before.
    std::size_t running = 0;
    // Offsets follow the records' own order, so the order of entries in the JSON does not change
    // the resulting area.
    std::sort(texts.begin(), texts.end(),
              [](const Text& a, const Text& b) { return a.index < b.index; });
    std::vector<PlacedText> placed;
    for (const Text& t : texts) {
      // Replaces any value the JSON gave. A first text of 2 units gets offset 0 and takes 6 bytes,
      // so the next one starts at 6. Every length is even, which keeps the lowest bit of each
      // offset clear.
      image.records[t.index].value = static_cast<uint32_t>(running);
      placed.push_back({static_cast<uint32_t>(running), t.text, t.where});
      running += t.text.size() * 2 + 2;
      // Tested after each text, so an offset is stored only while the sum is within the limit, and
      // nothing is allocated for texts that are too long together.
      if (running > kMaxStringArea) {
        throw JsonError(t.where + ".text: the texts together pass the string area's limit of " +
                        std::to_string(kMaxStringArea) + " bytes");
      }
    }
    // The area is exactly as long as the texts, and none of them overlap. Equal texts each get a
    // copy of their own.
    image.stringArea = AreaFromTexts(running, placed);
  }
  return image;
}

}  // namespace korvel::cli
