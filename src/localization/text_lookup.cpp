#include "localization/text_lookup.h"

#include "platform/ini_file.h"

namespace korvel {

std::string LookupText(const std::filesystem::path& dataFolder, std::string_view section,
                       std::string_view key, int index) {
  return CIniFile(LanguageFilePath(dataFolder, index))
      .GetString(section, key, kMissingText, kIniShortBuffer);
}

}  // namespace korvel
