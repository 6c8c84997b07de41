/*
 * Texts are read from INI language files picked by index, and prompts are rendered from them with
 * their arguments filled in. Tests write their own files into a temporary folder, then look up
 * through LookupText, LanguageTexts or CurrentLanguageTexts. Nothing is cached between lookups, so
 * a rewritten file or a changed language choice shows in the very next one.
 */
#include "localization/text_lookup.h"

#include <gtest/gtest.h>

#include "localization/text_format.h"
#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::TempDir;
using test::WriteBytes;
using test::WriteText;

class TextLookup : public testing::Test {
 protected:
  TempDir data;
};

TEST_F(TextLookup, MissingAnythingReadsAsErrorAndEmptyStaysEmpty) {
  EXPECT_EQ(LookupText(data.path(), "TEXT", "MAIN_CAPTION", 0), "#Error");  // no file
  WriteText(data / "Lang0409.ini",
            "[TEXT]\nMAIN_CAPTION=Keydeck\nEMPTY=\n[MODE]\n1=Wave\n[LIGHT]\nUsb=Report rate\n");
  // A key without a value is a valid empty text, unlike a missing one. Section and key names match
  // whatever their case.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"TEXT", "MAIN_CAPTION", "Keydeck"},
      {"text", "main_caption", "Keydeck"},
      {"TEXT", "EMPTY", ""},
      {"TEXT", "NOPE", "#Error"},
      {"NOPE", "MAIN_CAPTION", "#Error"},
      {"MODE", "1", "Wave"},
      {"LIGHT", "Usb", "Report rate"},
  };
  for (const auto& [section, key, expected] : cases) {
    EXPECT_EQ(LookupText(data.path(), section, key, 0), expected) << section << "/" << key;
  }
  // Index 7 is taken as 0.
  EXPECT_EQ(LookupText(data.path(), "TEXT", "MAIN_CAPTION", 7), "Keydeck");
}

TEST_F(TextLookup, LongTextsAreCutTo259Characters) {
  std::string chinese;
  for (int i = 0; i < 300; ++i)
    chinese += "\xE9\x94\xAE";  // 键
  WriteText(data / "Lang0804.ini", "[TEXT]\nLONG=" + chinese + "\n");
  // The cut counts characters, not bytes: each one here takes 3 bytes, so 259 of them leave 777.
  EXPECT_EQ(LookupText(data.path(), "TEXT", "LONG", 1), chinese.substr(0, 259 * 3));
}

TEST_F(TextLookup, EveryLookupReadsTheFileAgain) {
  LanguageTexts texts(data.path(), 0);
  WriteText(data / "Lang0409.ini", "[TEXT]\nA=one\n");
  EXPECT_EQ(texts.Text("TEXT", "A"), "one");
  WriteText(data / "Lang0409.ini", "[TEXT]\nA=two\n");
  EXPECT_EQ(texts.Text("TEXT", "A"), "two");
  // A Traditional Chinese file saved as UTF-16 by a Windows editor reads as well.
  WriteBytes(data / "Lang0C04.ini", {0xFF, 0xFE, '[',  0, 'T', 0, 'E', 0, 'X',  0,    'T',  0,
                                     ']',  0,    '\n', 0, 'A', 0, '=', 0, 0x75, 0x93, '\n', 0});
  // Index 2 selects Lang0C04.ini. Its bytes 75 93 are little-endian U+9375, which comes back as
  // the UTF-8 bytes E9 8D B5.
  texts.setIndex(2);
  EXPECT_EQ(texts.Text("TEXT", "A"), "\xE9\x8D\xB5");  // 鍵
}

TEST_F(TextLookup, CurrentLanguageFollowsTheStoredChoice) {
  WriteText(data / "Lang0409.ini", "[TEXT]\nPROFILE_FORMAT_ERROR=%s is damaged.\n");
  WriteText(data / "Lang0804.ini",
            "[TEXT]\nPROFILE_FORMAT_ERROR=\xE6\x96\x87\xE4\xBB\xB6 %s \xE5\xB7\xB2\xE6\x8D\x9F"
            "\xE5\x9D\x8F\xE3\x80\x82\n");
  SettingsStore settings(data / "settings.ini");
  // With no variable set the choice falls to 1033, so the first rendering uses Lang0409.ini.
  LanguageChoice choice(settings, [](const char*) -> const char* { return nullptr; });
  const CurrentLanguageTexts texts(data.path(), choice);
  const Prompt prompt{"PROFILE_FORMAT_ERROR", {"/tmp/a.kbp"}, PromptKind::kNotice};
  EXPECT_EQ(RenderPrompt(texts, prompt), "/tmp/a.kbp is damaged.");
  // The texts object follows the choice at each lookup, so the new language shows without
  // rebuilding it.
  ASSERT_TRUE(choice.SetLanguageId(2052));
  EXPECT_EQ(RenderPrompt(texts, prompt),
            "\xE6\x96\x87\xE4\xBB\xB6 /tmp/a.kbp \xE5\xB7\xB2\xE6\x8D\x9F\xE5\x9D\x8F\xE3\x80\x82");
}

TEST_F(TextLookup, TerminalLinesNameTheKeyWhenTheTextIsMissing) {
  WriteText(data / "Lang0409.ini", "[TEXT]\nUNKNOWN_KEY=Key %u\n");
  const LanguageTexts texts(data.path(), 0);
  EXPECT_EQ(RenderPromptLine(texts, {"UNKNOWN_KEY", {"100"}, PromptKind::kNotice}), "Key 100");
  // The arguments are kept behind the key, so the line still names the damaged file; RenderPrompt
  // below gives only #Error.
  EXPECT_EQ(RenderPromptLine(texts, {"PROFILE_FORMAT_ERROR", {"/a.kbp", "x"}, PromptKind::kNotice}),
            "PROFILE_FORMAT_ERROR: /a.kbp, x");
  EXPECT_EQ(RenderPrompt(texts, {"MAIN_PROMPT_INPORT", {}, PromptKind::kNotice}), "#Error");
}

}  // namespace
}  // namespace korvel
