// The installed data folder: what the Windows program kept beside its executable (language
// files, the "Skins" folder with skin files, pictures and the user colour template, "Help").
//
// It is <folder of the executable>/../share/korvel: /usr/bin/korvel finds /usr/share/korvel,
// and a build tree has the same layout (programs in build/bin, data staged into
// build/share/korvel by the korvel_data target), so a freshly built program runs in place.
// The environment variable KORVEL_DATA_DIR, when set and not empty, names the folder instead
// (tests, or trying other skins and translations without installing them).
//
// The folder is found once at start and passed to what needs it.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvel {

inline constexpr std::string_view kDataFolderVariable = "KORVEL_DATA_DIR";

// The folder of the running executable; the current folder when it cannot be told.
std::filesystem::path ExecutableFolder();

// KORVEL_DATA_DIR (made absolute) when set, else ExecutableFolder()/../share/korvel,
// normalised. The folder is not checked for existence: a missing file reads as missing.
std::filesystem::path DataFolder();

// The skin files and their pictures.
inline std::filesystem::path SkinsFolder(const std::filesystem::path& dataFolder) {
  return dataFolder / "Skins";
}

}  // namespace korvel
