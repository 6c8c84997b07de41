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

std::vector<uint8_t> FromHex(const json& value, const std::string& what) {
  if (!value.is_string()) throw JsonError(what + " must be a string of hex digits");
  std::vector<uint8_t> out;
  switch (HexDecode(value.get_ref<const std::string&>(), out)) {
    case HexError::kOddLength:
      throw JsonError(what + " has an odd number of hex digits");
    case HexError::kNotHexDigit:
      throw JsonError(what + " holds a character that is not a hex digit");
    case HexError::kNone:
      break;
  }
  return out;
}

uint64_t Number(const json& value, const std::string& what, uint64_t max) {
  if (!value.is_number_integer() ||
      (value.is_number_integer() && value.get<int64_t>() < 0 && !value.is_number_unsigned())) {
    throw JsonError(what + " must be a whole number from 0 to " + std::to_string(max));
  }
  const uint64_t n = value.get<uint64_t>();
  if (n > max) throw JsonError(what + " must be a whole number from 0 to " + std::to_string(max));
  return n;
}

template <typename T>
T Field(const json& object, const char* name, T fallback, const std::string& where, uint64_t max) {
  const auto it = object.find(name);
  if (it == object.end()) return fallback;
  return static_cast<T>(Number(*it, where + " " + name, max));
}

// A key code: its name from `korvelctl keys`, "0x.." or a number.
uint16_t CodeOf(const json& value, const std::string& what) {
  if (value.is_string()) {
    if (auto code = CodeOfKeyId(value.get_ref<const std::string&>())) return *code;
    throw JsonError(what + ": no key is named \"" + value.get<std::string>() +
                    "\" (see korvelctl keys)");
  }
  return static_cast<uint16_t>(Number(value, what, 0xFFFF));
}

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

bool SlotHasGIds(const KeyFunctionTable& records, int slot) {
  for (int g = 0; g < kGKeyCount; ++g) {
    if (records[RecordIndex(slot, kGKeyRowA + g)].aux != GKeyId(g)) return false;
  }
  return true;
}

// The key naming a row, when one names it exactly.
std::string RowKey(int row) {
  const uint16_t code = CodeOfRow(row);
  if (code == 0 || RowOfCode(code) != row) return {};
  std::string id = KeyId(code);
  if (id.empty() || CodeOfKeyId(id) != code) return {};
  return id;
}

// The string a launch or text record points at, when it is whole and well-formed.
std::optional<std::u16string> StringAt(const std::vector<uint8_t>& area, uint32_t value) {
  const std::size_t start = value & ~uint32_t{1};
  std::u16string text;
  for (std::size_t at = start; at + 1 < area.size(); at += 2) {
    const auto u = static_cast<char16_t>(le::U16(&area[at]));
    if (u == 0) {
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
    j["dir"] = a.direction;
  }
  return j;
}

MacroRecord MacroFromJson(const json& m, const std::string& where) {
  if (!m.is_object()) throw JsonError(where + " must be an object");
  if (const auto raw = m.find("raw"); raw != m.end()) {
    const std::vector<uint8_t> bytes = FromHex(*raw, where + " raw");
    if (bytes.size() != kMacroRecordSize) {
      throw JsonError(where + " raw must hold " + std::to_string(kMacroRecordSize) + " bytes");
    }
    return ReadMacroRecord(
        std::span<const uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize));
  }
  if (!m.contains("id")) throw JsonError(where + " needs an id (1..100)");
  MacroRecord r;
  r.id = Field<uint16_t>(m, "id", 0, where, 0xFFFF);
  if (const auto name = m.find("name"); name != m.end()) {
    if (!name->is_string()) throw JsonError(where + " name must be a string");
    r.SetName(Utf8ToUtf16(name->get_ref<const std::string&>()));
  }
  r.repeat = Field<uint8_t>(m, "repeat", 1, where, 0xFF);
  r.playMode = Field<uint16_t>(m, "play_mode", 0, where, 0xFFFF);
  if (const auto actions = m.find("actions"); actions != m.end()) {
    if (!actions->is_array()) throw JsonError(where + " actions must be a list");
    if (actions->size() > kMaxMacroActions) {
      throw JsonError(where + " has more than " + std::to_string(kMaxMacroActions) + " actions");
    }
    for (std::size_t i = 0; i < actions->size(); ++i) {
      const json& a = (*actions)[i];
      const std::string at = where + " action " + std::to_string(i);
      if (!a.is_object()) throw JsonError(at + " must be an object");
      MacroAction& action = r.actions[i];
      action.delay = Field<uint32_t>(a, "delay", 0, at, 0xFFFFFFFF);
      if (const auto key = a.find("key"); key != a.end()) action.code = CodeOf(*key, at + " key");
      if (const auto dir = a.find("dir"); dir != a.end()) {
        if (dir->is_string()) {
          const std::string& d = dir->get_ref<const std::string&>();
          if (d == "press") {
            action.direction = kPress;
          } else if (d == "release") {
            action.direction = kRelease;
          } else {
            throw JsonError(at + " dir must be \"press\", \"release\" or a number");
          }
        } else {
          action.direction = static_cast<uint16_t>(Number(*dir, at + " dir", 0xFFFF));
        }
      }
    }
    r.actionCount = static_cast<uint16_t>(actions->size());
  }
  return r;
}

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
  try {
    exact = MacroFromJson(m, "macro") == r;
  } catch (const JsonError&) {
  }
  if (!exact) {
    std::vector<uint8_t> bytes(kMacroRecordSize);
    WriteMacroRecord(r, std::span<uint8_t, kMacroRecordSize>(bytes.data(), kMacroRecordSize));
    m["raw"] = Hex(bytes);
  }
  return m;
}

// Texts of the string records, written at their offsets into an area of `size` bytes.
std::vector<uint8_t> AreaFromTexts(std::size_t size,
                                   const std::vector<std::pair<uint32_t, std::u16string>>& texts) {
  std::vector<uint8_t> area(size, 0);
  for (const auto& [value, text] : texts) {
    const std::size_t at = value & ~uint32_t{1};
    if (at + text.size() * 2 + 2 > size) {
      throw JsonError("the string at offset " + std::to_string(value) +
                      " does not fit the string area of " + std::to_string(size) + " bytes");
    }
    for (std::size_t k = 0; k < text.size(); ++k)
      le::Put16(&area[at + 2 * k], text[k]);
    le::Put16(&area[at + 2 * text.size()], 0);
  }
  return area;
}

}  // namespace

json DumpProfile(const ProfileImage& image) {
  json doc;
  doc["format"] = kFormat;
  doc["version"] = kVersion;

  const auto& h = image.header;
  json header = {{"macro_count", image.macros.size()},
                 {"string_area_size", image.stringArea.size()},
                 {"flag", h[30]}};
  const auto standard = StandardProfileHeader();
  if (std::any_of(h.begin() + 20, h.begin() + 30, [](uint8_t b) { return b != 0; })) {
    header["reserved"] = Hex(std::span<const uint8_t>(h.data() + 20, 10));
  }
  if (!std::equal(h.begin(), h.begin() + 8, standard.begin()) || h[12] != standard[12] ||
      h[13] != standard[13]) {
    header["raw"] = Hex(h);
  }
  doc["header"] = std::move(header);
  if (image.deviceBlock != StandardDeviceBlock()) doc["device_block"] = Hex(image.deviceBlock);

  json gSlots = json::array();
  bool gIds[kProfileSlots] = {};
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    gIds[slot] = SlotHasGIds(image.records, slot);
    if (gIds[slot]) gSlots.push_back(slot);
  }
  doc["g_ids_in_slots"] = std::move(gSlots);

  json records = json::array();
  std::vector<std::pair<uint32_t, std::u16string>> texts;
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    for (int row = 0; row < kRowsPerSlot; ++row) {
      const KeyFunction& r = image.records[RecordIndex(slot, row)];
      const KeyFunction base = Baseline(row, gIds[slot]);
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
      if (r.aux != base.aux) j["aux"] = r.aux;
      if (r.mark != 0) j["mark"] = r.mark;
      if (r.reserved != 0) j["reserved"] = r.reserved;
      if (r.type == KF_LAUNCH || r.type == KF_TEXT) {
        if (auto text = StringAt(image.stringArea, r.value)) {
          j["text"] = Utf16ToUtf8(*text);
          texts.emplace_back(r.value, std::move(*text));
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

  json area = {{"size", image.stringArea.size()}};
  bool exact = false;
  try {
    exact = AreaFromTexts(image.stringArea.size(), texts) == image.stringArea;
  } catch (const JsonError&) {
  }
  if (!exact) area["raw"] = Hex(image.stringArea);
  doc["string_area"] = std::move(area);
  return doc;
}

ProfileImage BuildProfile(const json& doc) {
  if (!doc.is_object()) throw JsonError("the document must be a JSON object");
  if (doc.value("format", std::string(kFormat)) != kFormat) {
    throw JsonError("\"format\" must be \"" + std::string(kFormat) + "\"");
  }
  if (doc.contains("version") && Number(doc["version"], "version", 1000) != kVersion) {
    throw JsonError("only version 1 of the JSON form is known");
  }
  ProfileImage image;
  if (const auto header = doc.find("header"); header != doc.end()) {
    if (!header->is_object()) throw JsonError("header must be an object");
    if (const auto raw = header->find("raw"); raw != header->end()) {
      const std::vector<uint8_t> bytes = FromHex(*raw, "header raw");
      if (bytes.size() != kProfileHeaderSize) throw JsonError("header raw must hold 32 bytes");
      std::copy(bytes.begin(), bytes.end(), image.header.begin());
    }
    if (const auto reserved = header->find("reserved"); reserved != header->end()) {
      const std::vector<uint8_t> bytes = FromHex(*reserved, "header reserved");
      if (bytes.size() != 10) throw JsonError("header reserved must hold 10 bytes");
      std::copy(bytes.begin(), bytes.end(), image.header.begin() + 20);
    }
    image.header[30] = Field<uint8_t>(*header, "flag", 0, "header", 0xFF);
  }
  if (const auto block = doc.find("device_block"); block != doc.end()) {
    const std::vector<uint8_t> bytes = FromHex(*block, "device_block");
    if (bytes.size() != kDeviceBlockSize) throw JsonError("device_block must hold 32 bytes");
    std::copy(bytes.begin(), bytes.end(), image.deviceBlock.begin());
  }

  bool gIds[kProfileSlots] = {true, false, false, false};
  if (const auto slots = doc.find("g_ids_in_slots"); slots != doc.end()) {
    if (!slots->is_array()) throw JsonError("g_ids_in_slots must be a list of slots 0..3");
    std::fill(std::begin(gIds), std::end(gIds), false);
    for (const json& s : *slots)
      gIds[Number(s, "g_ids_in_slots", kProfileSlots - 1)] = true;
  }
  for (int slot = 0; slot < kProfileSlots; ++slot) {
    for (int row = 0; row < kRowsPerSlot; ++row)
      image.records[RecordIndex(slot, row)] = Baseline(row, gIds[slot]);
  }

  // Records, and the texts of string records.
  struct Text {
    int index;
    std::u16string text;
    bool hasOffset;
  };
  std::vector<Text> texts;
  std::vector<bool> seen(kRecordCount, false);
  if (const auto records = doc.find("records"); records != doc.end()) {
    if (!records->is_array()) throw JsonError("records must be a list");
    for (std::size_t i = 0; i < records->size(); ++i) {
      const json& j = (*records)[i];
      const std::string where = "record " + std::to_string(i);
      if (!j.is_object()) throw JsonError(where + " must be an object");
      if (!j.contains("slot")) throw JsonError(where + " needs a slot (0..3)");
      const int slot = static_cast<int>(Number(j["slot"], where + " slot", kProfileSlots - 1));
      int row = -1;
      if (const auto key = j.find("key"); key != j.end()) {
        const uint16_t code = CodeOf(*key, where + " key");
        row = RowOfCode(code);
        if (row < 0) throw JsonError(where + ": that key has no record");
      } else if (const auto r = j.find("row"); r != j.end()) {
        row = static_cast<int>(Number(*r, where + " row", kRowsPerSlot - 1));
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
          for (uint16_t t = 0; t <= KF_DEVICE_FUNCTION; ++t) {
            if (type->get_ref<const std::string&>() == KeyFunctionTypeName(t)) {
              r.type = t;
              found = true;
            }
          }
          if (!found) throw JsonError(where + ": unknown type " + type->dump());
        } else {
          r.type = static_cast<uint16_t>(Number(*type, where + " type", 0xFFFF));
        }
      }
      if (const auto value = j.find("value"); value != j.end()) {
        r.value = value->is_string()
                      ? CodeOf(*value, where + " value")
                      : static_cast<uint32_t>(Number(*value, where + " value", 0xFFFFFFFF));
      }
      r.aux = Field<uint16_t>(j, "aux", r.aux, where, 0xFFFF);
      r.mark = Field<uint32_t>(j, "mark", 0, where, 0xFFFFFFFF);
      r.reserved = Field<uint32_t>(j, "reserved", 0, where, 0xFFFFFFFF);
      if (const auto text = j.find("text"); text != j.end()) {
        if (!text->is_string()) throw JsonError(where + " text must be a string");
        if (r.type != KF_LAUNCH && r.type != KF_TEXT) {
          throw JsonError(where + ": only KF_LAUNCH and KF_TEXT records carry a text");
        }
        texts.push_back(
            {index, Utf8ToUtf16(text->get_ref<const std::string&>()), j.contains("value")});
      }
    }
  }

  if (const auto macros = doc.find("macros"); macros != doc.end()) {
    if (!macros->is_array()) throw JsonError("macros must be a list");
    if (macros->size() > kMaxMacros) throw JsonError("a profile file holds at most 100 macros");
    for (std::size_t i = 0; i < macros->size(); ++i)
      image.macros.push_back(MacroFromJson((*macros)[i], "macro " + std::to_string(i)));
  }

  const auto area = doc.find("string_area");
  if (area != doc.end() && !area->is_object()) throw JsonError("string_area must be an object");
  if (area != doc.end() && area->contains("raw")) {
    image.stringArea = FromHex((*area)["raw"], "string_area raw");
  } else if (area != doc.end() && area->contains("size")) {
    std::vector<std::pair<uint32_t, std::u16string>> placed;
    for (const Text& t : texts) {
      if (!t.hasOffset)
        throw JsonError(
            "with a string_area size, every text needs its record's value (its offset)");
      placed.emplace_back(image.records[t.index].value, t.text);
    }
    image.stringArea = AreaFromTexts(
        Number((*area)["size"], "string_area size", 0xFFFFFFFFu - kProfileFixedSize), placed);
  } else {
    // Laid out as the program saves: in record order, each after the one before.
    std::size_t running = 0;
    std::sort(texts.begin(), texts.end(),
              [](const Text& a, const Text& b) { return a.index < b.index; });
    std::vector<std::pair<uint32_t, std::u16string>> placed;
    for (const Text& t : texts) {
      image.records[t.index].value = static_cast<uint32_t>(running);
      placed.emplace_back(static_cast<uint32_t>(running), t.text);
      running += t.text.size() * 2 + 2;
    }
    image.stringArea = AreaFromTexts(running, placed);
  }
  if (kProfileFixedSize + image.macros.size() * kMacroRecordSize + image.stringArea.size() >
      0xFFFFFFFFu) {
    throw JsonError("the file would reach 4 GiB");
  }
  return image;
}

}  // namespace korvel::cli
