// Parsed ini files reused while they have not changed.
#include "platform/ini_cache.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::TempDir;
using test::WriteText;

void SetAge(const std::filesystem::path& file, std::chrono::seconds age) {
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

TEST(IniFileCache, ReusesTheParseUntilTheFileChanges) {
  TempDir dir;
  const auto file = dir / "Lang0409.ini";
  IniFileCache cache;
  WriteText(file, "[TEXT]\nA=one\n");
  SetAge(file, std::chrono::seconds(60));
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "one");
  EXPECT_EQ(cache.parses(), 1u);

  // Rewritten in place at the same size: the modification time tells.
  WriteText(file, "[TEXT]\nA=two\n");
  SetAge(file, std::chrono::seconds(30));
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "two");
  EXPECT_EQ(cache.parses(), 2u);

  // Just written (within a clock tick of the last read, as far as the cache can tell): the
  // bytes are compared, so a same-size change is seen, and an unchanged file not parsed again.
  WriteText(file, "[TEXT]\nA=333\n");
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "333");
  WriteText(file, "[TEXT]\nA=444\n");
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "444");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "444");
  EXPECT_EQ(cache.parses(), 4u);

  // Replaced by rename, removed, or turned into something that is not a file.
  WriteText(dir / "new", "[TEXT]\nA=five\n");
  std::filesystem::rename(dir / "new", file);
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", ""), "five");
  std::filesystem::remove(file);
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", "#Error"), "#Error");
  std::filesystem::create_directory(file);
  EXPECT_EQ(cache.Get(file)->GetString("TEXT", "A", "#Error"), "#Error");
}

}  // namespace
}  // namespace korvel
