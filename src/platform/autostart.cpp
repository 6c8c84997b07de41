/*
 * Finds, parses, builds and removes one desktop entry file, keeping nothing in memory between
 * calls. AutostartEnabled reads whatever is on disk, while SetAutostart either removes the file or
 * passes the text from AutostartEntry to WriteFileSafely.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace korvel {

namespace {

std::string Trimmed(std::string s) {
  // The carriage return is cut only at the end, where getline leaves it when the file has CRLF
  // line ends.
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t'))
    ++start;
  return s.substr(start);
}

// One argument of an Exec line, quoted: inside the quotes ", `, $ and \ take a backslash, and
// the value's own escaping doubles every backslash; % is written %%.
std::string ExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$') {
      // Two backslashes here and the character below: a$b is written a\\$b, which value unescaping
      // turns into a\$b and unquoting into a$b.
      quoted += "\\\\";
    } else if (c == '\\') {
      // Three here and the character itself make four, which the two unescaping passes reduce to
      // two and then to one.
      quoted += "\\\\\\";
    } else if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::filesystem::path AutostartFile() {
  std::filesystem::path base;
  // A relative value is passed over for the home folder, since its meaning would change with the
  // current folder.
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
    base = value;
  } else if (const std::filesystem::path home = HomeFolder(); !home.empty()) {
    base = home / ".config";
  }
  return base.empty() ? base : base / "autostart" / "korvel.desktop";
}

bool AutostartEnabled(const std::filesystem::path& file) {
  if (file.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(file, bytes, {.maxBytes = 64 * 1024})) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (!line.empty() && line.front() == '[') {
      // Keys count only inside this group, so Hidden=true under another heading is passed over.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string value = Trimmed(line.substr(eq + 1));
    // One disabling line decides, whatever follows it in the file.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::string AutostartEntry(const std::filesystem::path& program) {
  const std::string path = program.string();
  // A line break would end the Exec line and let the rest of the path be read as further keys.
  if (path.find_first_of("\r\n") != std::string::npos) return {};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Korvel\n"
         "Comment=Configure the ARDENT KEYDECK keyboard\n"
         "Exec=" +
         ExecArgument(path) +
         " /Start\n"
         "Icon=korvel\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

FileResult SetAutostart(bool on, const std::filesystem::path& program,
                        const std::filesystem::path& file) {
  if (file.empty()) return FileResultOf(ENOENT);
  if (!on) {
    std::error_code ec;
    // Removing a file that is not there sets no error, so turning it off twice succeeds.
    std::filesystem::remove(file, ec);
    return ec ? FileResultOf(ec.value()) : FileResult{};
  }
  const std::string entry = AutostartEntry(program);
  if (entry.empty()) return FileResultOf(EINVAL);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return FileResultOf(ec.value());
  return WriteFileSafely(file, {reinterpret_cast<const uint8_t*>(entry.data()), entry.size()});
}

}  // namespace korvel
