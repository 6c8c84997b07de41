/*
 * Turns a language index into a file path and reads one text from that file, through the cache's
 * parsed copy or one parsed just for this call.
 */
#include "localization/text_lookup.h"

#include "platform/ini_file.h"

namespace korvel {

std::string LookupText(const std::filesystem::path& dataFolder, std::string_view section,
                       std::string_view key, int index, IniFileCache* cache) {
  const std::filesystem::path file = LanguageFilePath(dataFolder, index);
  if (cache != nullptr)
    return cache->Get(file)->GetString(section, key, kMissingText, kIniShortBuffer);
  return CIniFile(file).GetString(section, key, kMissingText, kIniShortBuffer);
}

}  // namespace korvel
