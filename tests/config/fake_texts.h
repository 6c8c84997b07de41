// A text source with a fixed table; unknown keys come back as "#Error", as from a language file.
#pragma once

#include <map>
#include <string>

#include "platform/text_source.h"

namespace korvel::test {

// The map is public and read on each call, so a test can add or replace texts after construction.
class FakeTexts : public TextSource {
 public:
  FakeTexts() {
    // Placeholders such as %d are stored as they are; filling them in is left to the caller.
    texts = {{"UNKNOWN_KEY", "Key(%d)"},
             {"IDS_KEYBOARD_A", "A"},
             {"IDS_KEYBOARD_RSHIFT", "RShift"},
             {"MEDIA_MAIL_18", "Mail"},
             {"MACRO_NEW_PREFIX", "Macro "},
             {"MACRO_DEFAULT_NAME", "(none)"},
             {"KEY_PROMPT_SET", " ["},
             {"KEY_PROMPT_SINGLE", "key("},
             {"KEY_PROMPT_MACRO", "macro("},
             {"KEY_PROMPT_MEDIA", "media("},
             {"KEY_PROMPT_FUNCTION", "function("},
             {"FUNC_KEY_DESC3", "Lights"},
             {"PROFILE_FORMAT_ERROR", "%s is not a profile file"},
             {"MAIN_PROMPT_INPORT", "Import failed"}};
  }
  // The first argument is ignored, so a key gives the same text whichever section is asked for.
  std::string Text(std::string_view, std::string_view key) const override {
    auto it = texts.find(std::string(key));
    return it != texts.end() ? it->second : "#Error";
  }
  std::map<std::string, std::string> texts;
};

}  // namespace korvel::test
