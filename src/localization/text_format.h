// Filling in the printf-style texts of the language files ("PROFILE_FORMAT_ERROR" with a file
// path, "UNKNOWN_KEY" with a key code, "MACRO_ERR_MAX" with a count …).
//
// A language file is outside input: its texts are never handed to printf. FormatText reads the
// conversions itself and knows only these:
//
//   %s            the argument as it is
//   %d %i         the argument as a signed number
//   %u %x %X      the argument as an unsigned number, in decimal or hexadecimal
//   %%            a percent sign
//
// with the flags '-' (left-justify) and '0' (pad numbers with zeros), a width of up to 99
// characters, and the length modifiers h, hh, l, ll, z, j and t (ll, z, j and t make the
// numbers 64-bit; otherwise they are 32-bit, as on Windows). Anything else, a precision or
// %n, %p, %f, %c included, is copied as plain text and uses no argument. A missing argument
// reads as empty; extra arguments are ignored.
//
// Arguments are strings, as prompts carry them. A numeric conversion reads its argument as a
// decimal number, or hexadecimal with "0x"; an argument that is not a number is inserted as it
// is. Widths count characters as Windows does (UTF-16 code units).
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/prompter.h"
#include "platform/text_source.h"

namespace korvel {

std::string FormatText(std::string_view format, std::span<const std::string> args);
std::string FormatText(std::string_view format, std::initializer_list<std::string> args);

// The prompt's text in section "TEXT" of `texts`, formatted with its arguments ("#Error" when
// the text is missing, as the window shows it).
std::string RenderPrompt(const TextSource& texts, const Prompt& prompt);

// For a terminal: like RenderPrompt, but a missing text gives the key and its arguments
// ("MAIN_PROMPT_INPORT", "PROFILE_FORMAT_ERROR: /tmp/a.kbp"), which says more than "#Error"
// when the program runs without its data folder.
std::string RenderPromptLine(const TextSource& texts, const Prompt& prompt);

}  // namespace korvel
