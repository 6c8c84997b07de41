// Language-file and settings figures. A text source keeps the parsed language file while the
// file has not changed (each lookup examines it), the bare lookup reads and parses it.
//   text_lookup_us        one text from the shipped English file, uncached (read + parse + find)
//   key_captions_ms       the names of every key (137 lookups), as a full caption refresh needs
//   key_captions_huge_line_ms  the same from a copy of the English file with a 10 MB line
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

const bench::Register hugeLine("key_captions_huge_line_ms", "%.2f", [] {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("korvel-bench-lang-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(LanguageFilePath(DataFolder(), 0), LanguageFilePath(folder, 0),
                             std::filesystem::copy_options::overwrite_existing);
  {
    std::ofstream out(LanguageFilePath(folder, 0), std::ios::app | std::ios::binary);
    out << "\n[HUGE]\nLINE=" << std::string(10u << 20, 'x') << "\n";
  }
  // Old enough that the cache trusts the file's examination alone.
  std::filesystem::last_write_time(LanguageFilePath(folder, 0),
                                   std::filesystem::file_time_type::clock::now() -
                                       std::chrono::seconds(10));
  const LanguageTexts texts(folder, 0);
  const double us = bench::MedianMicros(5, [&] {
    for (std::string_view key : KeyNameLanguageKeys())
      (void)texts.Text("TEXT", key);
  });
  std::filesystem::remove_all(folder);
  return us / 1000.0;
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
