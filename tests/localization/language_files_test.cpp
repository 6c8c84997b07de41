// The shipped language files: each one loads, and every key the program looks up is in every
// one of them. How "every key the program looks up" is known: localization/language_keys.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "localization/language.h"
#include "localization/language_keys.h"
#include "localization/text_format.h"
#include "platform/ini_file.h"
#include "platform/utf.h"
#include "support/temp_dir.h"

namespace korvel {
namespace {

// Checks the shipped language files against the keys the sources look up. CodeOnly blanks comments
// and raw strings out of each .cpp and .h file under src, SourceScanner collects section and key
// pairs from the lookups that remain, and RequiredKeys adds the canonical list. One test demands
// each required key in each file and another refuses keys beyond them, so together they hold the
// key sets equal. The scan is tested on samples of its own, and the last test compares the staged
// UTF-16 copies with their sources.
const std::filesystem::path kSource = KORVEL_SOURCE_DIR;

using Key = std::pair<std::string, std::string>;  // section, key (section upper-cased)

// Changes only ASCII a to z, so the result does not depend on the locale and the bytes of UTF-8
// characters stay as they are.
std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// ---- the scan of src/ (forms documented in language_keys.h) ---------------------------------

// C++ source with comments and raw string literals blanked out (line breaks kept), so that
// keys written in comments, like the examples in language_keys.h, do not count.
std::string CodeOnly(const std::string& text) {
  // Blanking is done in a copy of the same length while the search reads the untouched text, so a
  // position found in one holds in the other.
  std::string out = text;
  std::size_t i = 0;
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // A comment on a last line without a newline gives npos here, which min turns into the end
      // of the text.
      const std::size_t end = std::min(text.find('\n', i), text.size());
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? text.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"') {
      // A raw string ends at its own delimiter, not at the next quote: in R"x(a"b)x" the text
      // before the parenthesis is x, so the search is for )x" and the inner quote is passed over.
      // Without a closing delimiter the rest of the text is blanked.
      const std::size_t open = text.find('(', i);
      const std::string delimiter =
          ")" + text.substr(i + 2, open == std::string::npos ? 0 : open - i - 2) + "\"";
      const std::size_t close = open == std::string::npos ? open : text.find(delimiter, open);
      const std::size_t end = close == std::string::npos ? text.size() : close + delimiter.size();
      blank(i, end);
      i = end;
    } else if (c == '"' || c == '\'') {
      // Ordinary literals are stepped over but kept: the keys are in them, and a // inside one
      // must not start a comment. A backslash takes the next character along, so an escaped quote
      // does not close the literal. Stopping at a line break limits a lone apostrophe, as in
      // 1'000, to the rest of its line.
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != c && text[k] != '\n') {
        k += text[k] == '\\' ? 2 : 1;
      }
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Matches text and does not parse C++. Scan tries each position in turn, while pos_ is a second
// cursor that the helpers move through the arguments, so a lookup nested in the arguments of
// another is still found.
class SourceScanner {
 public:
  explicit SourceScanner(std::string text) : text_(std::move(text)) {}

  void Scan(std::set<Key>& keys) {
    for (std::size_t at = 0; at < text_.size(); ++at) {
      if (Word(at, "LangKey(")) {
        pos_ = at + 8;
        std::string first, second;
        if (!Literal(first)) continue;
        // A second literal turns the first into the section: LangKey("LIGHT", "Usb") gives
        // LIGHT/Usb, while LangKey("A_KEY") gives TEXT/A_KEY.
        if (Comma() && Literal(second)) {
          keys.insert({Upper(first), second});
        } else {
          keys.insert({"TEXT", first});
        }
      } else if (Word(at, "LookupText(")) {
        // The "Text(" at the end of this word is not counted as a lookup of its own, because Word
        // sees the p before it.
        pos_ = at + 11;
        SkipArgument();  // the data folder
        std::string section, key;
        if (Comma() && Section(section) && Comma() && Literal(key)) keys.insert({section, key});
      } else if (Word(at, "Text(")) {
        pos_ = at + 5;
        std::string section, key;
        if (Section(section) && Comma() && Literal(key)) keys.insert({section, key});
      } else if (Word(at, "Prompt{") || Word(at, "Show({")) {
        pos_ = at + (text_[at] == 'P' ? 7 : 6);
        std::string key;
        if (Literal(key)) keys.insert({"TEXT", key});
      }
    }
  }

 private:
  // `word` at `at`, not preceded by part of an identifier.
  bool Word(std::size_t at, std::string_view word) const {
    if (text_.compare(at, word.size(), word) != 0) return false;
    if (at == 0) return true;
    const char before = text_[at - 1];
    return !(std::isalnum(static_cast<unsigned char>(before)) || before == '_');
  }
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
  }
  bool Comma() {
    Blanks();
    if (pos_ >= text_.size() || text_[pos_] != ',') return false;
    ++pos_;
    return true;
  }
  // On success pos_ is behind the closing quote. The first quote found ends the literal, so one
  // with an escaped quote is read up to its backslash and then refused for it. pos_ has moved by
  // then.
  bool Literal(std::string& out) {
    Blanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    const std::size_t end = text_.find('"', pos_ + 1);
    if (end == std::string::npos) return false;
    out = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    return out.find('\\') == std::string::npos && !out.empty();
  }
  // Takes one of three constants by name, or a literal that names one of the three sections in any
  // letter case. A variable is refused, so Text(section, "NO2") records nothing.
  bool Section(std::string& out) {
    Blanks();
    for (const auto& [name, section] :
         {std::pair{"kTextSection", "TEXT"}, std::pair{"kLightSection", "LIGHT"},
          std::pair{"kModeSection", "MODE"}}) {
      if (text_.compare(pos_, std::string_view(name).size(), name) == 0) {
        pos_ += std::string_view(name).size();
        out = section;
        return true;
      }
    }
    if (!Literal(out)) return false;
    out = Upper(out);
    return out == "TEXT" || out == "LIGHT" || out == "MODE";
  }
  // Stops on the comma after the argument or on the parenthesis that closes the call and consumes
  // neither, so the Comma() that follows succeeds or fails accordingly. In LookupText(f(a, b),
  // ...) the first comma is at depth 1 and is passed over.
  void SkipArgument() {
    int depth = 0;
    for (; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (c == '(') ++depth;
      if (c == ')' && depth-- == 0) return;
      if (c == ',' && depth == 0) return;
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
};

std::set<Key> ScannedKeys() {
  std::set<Key> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "src")) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    SourceScanner(CodeOnly(test::ReadText(entry.path()))).Scan(keys);
  }
  return keys;
}

std::set<Key> RequiredKeys() {
  std::set<Key> keys = ScannedKeys();
  for (const LanguageKey& k : CanonicalLanguageKeys())
    keys.insert({std::string(k.section), std::string(k.key)});
  return keys;
}

// ---- the files ------------------------------------------------------------------------------

struct LanguageFile {
  std::string name;
  IniDocument doc;
  std::vector<uint8_t> bytes;
};

// Keeps the order of kLanguages, because the conversions test takes the first file as English. The
// raw bytes stay beside the parsed document so that a missing or empty file can be told from one
// that lacks keys.
std::vector<LanguageFile> ShippedFiles() {
  std::vector<LanguageFile> files;
  for (const LanguageInfo& language : kLanguages) {
    const auto path = LanguageFilePath(kSource / "data", language.index);
    LanguageFile file{path.filename().string(), {}, test::ReadBytes(path)};
    file.doc = IniDocument::Parse(file.bytes);
    files.push_back(std::move(file));
  }
  return files;
}

// The conversions FormatText acts on, in order ("%s", "%d" …), to compare translations.
std::string Conversions(const std::string& text) {
  // Bytes 1 to 6 stand in for the arguments and are collected as digits, so a text whose two
  // conversions are filled in order gives "12". Tab (9) and line feed (10) in a text lie outside
  // that range.
  std::string found;
  const std::string marked = FormatText(text, {"\x01", "\x02", "\x03", "\x04", "\x05", "\x06"});
  for (char c : marked) {
    if (c >= 1 && c <= 6) found += static_cast<char>('0' + c);
  }
  return found;
}

TEST(LanguageFiles, TheScanFindsKeysInTheSources) {
  // A scanner that silently found nothing would make the next test pass for nothing.
  const std::set<Key> scanned = ScannedKeys();
  EXPECT_TRUE(scanned.count({"TEXT", "MAIN_DEFAULT_MATRIX_PROMPT"})) << "device/dispatch.cpp";
  std::set<Key> sample;
  SourceScanner(R"(LangKey("A_KEY"); LangKey("LIGHT", "Usb"); x.Text(kModeSection, "3");
      t->Text("TEXT", "B_KEY"); Show({"C_KEY", {}}); Prompt{"D_KEY"}; NotText("TEXT", "NO");
      LookupText(folder / "x", "LIGHT", "Deng", 1); Text(section, "NO2");)")
      .Scan(sample);
  // The quoted "// not a comment" must survive as a literal: were it taken for a comment, the
  // Prompt{"REAL"} after it on the same line would be blanked and missing from the sample.
  SourceScanner(CodeOnly("// LangKey(\"IN_COMMENT\")\n/* Show({\"IN_BLOCK\"}) */ auto r = "
                         "R\"x(Prompt{\"IN_RAW\"})x\"; auto s = \"// not a comment\";"
                         " Prompt{\"REAL\"};"))
      .Scan(sample);
  EXPECT_EQ(sample, (std::set<Key>{{"TEXT", "A_KEY"},
                                   {"LIGHT", "Usb"},
                                   {"MODE", "3"},
                                   {"TEXT", "B_KEY"},
                                   {"TEXT", "C_KEY"},
                                   {"TEXT", "D_KEY"},
                                   {"LIGHT", "Deng"},
                                   {"TEXT", "REAL"}}));
}

TEST(LanguageFiles, EverySourceIsPlainUtf8AndHasEveryKey) {
  const std::set<Key> required = RequiredKeys();
  for (const LanguageFile& file : ShippedFiles()) {
    SCOPED_TRACE(file.name);
    ASSERT_FALSE(file.bytes.empty()) << "missing or empty";
    EXPECT_EQ(file.doc.encoding(), IniEncoding::kUtf8) << "UTF-8 without byte-order mark";
    EXPECT_FALSE(file.doc.repaired()) << "bytes that are not UTF-8";
    for (const auto& [section, key] : required) {
      const std::string text = file.doc.GetString(section, key, "#Error", kIniShortBuffer);
      // HasKey is asked separately because a missing key yields the default "#Error", which is not
      // empty and would pass the next check.
      EXPECT_TRUE(file.doc.HasKey(section, key)) << section << "/" << key;
      EXPECT_FALSE(text.empty()) << section << "/" << key << " is empty";
      // Nothing is cut by the 260-character lookup.
      EXPECT_EQ(text, file.doc.GetString(section, key, "", SIZE_MAX)) << section << "/" << key;
    }
  }
}

TEST(LanguageFiles, NoUnknownKeysAndTheSameConversionsEverywhere) {
  const std::set<Key> required = RequiredKeys();
  const std::vector<LanguageFile> files = ShippedFiles();
  const IniDocument& english = files.front().doc;
  for (const LanguageFile& file : files) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(file.doc.SectionNames(), (std::vector<std::string>{"TEXT", "LIGHT", "MODE"}));
    for (const std::string& section : file.doc.SectionNames()) {
      for (const IniEntry& entry : file.doc.ReadSection(section)) {
        // Sections are compared upper-cased, keys exactly as written: a key in another letter case
        // counts as unknown.
        EXPECT_TRUE(required.count({Upper(section), entry.key}))
            << section << "/" << entry.key
            << ": no code looks this key up (see localization/language_keys.h)";
        // A key that English lacks reads as empty here, so it differs only if the translation has
        // conversions.
        EXPECT_EQ(Conversions(entry.value),
                  Conversions(english.GetString(section, entry.key, "", SIZE_MAX)))
            << section << "/" << entry.key << ": conversions differ from English";
      }
    }
  }
}

TEST(LanguageFiles, TheBuildStagesThemAsUnicodeIniFiles) {
  // Programs find them at <bin>/../share/korvel; the korvel_data target stages them there as
  // UTF-16LE with a byte-order mark, which the Windows program reads as well, text unchanged.
  const auto dataFolder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" /
      "korvel";
  for (const LanguageFile& source : ShippedFiles()) {
    SCOPED_TRACE(source.name);
    const std::vector<uint8_t> bytes = test::ReadBytes(dataFolder / source.name);
    ASSERT_GE(bytes.size(), 2u) << "not staged";
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    const IniDocument staged = IniDocument::Parse(bytes);
    EXPECT_EQ(staged.encoding(), IniEncoding::kUtf16Le);
    EXPECT_FALSE(staged.repaired());
    // The bytes differ by encoding, so the comparison is made on the parsed entries, section by
    // section.
    for (const std::string& section : source.doc.SectionNames())
      EXPECT_EQ(staged.ReadSection(section), source.doc.ReadSection(section)) << section;
  }
}

}  // namespace
}  // namespace korvel
