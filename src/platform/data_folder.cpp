/*
 * Derives folder paths from the environment or the running program's own location, falling back
 * step by step and reporting no error to the caller.
 */
#include "platform/data_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace korvel {

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
#if defined(__linux__)
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) return self.parent_path();
#endif
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : here;
}

std::filesystem::path DataFolder() {
  const std::string variable(kDataFolderVariable);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && value[0] != '\0') {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(value, ec);
    return (ec ? std::filesystem::path(value) : folder).lexically_normal();
  }
  // Normalising works on the text alone: /usr/bin/../share/korvel becomes /usr/share/korvel
  // without a look at the disk.
  return (ExecutableFolder() / ".." / "share" / "korvel").lexically_normal();
}

}  // namespace korvel
