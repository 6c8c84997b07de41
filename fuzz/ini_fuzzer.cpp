// Any bytes as an ini file: parsing, every kind of read, an edit and the written form.
// Checks beyond "no crash": what is read is valid UTF-8 within its buffer, a file written back
// unchanged keeps its bytes, and an edit reads back after a second parse.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_require.h"
#include "platform/ini_file.h"
#include "platform/utf.h"

using korvel::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel;
  const std::span<const uint8_t> bytes(data, size);
  IniDocument doc = IniDocument::Parse(bytes);

  // Unchanged, the file is written back byte for byte (an odd trailing byte of a UTF-16 file
  // is the one thing that cannot be kept).
  const std::vector<uint8_t> same = doc.Serialize();
  const bool utf16 =
      doc.encoding() == IniEncoding::kUtf16Le || doc.encoding() == IniEncoding::kUtf16Be;
  Require(same.size() == (utf16 ? size & ~std::size_t{1} : size));
  Require(std::equal(same.begin(), same.end(), data));

  std::size_t reads = 0;
  for (const std::string& section : doc.SectionNames()) {
    Require(IsValidUtf8(section));
    for (const IniEntry& entry : doc.ReadSection(section)) {
      Require(IsValidUtf8(entry.key) && IsValidUtf8(entry.value));
      const std::string cut = doc.GetString(section, entry.key, "#Error", kIniShortBuffer);
      Require(IsValidUtf8(cut) && Utf16Length(cut) <= kIniShortBuffer - 1);
      Require(entry.value.compare(0, cut.size(), cut) == 0);
      (void)doc.GetInt(section, entry.key, 0);
      if (++reads > 256) break;
    }
  }

  // An edit reads back after a second parse, in whatever encoding the file has.
  if (doc.SetString("Fuzz", "Key", "value \xE4\xB8\xAD")) {
    const std::vector<uint8_t> written = doc.Serialize();
    const IniDocument again = IniDocument::Parse(written);
    Require(again.encoding() == doc.encoding());
    Require(again.GetString("fuzz", "key", "") == "value \xE4\xB8\xAD");
  }
  doc.DeleteSection("Fuzz");
  return 0;
}
