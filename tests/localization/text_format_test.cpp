/*
 * Printf-like formats are filled from arguments that are all strings, which FormatText converts as
 * each conversion asks. Supported conversions come first, then input that must pass through
 * unchanged without using up an argument, then character widths and broken UTF-8.
 */
#include "localization/text_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

TEST(FormatText, ConversionsOfOurTexts) {
  // Numbers wrap to the conversion's size: -1 under %u gives 4294967295, and 4294967295 under %i
  // gives -1. Text that isn't a number is printed as it stands.
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"%s is damaged.", {"/home/me/%s%n.kbp"}, "/home/me/%s%n.kbp is damaged."},
      {"Key %u", {"100"}, "Key 100"},
      {"Key %u", {"-1"}, "Key 4294967295"},
      {"Key %llu", {"-1"}, "Key 18446744073709551615"},
      {"%d macros", {"100"}, "100 macros"},
      {"%d|%i", {"-7", "4294967295"}, "-7|-1"},
      {"0x%04X 0x%x", {"0x1e", "255"}, "0x001E 0xff"},
      {"[%5d][%-5d][%05d][%03s]", {"42", "42", "-42", "ab"}, "[   42][42   ][-0042][ ab]"},
      {"%ld %lu %hd %zu", {"1", "2", "3", "4"}, "1 2 3 4"},
      {"100%% sure", {}, "100% sure"},
      {"%d", {"not a number"}, "not a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
  }
}

TEST(FormatText, AnythingElseIsPlainTextAndUsesNoArgument) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"%n%p%f%c%S %s", {"x"}, "%n%p%f%c%S x"},
      {"%.5s|%s", {"a"}, "%.5s|a"},
      {"%999d %s", {"a"}, "%999d a"},  // width capped at two digits
      {"%s and %s", {"one"}, "one and "},
      {"%", {}, "%"},
      {"50%", {"x"}, "50%"},
      {"%-", {}, "%-"},
      {"%l", {}, "%l"},
      {"no conversions", {"extra"}, "no conversions"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
  }
}

TEST(FormatText, WidthsCountCharactersAndArgumentsStayValidText) {
  // Three bytes make one character here, so width 4 adds three spaces. The stray byte FF is
  // replaced by U+FFFD.
  EXPECT_EQ(FormatText("[%4s]", {"\xE9\x94\xAE"}), "[   \xE9\x94\xAE]");
  EXPECT_EQ(FormatText("%s", {std::string("a\xFF", 2)}), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvel
