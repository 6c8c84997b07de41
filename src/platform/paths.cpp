/*
 * Works out the user's folders from the environment, afresh on every call and with no state kept.
 * An empty path means that no home folder was found; it passes unchanged from the base folder to
 * the folders built on it, so callers test for it rather than expect an exception.
 * MakePrivateFolders alone creates anything: the other functions build paths that may not exist
 * yet.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

// An empty variable fails this test too, as its first character is the terminator, and so counts
// as unset.
bool Absolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

// An XDG base directory: the variable when it holds an absolute path (relative ones are
// ignored, as the XDG base directory rules ask), else <home>/<fallback>; empty when there is
// no home folder.
std::filesystem::path XdgBase(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); Absolute(value)) return value;
  const std::filesystem::path home = HomeFolder();
  return home.empty() ? std::filesystem::path() : home / fallback;
}

}  // namespace

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); Absolute(home)) return home;
#if !defined(_WIN32)
  // HOME unset (cron with env -i, some services): the password database knows the folder.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, and a given size is only a hint. Hence the
  // doubling on ERANGE: from 16384 bytes the eighth and last attempt has 2 MiB.
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  for (int attempt = 0; attempt < 8; ++attempt) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // rc 0 with a null `found` means the user has no entry. pw_dir points into `buffer`, so the
    // returned path has to be its own copy.
    if (rc == 0 && found != nullptr && Absolute(found->pw_dir)) return found->pw_dir;
    break;
  }
#endif
  return {};
}

std::filesystem::path UserDataFolder() {
  const std::filesystem::path base = XdgBase("XDG_DATA_HOME", ".local/share");
  // Without the test an empty base would give the relative path "ARDENT KEYDECK", a folder in
  // whatever directory the program was started from.
  return base.empty() ? base : base / kProductTitle;
}

std::filesystem::path SettingsFolder() {
  const std::filesystem::path base = XdgBase("XDG_CONFIG_HOME", ".config");
  return base.empty() ? base : base / kProductTitle;
}

std::filesystem::path StateHomeFolder() {
  return XdgBase("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path StateFolder() {
  const std::filesystem::path base = StateHomeFolder();
  return base.empty() ? base : base / kProductTitle;
}

std::filesystem::path VirtualUserDataFolder() {
  const std::filesystem::path base = XdgBase("XDG_DATA_HOME", ".local/share");
  return base.empty() ? base : base / (std::string(kProductTitle) + " (virtual keyboard)");
}

std::filesystem::path DefaultVirtualKeyboardState() {
  const std::filesystem::path folder = StateFolder();
  return folder.empty() ? folder : folder / "virtual-keyboard.state";
}

bool MakePrivateFolders(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  if (folder.empty()) {
    if (error != nullptr) *error = "no folder to make";
    return false;
  }
  if (std::filesystem::is_directory(folder, ec)) return true;
  // mkdir makes one level only, so the parents come first. The recursion ends at a folder that
  // exists, at "/" (its own parent) or at the first part of a relative path.
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakePrivateFolders(folder.parent_path(), error)) {
    return false;
  }
#if !defined(_WIN32)
  // EEXIST is no failure yet: another process may have made the folder since the test above.
  // Whether the thing there really is a folder is settled below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error != nullptr)
      *error = "cannot make the folder " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
#else
  std::filesystem::create_directory(folder, ec);
#endif
  if (!std::filesystem::is_directory(folder, ec)) {
    if (error != nullptr) *error = folder.string() + " is not a folder";
    return false;
  }
  return true;
}

// Both folders are tested because each has its own variable: with no home and only XDG_DATA_HOME
// set, the settings folder is still empty and the message is returned.
std::string UserFoldersProblem() {
  if (!UserDataFolder().empty() && !SettingsFolder().empty()) return {};
  return "there is no home folder to keep settings and data in: HOME is not set and the "
         "password database has no home for this user; set HOME (or XDG_CONFIG_HOME and "
         "XDG_DATA_HOME) to a folder of your own";
}

}  // namespace korvel
