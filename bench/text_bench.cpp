// Language-file and settings figures. Texts are never cached, so each lookup reads and parses
// the whole language file; these figures show what that costs.
//   text_lookup_us        one text from the shipped English file (read + parse + find)
//   key_captions_ms       the names of every key (137 lookups), as a full caption refresh needs
//   ini_parse_us          parsing the English file's bytes (no file access)
//   settings_write_ms     one settings value written (read, change, fsync'd atomic replace)
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_registry.h"
#include "localization/language_keys.h"
#include "localization/text_lookup.h"
#include "platform/data_folder.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"

namespace {

using namespace korvel;

const bench::Register lookup("text_lookup_us", "%.1f", [] {
  const std::filesystem::path data = DataFolder();
  return bench::MedianMicros(200, [&] { (void)LookupText(data, "TEXT", "MAIN_PROMPT_DEFAULT", 0); });
});

const bench::Register captions("key_captions_ms", "%.2f", [] {
  const LanguageTexts texts(DataFolder(), 0);
  return bench::MedianMicros(20,
                      [&] {
                        for (std::string_view key : KeyNameLanguageKeys())
                          (void)texts.Text("TEXT", key);
                      }) /
         1000.0;
});

const bench::Register parse("ini_parse_us", "%.1f", [] {
  std::ifstream in(LanguageFilePath(DataFolder(), 0), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  return bench::MedianMicros(200, [&] { (void)IniDocument::Parse(bytes); });
});

const bench::Register settingsWrite("settings_write_ms", "%.2f", [] {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvel-bench-settings-" + std::to_string(getpid()) + ".ini");
  SettingsStore store(path);
  uint32_t n = 0;
  const double us = bench::MedianMicros(20, [&] { store.SetDword(kProgramKey, kLanguageIdValue, ++n); });
  std::filesystem::remove(path);
  return us / 1000.0;
});

}  // namespace
