// Ini files with the private-profile semantics that the skins, the language files, the user
// colour files and "wskb.ini" were written for.
//
// Reading (what Windows does, and so what those files rely on):
//   - Section and key names compare case-insensitively (ASCII letters) after trimming blanks;
//     the first matching section and, within it, the first matching key win.
//   - A line is a section header "[name]" (the name runs to the last ']'), a key "name=value"
//     (blanks around name and value are trimmed), a comment starting with ';', or anything
//     else, which is ignored. Lines before the first header form the section "".
//   - A value enclosed in a matching pair of '"' or '\'' quotes loses them.
//   - A missing file, section or key yields the default (trailing spaces of the default are
//     dropped). A key with an empty value yields "".
//   - A read into a buffer of N characters returns at most N - 1 of them. Characters are
//     counted as Windows counts them, in UTF-16 code units; we cut on a character boundary,
//     so a character needing two units is dropped whole rather than split.
//   - Encodings: UTF-16LE or UTF-16BE with a byte-order mark, UTF-8 with or without one, and,
//     for a file without a byte-order mark that is not valid UTF-8, GB18030: the "ANSI" code
//     page in which Chinese Windows writes such files (a GBK slot name in a user colour file).
//     Bytes that are valid in none of these read as U+FFFD (the file is taken as UTF-8) but
//     are kept as they were when the file is written back.
//
// Writing:
//   - The file keeps its encoding, its line ends and every line that the change does not
//     touch (comments included). A new (or empty) file gets the encoding the CIniFile was made
//     with, UTF-8 without a byte-order mark unless said otherwise, with "\n" line ends. A file
//     without a byte-order mark that holds only ASCII does not tell its encoding (to the
//     Windows program it is "ANSI"): once a change puts other characters into it, it is
//     written in that same new-file encoding. A new key goes after the last key of its section; a
//     new section goes at the end.
//   - Names and values that cannot round-trip are refused (the call returns false, nothing is
//     written): a line break or NUL anywhere, a section name containing ']', a key name that
//     is empty, contains '=' or starts with '[' or ';'. Windows would write them and corrupt
//     the file; a user-typed name must never be able to add keys or sections.
//   - Files are read and replaced through the program's one reader and writer
//     (platform/file_io.h): only regular files are read (a FIFO or a device in their place
//     reads as unreadable and never blocks), and a write goes to a new file that replaces the
//     old one by rename once every byte is on disk, keeping its mode; a crash or a full disk
//     never leaves a half-written file. A symbolic link is followed and its target replaced.
//     Read-modify-write runs under an exclusive lock on the file's folder, so two writers
//     (threads or processes, the window and korvelctl) never lose each other's changes.
//   - A file that exists but cannot be read (no permission, not a regular file, larger than
//     kIniMaxFileSize) is never overwritten: the write fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Buffer sizes the program reads with: paths, skin placements and language texts use 260,
// the skinned dialogs' CIniFile reads use 2047.
inline constexpr std::size_t kIniShortBuffer = 260;
inline constexpr std::size_t kIniLongBuffer = 2047;
// Larger files are treated as unreadable; ours are a few kilobytes.
inline constexpr std::uintmax_t kIniMaxFileSize = 16u << 20;

enum class IniEncoding : uint8_t { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kGb18030 };

struct IniEntry {
  std::string key;
  std::string value;
  bool operator==(const IniEntry&) const = default;
};

// The parsed contents of one ini file; every read and edit works on it in memory.
class IniDocument {
 public:
  IniDocument() = default;  // empty, UTF-8 without byte-order mark

  // Parses the bytes of a file. Never fails and never reads past `bytes`.
  static IniDocument Parse(std::span<const uint8_t> bytes);
  // The file's bytes in the document's encoding.
  std::vector<uint8_t> Serialize() const;

  IniEncoding encoding() const { return encoding_; }
  void setEncoding(IniEncoding encoding) { encoding_ = encoding; }
  // True when some bytes were not valid in the encoding (they read as U+FFFD).
  bool repaired() const { return repaired_; }
  // True for an empty document.
  bool empty() const { return lines_.empty(); }
  // True when the document is UTF-8 without a byte-order mark and holds only ASCII: its
  // bytes would be the same in UTF-8, GB18030 or any other "ANSI" code page.
  bool IsPlainAscii() const;

  // GetPrivateProfileString: the value, or `def` when the section or key is missing, cut to
  // `bufferChars` - 1 characters. Always valid UTF-8.
  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferChars = kIniLongBuffer) const;
  // GetPrivateProfileInt: `def` when the key is missing or empty; otherwise the number at the
  // start of the value (blanks, sign, 0x/0o/0b prefix allowed), 0 when there is none. Wraps
  // modulo 2^32 like the 32-bit original.
  int GetInt(std::string_view section, std::string_view key, int def) const;
  // The value as it stands in the file (blanks trimmed, quotes kept, no length cut), for
  // callers with a format of their own; nullopt when the section or key is missing.
  std::optional<std::string> GetRaw(std::string_view section, std::string_view key) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // Section names in file order (first spelling of each); "" when keys precede any header.
  std::vector<std::string> SectionNames() const;
  // Every key of the first matching section, in file order, with values read as GetString
  // reads them (no length cut); the first of duplicate keys only.
  std::vector<IniEntry> ReadSection(std::string_view section) const;

  // WritePrivateProfileString. Returns false, changing nothing, for names or values that
  // cannot round-trip (see above).
  bool SetString(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key (every duplicate of it in the first matching section). False when absent.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its lines. False when absent.
  bool DeleteSection(std::string_view section);

 private:
  enum class Kind : uint8_t { kOther, kSection, kKey };
  struct Line {
    std::string text;    // content without the line end, as read (WTF-8 for UTF-16 files)
    std::string ending;  // "\r\n", "\n", or "" for a last line without one
    Kind kind = Kind::kOther;
    std::size_t nameBegin = 0, nameSize = 0;    // section or key name within `text`
    std::size_t valueBegin = 0, valueSize = 0;  // key value within `text`
    std::string_view name() const { return std::string_view(text).substr(nameBegin, nameSize); }
    std::string_view value() const { return std::string_view(text).substr(valueBegin, valueSize); }
  };
  static Line MakeLine(std::string text, std::string ending);
  bool NameIs(const Line& line, std::string_view name) const;
  // [first line after the header, end) of the first matching section; false when absent.
  bool FindSection(std::string_view section, std::size_t& begin, std::size_t& end) const;
  const Line* FindKey(std::string_view section, std::string_view key) const;
  void AppendLine(std::string text);
  std::string NewLine() const;

  std::vector<Line> lines_;
  IniEncoding encoding_ = IniEncoding::kUtf8;
  bool repaired_ = false;
};

// One ini file on disk. Every call reads the file afresh (edits by hand take effect at once);
// for many reads in a row, Load() once and query the document.
class CIniFile {
 public:
  CIniFile() = default;
  // `newFiles`: the encoding of a file that a write creates (or first fills, or first puts
  // more than ASCII into; see above).
  explicit CIniFile(std::filesystem::path path, IniEncoding newFiles = IniEncoding::kUtf8)
      : path_(std::move(path)), newFiles_(newFiles) {}

  void Bind(std::filesystem::path path) { path_ = std::move(path); }
  const std::filesystem::path& path() const { return path_; }

  // The file's contents; an empty document when the file is missing or unreadable.
  IniDocument Load() const;
  // Like Load, but tells a missing file (empty document, true) from one that exists and
  // cannot be read (false).
  bool TryLoad(IniDocument& doc) const;

  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferChars = kIniLongBuffer) const {
    return Load().GetString(section, key, def, bufferChars);
  }
  int GetInt(std::string_view section, std::string_view key, int def) const {
    return Load().GetInt(section, key, def);
  }
  std::vector<std::string> SectionNames() const { return Load().SectionNames(); }
  std::vector<IniEntry> ReadSection(std::string_view section) const {
    return Load().ReadSection(section);
  }

  // Each write reads, changes and atomically replaces the file (created when missing; its
  // folder must exist).
  // False when the change is refused or the file cannot be read or written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);
  // Several changes in one read-modify-write. `edit` returns false to abandon the change
  // (nothing is written and Update returns false). The file is written only when it changed.
  bool Update(const std::function<bool(IniDocument&)>& edit);

  // Replaces the file with `doc` atomically. Like Windows, a missing folder is not created:
  // the write fails.
  bool Store(const IniDocument& doc);

 private:
  std::filesystem::path path_;
  IniEncoding newFiles_ = IniEncoding::kUtf8;
};

}  // namespace korvel
