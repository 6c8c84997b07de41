/*
 * Edits ini text while keeping comments, blank lines and the order of the other lines. Parse
 * detects the encoding, converts to UTF-8 and splits the text; MakeLine classifies each line and
 * notes where its name and value sit; Serialize joins the lines and converts back. Lookups by key
 * go through FindKey and, under it, FindSection, which scan in order, so the first match wins.
 * CIniFile adds the disk: Update resolves links, then under a lock on the folder loads the file,
 * runs the edit and replaces the file unless its bytes stay equal.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "platform/gb18030.h"
#include "platform/utf.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

// What Windows trims around names and values: ASCII white space and the old end-of-file
// mark Ctrl-Z.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

// The result is a view into the same characters; MakeLine relies on that to turn it back into an
// offset within the line.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only and leaves the bytes of other UTF-8 characters alone, so "Key" matches
// "KEY" but "é" does not match "É".
char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

bool HasLineBreakOrNul(std::string_view s) {
  // The explicit length 3 keeps the NUL in the set; without it the literal would end before the
  // NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A value as the private-profile read returns it: a matching pair of enclosing quotes
// removed, cut at an embedded NUL (the original works on C strings), valid UTF-8.
std::string ReadValue(std::string_view raw) {
  // The size test keeps a lone quote as it is. Only one pair goes, and blanks inside it survive,
  // which is how a value can keep leading or trailing spaces.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  if (const auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  return SanitizeUtf8(raw);
}

// The number at the start of `s` as RtlUnicodeStringToInteger reads it with base 0.
int ParseProfileInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  uint32_t base = 10;
  // A prefix needs a character after the zero, and only x may be upper case. "0x1F" gives 1 * 16 +
  // 15 = 31, while "010" has no prefix and is decimal 10.
  if (i + 1 < s.size() && s[i] == '0') {
    const char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o') base = 8;
    if (p == 'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    // Stops at the first character that is no digit of the base and keeps what came before:
    // "12abc" gives 12, "0b12" gives 1, and "abc" gives 0.
    if (digit >= base) break;
    value = value * base + digit;  // wraps, as the 32-bit original does
  }
  // Negated as unsigned, where wrapping is defined: "-5" becomes 0xFFFFFFFB, which the cast turns
  // into -5.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

bool RoundTripsAsGb18030(std::string_view text, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> back;
  back.reserve(bytes.size());
  AppendGb18030(back, text);
  // Both ranges are given in full, so a difference in length counts as a mismatch too.
  return std::equal(back.begin(), back.end(), bytes.begin(), bytes.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IniDocument

IniDocument::Line IniDocument::MakeLine(std::string text, std::string ending) {
  // Name and value are kept as offsets into the text, not as views: lines move when the vector
  // grows or is edited, and a short string holds its characters inside itself, so a view would
  // dangle.
  Line line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  const std::string_view t = line.text;
  std::size_t i = 0;
  while (i < t.size() && IsBlank(t[i]))
    ++i;
  // Blank lines, comments and, further down, lines without a name or '=' return unclassified, but
  // with their text, so Serialize still writes them.
  if (i == t.size() || t[i] == ';') return line;
  if (t[i] == '[') {
    // The last bracket closes the name, so "[a]b]" names the section "a]b", and whatever follows
    // that bracket is ignored.
    const std::size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > i) {
      std::string_view name = t.substr(i + 1, close - i - 1);
      const std::string_view trimmed = Trim(name);
      line.kind = Kind::kSection;
      line.nameBegin =
          trimmed.empty() ? i + 1 : static_cast<std::size_t>(trimmed.data() - t.data());
      line.nameSize = trimmed.size();
      return line;
    }
    // No closing bracket: read as a key line, as Windows does.
  }
  // The first '=' splits the line, so a value may contain more of them. "  Key = 5" gives a name
  // at offset 2 of size 3 and a value at offset 8 of size 1.
  const std::size_t eq = t.find('=', i);
  if (eq == std::string_view::npos) return line;
  const std::string_view name = Trim(t.substr(i, eq - i));
  if (name.empty()) return line;
  const std::string_view value = Trim(t.substr(eq + 1));
  line.kind = Kind::kKey;
  line.nameBegin = static_cast<std::size_t>(name.data() - t.data());
  line.nameSize = name.size();
  line.valueBegin = value.empty() ? t.size() : static_cast<std::size_t>(value.data() - t.data());
  line.valueSize = value.size();
  return line;
}

IniDocument IniDocument::Parse(std::span<const uint8_t> bytes) {
  IniDocument doc;
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    doc.encoding_ = IniEncoding::kUtf16Le;
    text = Utf16ToWtf8(bytes.subspan(2), false);
    // An odd byte count leaves half a code unit at the end, and text that is not valid UTF-8 after
    // conversion had unpaired surrogates; either way names must be compared in sanitized form, see
    // NameIs.
    doc.repaired_ = (bytes.size() % 2) != 0 || !IsValidUtf8(text);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    doc.encoding_ = IniEncoding::kUtf16Be;
    text = Utf16ToWtf8(bytes.subspan(2), true);
    doc.repaired_ = (bytes.size() % 2) != 0 || !IsValidUtf8(text);
  } else {
    std::size_t skip = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      doc.encoding_ = IniEncoding::kUtf8Bom;
      skip = 3;
    }
    text.assign(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
    doc.repaired_ = !IsValidUtf8(text);
    // Not UTF-8 and no mark: what Chinese Windows writes in its "ANSI" code page. Taken as
    // GB18030 only when it also writes back to the same bytes (a few four-byte codes decode
    // to characters whose own code is another one), so an untouched line never changes.
    if (doc.repaired_ && skip == 0 && Gb18030ToUtf8(bytes, text) &&
        RoundTripsAsGb18030(text, bytes)) {
      doc.encoding_ = IniEncoding::kGb18030;
      doc.repaired_ = false;
    } else if (doc.repaired_ && skip == 0) {
      // The GB18030 attempt may have overwritten `text`, so the raw bytes are put back. They stay
      // ill-formed in the lines, and the readers sanitize what they return.
      text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }

  // Only '\n' ends a line, and a '\r' right before it joins the ending. "a=1\r\nb=2" gives "a=1"
  // ending in "\r\n" and "b=2" with an empty ending; a final newline adds no extra empty line.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      doc.lines_.push_back(MakeLine(text.substr(start), ""));
      break;
    }
    std::size_t end = nl;
    std::string ending = "\n";
    if (end > start && text[end - 1] == '\r') {
      --end;
      ending = "\r\n";
    }
    doc.lines_.push_back(MakeLine(text.substr(start, end - start), std::move(ending)));
    start = nl + 1;
  }
  return doc;
}

std::vector<uint8_t> IniDocument::Serialize() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line.ending;
  }
  std::vector<uint8_t> out;
  // ASCII doubles in size as UTF-16, and the longest byte-order mark takes three bytes.
  out.reserve(text.size() * 2 + 3);
  switch (encoding_) {
    case IniEncoding::kUtf8Bom:
    case IniEncoding::kUtf8:
      if (encoding_ == IniEncoding::kUtf8Bom) {
        for (uint8_t b : {0xEF, 0xBB, 0xBF})
          out.push_back(b);
      }
      for (char c : text)
        out.push_back(static_cast<uint8_t>(c));
      break;
    case IniEncoding::kGb18030:
      AppendGb18030(out, text);
      break;
    case IniEncoding::kUtf16Le:
    case IniEncoding::kUtf16Be: {
      const bool bigEndian = encoding_ == IniEncoding::kUtf16Be;
      out.push_back(bigEndian ? 0xFE : 0xFF);
      out.push_back(bigEndian ? 0xFF : 0xFE);
      AppendUtf16(out, text, bigEndian);
      break;
    }
  }
  return out;
}

bool IniDocument::IsPlainAscii() const {
  // A file with a byte-order mark does not count, even if its text is all ASCII: its encoding is
  // already settled. Update depends on this.
  return encoding_ == IniEncoding::kUtf8 &&
         std::all_of(lines_.begin(), lines_.end(), [](const Line& l) {
           return std::all_of(l.text.begin(), l.text.end(),
                              [](char c) { return static_cast<uint8_t>(c) < 0x80; });
         });
}

bool IniDocument::NameIs(const Line& line, std::string_view name) const {
  // In a file with ill-formed bytes, names are compared as they are reported (SectionNames,
  // ReadSection), so that every reported name can be looked up.
  return repaired_ ? SameName(SanitizeUtf8(line.name()), name) : SameName(line.name(), name);
}

// Sets [begin, end) to the lines after the header, up to the next header of whatever name. Only
// the first of several sections with the same name is found. `begin` is 0 only for the keys before
// the first header; otherwise the header is at begin - 1. When the result is false, both are left
// unset.
bool IniDocument::FindSection(std::string_view section, std::size_t& begin,
                              std::size_t& end) const {
  section = Trim(section);
  std::size_t i = 0;
  if (section.empty()) {
    // Keys before the first header.
    while (i < lines_.size() && lines_[i].kind != Kind::kSection)
      ++i;
    // Comments or blank lines alone do not make a nameless section. Without a key there, the
    // search goes on to a header with an empty name, "[]".
    const bool any = std::any_of(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(i),
                                 [](const Line& l) { return l.kind == Kind::kKey; });
    if (any) {
      begin = 0;
      end = i;
      return true;
    }
  }
  for (; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::kSection && NameIs(lines_[i], section)) {
      begin = i + 1;
      end = begin;
      while (end < lines_.size() && lines_[end].kind != Kind::kSection)
        ++end;
      return true;
    }
  }
  return false;
}

const IniDocument::Line* IniDocument::FindKey(std::string_view section,
                                              std::string_view key) const {
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return nullptr;
  key = Trim(key);
  for (std::size_t i = begin; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && NameIs(lines_[i], key)) return &lines_[i];
  }
  return nullptr;
}

// `bufferChars` counts UTF-16 units including the terminator, as in the Windows call: with 4,
// "abcdef" comes back as "abc". Both a found value and the default are cut this way.
std::string IniDocument::GetString(std::string_view section, std::string_view key,
                                   std::string_view def, std::size_t bufferChars) const {
  if (bufferChars == 0) return {};
  std::string value;
  if (const Line* line = FindKey(section, key)) {
    value = ReadValue(line->value());
  } else {
    // Trailing spaces of the default go, though never its first character.
    while (def.size() > 1 && def.back() == ' ')
      def.remove_suffix(1);
    if (const auto nul = def.find('\0'); nul != std::string_view::npos) def = def.substr(0, nul);
    value = SanitizeUtf8(def);
  }
  value.resize(CutToUtf16Units(value, bufferChars - 1).size());
  return value;
}

// Unlike GetString this keeps enclosing quotes and does not shorten, and it tells a missing key
// (nullopt) from an empty value.
std::optional<std::string> IniDocument::GetRaw(std::string_view section,
                                               std::string_view key) const {
  const Line* line = FindKey(section, key);
  if (line == nullptr) return std::nullopt;
  return SanitizeUtf8(line->value());
}

int IniDocument::GetInt(std::string_view section, std::string_view key, int def) const {
  const std::string value = GetString(section, key, "", kIniLongBuffer);
  // A missing key and an empty value both give `def`; a value that is present but not a number
  // gives 0.
  return value.empty() ? def : ParseProfileInt(value);
}

bool IniDocument::HasSection(std::string_view section) const {
  std::size_t begin, end;
  return FindSection(section, begin, end);
}

bool IniDocument::HasKey(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  // The nameless section comes first, as an empty name; a later "[]" header is then dropped as a
  // duplicate.
  if (HasSection("")) names.emplace_back();
  for (const Line& line : lines_) {
    if (line.kind != Kind::kSection) continue;
    const std::string name = SanitizeUtf8(line.name());
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, name); })) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<IniEntry> IniDocument::ReadSection(std::string_view section) const {
  std::vector<IniEntry> entries;
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return entries;
  for (std::size_t i = begin; i < end; ++i) {
    const Line& line = lines_[i];
    if (line.kind != Kind::kKey) continue;
    const std::string key = SanitizeUtf8(line.name());
    // The first of several equal keys wins, so the list agrees with what GetString returns for
    // each key.
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const IniEntry& e) { return SameName(e.key, key); })) {
      continue;
    }
    entries.push_back({key, ReadValue(line.value())});
  }
  return entries;
}

// Takes the first ending found in the file, so that added lines match a file with "\r\n"; a
// document without one gets "\n".
std::string IniDocument::NewLine() const {
  for (const Line& line : lines_) {
    if (!line.ending.empty()) return line.ending;
  }
  return "\n";
}

void IniDocument::AppendLine(std::string text) {
  const std::string nl = NewLine();
  // A last line without an ending must get one first, or Serialize would run it together with the
  // new line.
  if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = nl;
  lines_.push_back(MakeLine(std::move(text), nl));
}

bool IniDocument::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::string_view keyName = Trim(key);
  // Refuses what would not read back as this key: a line break would split the line, '=' would end
  // the name early, and a leading '[' or ';' could turn the line into a header or a comment.
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) ||
      keyName.empty() || keyName.find('=') != std::string_view::npos || keyName.front() == '[' ||
      keyName.front() == ';') {
    return false;
  }
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) {
    AppendLine("[" + std::string(Trim(section)) + "]");
    AppendLine(std::string(keyName) + "=" + std::string(value));
    return true;
  }
  std::size_t lastKey = begin;  // insert after the header when the section has no key
  for (std::size_t i = begin; i < end; ++i) {
    Line& line = lines_[i];
    if (line.kind != Kind::kKey) continue;
    if (NameIs(line, keyName)) {
      // Keeps the indent and the spelling of the name in the file, but drops blanks around '=':
      // setting "  Key = 5" to 7 gives "  Key=7". MakeLine then computes the offsets anew.
      const std::size_t indent = line.nameBegin;
      std::string text =
          line.text.substr(0, indent) + std::string(line.name()) + "=" + std::string(value);
      line = MakeLine(std::move(text), std::move(line.ending));
      return true;
    }
    // Ends up just past the last key, so a new key goes before the blank lines or comments that
    // precede the next header. With "[A]", "x=1", "", "[B]" it is inserted at index 2.
    lastKey = i + 1;
  }
  const std::string nl = NewLine();
  if (lastKey > 0 && lines_[lastKey - 1].ending.empty()) lines_[lastKey - 1].ending = nl;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey),
                MakeLine(std::string(keyName) + "=" + std::string(value), nl));
  return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  std::size_t begin, end;
  if (!FindSection(section, begin, end)) return false;
  key = Trim(key);
  const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(end);
  // Removes every line with this key, since a duplicate left behind would become the value found
  // next. The range ends at the next header, so other sections are untouched.
  const auto kept = std::remove_if(
      first, last, [&](const Line& l) { return l.kind == Kind::kKey && NameIs(l, key); });
  if (kept == last) return false;
  lines_.erase(kept, last);
  return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
  bool removed = false;
  std::size_t begin, end;
  // Repeats because FindSection reports one section at a time; each pass erases at least a header
  // or a key, so the loop ends.
  while (FindSection(section, begin, end)) {
    const std::size_t from = begin == 0 ? 0 : begin - 1;  // the header, when there is one
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
    removed = true;
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// CIniFile

namespace {

#if !defined(_WIN32)
// Holds an exclusive flock on a folder while a file in it is read, changed and replaced.
// Where the file system offers no locks we go on without one rather than fail the write.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      // A signal can interrupt the wait, so EINTR tries again; other errors end the loop without a
      // lock.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  // Negative when the folder could not be opened; then there is no lock and nothing to close.
  int fd_;
};
#else
// Takes no lock on Windows; it lets Update and Store use the same code there.
struct FolderLock {
  explicit FolderLock(const std::filesystem::path&) {}
};
#endif

// A bare file name has an empty parent path, which cannot be opened, so "." stands in for it.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A missing file counts as an empty document, so Update can create it. Other failures return
// false, which keeps Update from replacing a file it could not read.
bool LoadFile(const std::filesystem::path& path, IniDocument& doc) {
  doc = IniDocument();
  std::vector<uint8_t> bytes;
  const FileResult read = ReadRegularFile(path, bytes, {.maxBytes = kIniMaxFileSize});
  if (read.missing()) return true;  // an empty document
  if (!read) return false;
  doc = IniDocument::Parse(bytes);
  return true;
}

}  // namespace

bool CIniFile::TryLoad(IniDocument& doc) const {
  return LoadFile(path_, doc);
}

// Gives an empty document for missing and unreadable files alike; TryLoad tells the two apart.
IniDocument CIniFile::Load() const {
  IniDocument doc;
  if (!TryLoad(doc)) doc = IniDocument();
  return doc;
}

// `edit` runs while the folder is locked, so it must not call Update or Store for a file in the
// same folder: that would open the folder again and wait for this very lock. When it returns
// false, nothing is written.
bool CIniFile::Update(const std::function<bool(IniDocument&)>& edit) {
  std::filesystem::path target;
  if (!ResolveWriteTarget(path_, target)) return false;
  // The folder is locked rather than the file because the write replaces the file by rename, and a
  // lock on the old file would not hold back a writer that opens the new one.
  FolderLock lock(FolderOf(target));
  IniDocument doc;
  if (!LoadFile(target, doc)) return false;
  const std::vector<uint8_t> before = doc.Serialize();
  std::error_code ec;
  const bool existed = std::filesystem::exists(target, ec);
  // Must be taken before the edit. Plain ASCII reads the same as UTF-8 or GB18030, so such a file
  // does not yet show which encoding it is meant to have.
  const bool undecided = doc.empty() || doc.IsPlainAscii();
  if (!edit(doc)) return false;
  // Empty files take `newFiles_` at once, ASCII files only when the edit brings in other
  // characters: changing "a=1" to "a=2" leaves the encoding alone, changing it to "a=é" switches
  // it.
  if (doc.encoding() == IniEncoding::kUtf8 &&
      (before.empty() || (undecided && !doc.IsPlainAscii()))) {
    doc.setEncoding(newFiles_);
  }
  std::vector<uint8_t> after = doc.Serialize();
  // Equal bytes skip the write, so the file keeps its inode and modification time and IniFileCache
  // need not parse it again. A missing file is not created for a result of no bytes.
  if (existed ? after == before : after.empty()) return true;
  return static_cast<bool>(WriteFileSafely(target, after));
}

bool CIniFile::Store(const IniDocument& doc) {
  std::filesystem::path target;
  if (!ResolveWriteTarget(path_, target)) return false;
  // Nothing is read here, but the lock keeps this write from landing between another Update's read
  // and its write, where it would be lost.
  FolderLock lock(FolderOf(target));
  return static_cast<bool>(WriteFileSafely(target, doc.Serialize()));
}

bool CIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // False covers both a name or value that SetString refuses and a failed read or write.
  return Update([&](IniDocument& doc) { return doc.SetString(section, key, value); });
}

bool CIniFile::DeleteKey(std::string_view section, std::string_view key) {
  // Deleting what is not there succeeds, as it does on Windows.
  return Update([&](IniDocument& doc) {
    doc.DeleteKey(section, key);
    return true;
  });
}

bool CIniFile::DeleteSection(std::string_view section) {
  return Update([&](IniDocument& doc) {
    doc.DeleteSection(section);
    return true;
  });
}

}  // namespace korvel
