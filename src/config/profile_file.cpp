#include "config/profile_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>

#include "config/keys.h"
#include "platform/le_bytes.h"

namespace korvel {

namespace {

constexpr std::size_t kRecordsOffset = kProfileHeaderSize + kDeviceBlockSize;

// Computed in 64 bits because a 16-bit macro count and a 32-bit string size can together pass 32
// bits. Two macros and 100 string bytes give 32832 + 33024 + 100 = 65956.
uint64_t ExpectedTotal(uint64_t macroCount, uint64_t stringSize) {
  return kProfileFixedSize + macroCount * kMacroRecordSize + stringSize;
}

// For these two types a record's value is a byte offset into the string area; saving and loading
// must agree on the set, or an offset would be taken for a plain value.
bool IsStringType(uint16_t type) {
  return type == KF_LAUNCH || type == KF_TEXT;
}

}  // namespace

ProfileImage::ProfileImage()
    : header(StandardProfileHeader()), deviceBlock(StandardDeviceBlock()) {}

// Describes a file without macros or strings, so the total is just the fixed size. The checksum
// goes in last because it covers all the bytes before it.
std::array<uint8_t, kProfileHeaderSize> StandardProfileHeader() {
  std::array<uint8_t, kProfileHeaderSize> h{};
  le::Put16(&h[0], kProfileSignature);
  le::Put16(&h[2], 32);
  le::Put16(&h[4], 3);
  le::Put16(&h[6], 1);
  le::Put32(&h[8], static_cast<uint32_t>(kProfileFixedSize));
  le::Put16(&h[12], kRecordCount);
  h[31] = HeaderChecksum(h);
  return h;
}

// Bytes 24 to 31 stay zero from the initialisation. A parsed image keeps the block of its file,
// but Configuration does not carry it, so loading and saving again writes this one.
std::array<uint8_t, kDeviceBlockSize> StandardDeviceBlock() {
  std::array<uint8_t, kDeviceBlockSize> d{};
  le::Put16(&d[0], 0x484B);
  le::Put16(&d[2], 32);
  le::Put16(&d[4], 0x8020);
  le::Put16(&d[6], 0);
  le::Put16(&d[8], 4);
  le::Put16(&d[10], 512);
  le::Put32(&d[12], 0);
  le::Put16(&d[16], 0x0C45);
  le::Put16(&d[18], 0x8520);
  le::Put32(&d[20], 0x000E1C4F);
  return d;
}

// Byte 31 holds the checksum and is left out of the sum. For the standard header the bytes add up
// to 374, stored as 374 - 256 = 118.
uint8_t HeaderChecksum(std::span<const uint8_t> header) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 31 && i < header.size(); ++i)
    sum += header[i];
  return static_cast<uint8_t>(sum);
}

std::vector<uint8_t> SerializeProfile(const ProfileImage& image) {
  const std::size_t n = image.macros.size();
  const std::size_t s = image.stringArea.size();
  std::vector<uint8_t> out(kProfileFixedSize + n * kMacroRecordSize + s);
  std::copy(image.header.begin(), image.header.end(), out.begin());
  le::Put32(&out[8], static_cast<uint32_t>(out.size()));
  le::Put16(&out[14], static_cast<uint16_t>(n));
  le::Put32(&out[16], static_cast<uint32_t>(s));
  // Must follow the three writes above: the total, n and s lie inside the summed bytes, and the
  // copied header still carried the checksum of its old values.
  out[31] = HeaderChecksum(out);
  std::copy(image.deviceBlock.begin(), image.deviceBlock.end(), out.begin() + kProfileHeaderSize);
  for (std::size_t i = 0; i < kRecordCount; ++i)
    WriteKeyFunction(image.records[i], &out[kRecordsOffset + i * kKeyFunctionSize]);
  for (std::size_t i = 0; i < n; ++i) {
    WriteMacroRecord(image.macros[i],
                     std::span<uint8_t, kMacroRecordSize>(
                         &out[kProfileFixedSize + i * kMacroRecordSize], kMacroRecordSize));
  }
  std::copy(image.stringArea.begin(), image.stringArea.end(),
            out.begin() + static_cast<std::ptrdiff_t>(kProfileFixedSize + n * kMacroRecordSize));
  return out;
}

ParseResult ParseProfile(std::span<const uint8_t> bytes) {
  ParseResult result;
  if (bytes.size() < kProfileFixedSize) {
    result.status = ParseStatus::kTooShort;
    return result;
  }
  ProfileImage& image = result.image;
  std::copy_n(bytes.begin(), kProfileHeaderSize, image.header.begin());
  std::copy_n(bytes.begin() + kProfileHeaderSize, kDeviceBlockSize, image.deviceBlock.begin());
  for (std::size_t i = 0; i < kRecordCount; ++i)
    image.records[i] = ReadKeyFunction(&bytes[kRecordsOffset + i * kKeyFunctionSize]);
  const std::size_t n = le::U16(&bytes[14]);
  const std::size_t s = le::U32(&bytes[16]);
  std::size_t at = kProfileFixedSize;
  // Whole macro records the file really holds. With 40000 bytes after the fixed part this is 2, so
  // a header counting 3 yields two macros, stoppedAt 65856 and kTruncatedMacros.
  const std::size_t whole = (bytes.size() - at) / kMacroRecordSize;
  const std::size_t macros = std::min(n, whole);
  image.macros.reserve(macros);
  for (std::size_t i = 0; i < macros; ++i) {
    image.macros.push_back(
        ReadMacroRecord(std::span<const uint8_t, kMacroRecordSize>(&bytes[at], kMacroRecordSize)));
    at += kMacroRecordSize;
  }
  // With a macro missing, the bytes left are a piece of a macro record and not strings, so parsing
  // ends before the string area.
  if (macros < n) {
    result.status = ParseStatus::kTruncatedMacros;
    result.stoppedAt = at;
    return result;
  }
  const std::size_t strings = std::min(s, bytes.size() - at);
  image.stringArea.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + strings));
  at += strings;
  result.stoppedAt = at;
  if (strings < s) result.status = ParseStatus::kTruncatedStrings;
  return result;
}

ProfileCheck CheckProfileHeader(std::span<const uint8_t> h, uint64_t fileSize) {
  // This test comes first because it guards the header reads below. The upper limit matches the
  // 32-bit total field, which cannot express 4 GiB.
  if (fileSize < kProfileFixedSize || fileSize >= (uint64_t{1} << 32) || h.size() < 32) {
    return ProfileCheck::kTooSmall;
  }
  const uint32_t total = le::U32(&h[8]);
  const uint16_t n = le::U16(&h[14]);
  const uint32_t s = le::U32(&h[16]);
  if (le::U16(&h[0]) != kProfileSignature) return ProfileCheck::kBadSignature;
  if (le::U16(&h[2]) != 32) return ProfileCheck::kBadHeaderSize;
  if (le::U16(&h[4]) != 3) return ProfileCheck::kBadWord3;
  if (le::U16(&h[6]) != 1) return ProfileCheck::kBadWord1;
  if (total <= kProfileFixedSize - 1) return ProfileCheck::kBadTotal;
  if (le::U16(&h[12]) != kRecordCount) return ProfileCheck::kBadRecordCount;
  if (n > kMaxMacros) return ProfileCheck::kTooManyMacros;
  if (s > kMaxStringArea) return ProfileCheck::kStringAreaTooLarge;
  if (h[30] >= 2) return ProfileCheck::kBadFlag;
  if (total != ExpectedTotal(n, s)) return ProfileCheck::kSizeMismatch;
  if (h[31] != HeaderChecksum(h)) return ProfileCheck::kBadChecksum;
  // Only a shortfall fails; a file longer than its total passes.
  if (fileSize < total) return ProfileCheck::kFileTooShort;
  return ProfileCheck::kValid;
}

uint64_t ProfileTrailingBytes(std::span<const uint8_t> header, uint64_t fileSize) {
  if (header.size() < kProfileHeaderSize) return 0;
  const uint32_t total = le::U32(&header[8]);
  return fileSize > total ? fileSize - total : 0;
}

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new one. The sizes are written out in the texts and must be changed along with the constants.
const char* ProfileCheckText(ProfileCheck check) {
  switch (check) {
    case ProfileCheck::kValid:
      return "valid";
    case ProfileCheck::kTooSmall:
      return "shorter than 32832 bytes, or 4 GiB and longer";
    case ProfileCheck::kBadSignature:
      return "no profile-file signature (\"FD\")";
    case ProfileCheck::kBadHeaderSize:
      return "header size is not 32";
    case ProfileCheck::kBadWord3:
      return "header word 3 is not 3";
    case ProfileCheck::kBadWord1:
      return "header word 4 is not 1";
    case ProfileCheck::kBadTotal:
      return "total size below 32832";
    case ProfileCheck::kBadRecordCount:
      return "record count is not 2048";
    case ProfileCheck::kTooManyMacros:
      return "more than 100 macros";
    case ProfileCheck::kStringAreaTooLarge:
      return "string area larger than 16 MiB (16777216 bytes)";
    case ProfileCheck::kBadFlag:
      return "header flag 2 or above";
    case ProfileCheck::kSizeMismatch:
      return "total size does not match the macro count and string-area size";
    case ProfileCheck::kBadChecksum:
      return "header checksum does not match";
    case ProfileCheck::kFileTooShort:
      return "the file is shorter than its header says";
  }
  return "";
}

ProfileImage ImageOfConfiguration(Configuration& config) {
  ProfileImage image;
  const std::size_t area = config.stringTotal;
  image.stringArea.assign(area, 0);
  std::size_t running = 0;
  // Where the last text placed ends: its terminator, an empty text for the records without one.
  std::optional<std::size_t> terminator;
  std::vector<KeyFunction*> textless;
  for (int i = 0; i < kRecordCount; ++i) {
    KeyFunction& r = config.keys[static_cast<std::size_t>(i)];
    const auto slot = static_cast<std::size_t>(i);
    if (!IsStringType(r.type)) continue;
    const std::size_t at = running & ~std::size_t{1};
    const std::size_t size = config.stringSizes[slot];
    if (size == 0 || at + size > area) {  // no text, or it would pass the end of the area
      textless.push_back(&r);
      continue;
    }
    const std::u16string& text = config.strings[slot];
    for (std::size_t k = 0; k < text.size() && 2 * k + 1 < size; ++k)
      le::Put16(&image.stringArea[at + 2 * k], text[k]);
    r.value = static_cast<uint32_t>(at);
    running = at + size;
    terminator = running - 2;
  }
  // A launch or text record without a text of its own must not keep an offset from before: it
  // would read another record's text when the file is loaded. It points at an empty text, the
  // end of a text already there, or a terminator of its own when the area holds none.
  if (!textless.empty()) {
    if (!terminator) {
      terminator = image.stringArea.size();
      image.stringArea.resize(*terminator + 2, 0);
    }
    for (KeyFunction* r : textless)
      r->value = static_cast<uint32_t>(*terminator);
  }
  image.records = config.keys;
  image.macros = config.macros;
  return image;
}

Configuration ConfigurationOfImage(const ProfileImage& image) {
  Configuration config;
  config.keys = image.records;
  const std::size_t macros = std::min<std::size_t>(image.macros.size(), kMaxMacros);
  config.macros.assign(image.macros.begin(),
                       image.macros.begin() + static_cast<std::ptrdiff_t>(macros));
  const std::vector<uint8_t>& area = image.stringArea;
  for (int i = 0; i < kRecordCount; ++i) {
    const KeyFunction& r = image.records[static_cast<std::size_t>(i)];
    if (!IsStringType(r.type)) continue;
    // Clears the lowest bit as the save side does, so a value of 7 reads from 6.
    const std::size_t start = r.value & ~uint32_t{1};
    std::u16string text;
    bool terminated = false;
    // An offset past the end never enters the loop, and a string that meets the end before a zero
    // unit stays unterminated; both leave the slot empty.
    for (std::size_t at = start; at + 1 < area.size(); at += 2) {
      const char16_t u = static_cast<char16_t>(le::U16(&area[at]));
      if (u == 0) {
        terminated = true;
        break;
      }
      text.push_back(u);
    }
    // Records may share a string; the sizes still add up, and the total (the string area
    // the next save writes) is kept within what a profile file may hold.
    if (terminated && config.stringTotal + text.size() * 2 + 2 <= kMaxStringArea) {
      config.SetString(i, std::move(text));
    }
  }
  return config;
}

std::filesystem::path OwnProfilePath(const std::filesystem::path& dataFolder) {
  char name[32];
  std::snprintf(name, sizeof name, kOwnProfileFormat, 0);
  return dataFolder / name;
}

FileResult ReadProfileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  return ReadRegularFile(path, out, {.maxBytes = kMaxProfileFileSize, .prefix = true});
}

int CreateEmpty(const std::filesystem::path& path, FileResult* why) {
  try {
    Configuration empty = EmptyConfiguration();
    const std::vector<uint8_t> bytes = SerializeProfile(ImageOfConfiguration(empty));
    const FileResult written = WriteFileSafely(path, bytes);
    if (why != nullptr) *why = written;
    return written ? 1 : 0;
  } catch (const std::bad_alloc&) {
    if (why != nullptr) *why = FileResultOf(ENOMEM);
    return 0;
  }
}

void CreateEmpty(ConfigStore& store) {
  store.Install(EmptyConfiguration());
}

// The lock stays held through the file write, until return. It is needed even though this is a
// save, because building the image updates record values in the working configuration.
bool Save(ConfigStore& store, const std::filesystem::path& path, bool takeLock, FileResult* why) {
  std::unique_lock lock(store.configLock(), std::defer_lock);
  if (takeLock) lock.lock();
  try {
    const std::vector<uint8_t> bytes = SerializeProfile(ImageOfConfiguration(store.working()));
    const FileResult written = WriteFileSafely(path, bytes);
    if (why != nullptr) *why = written;
    return static_cast<bool>(written);
  } catch (const std::bad_alloc&) {
    if (why != nullptr) *why = FileResultOf(ENOMEM);
    return false;
  }
}

// Never creates the file: a missing one, or a path that cannot be examined, gives false without an
// exception, thanks to the error code.
bool SaveToOwnFile(ConfigStore& store, const std::filesystem::path& ownFile, bool takeLock) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ownFile, ec)) return false;
  return Save(store, ownFile, takeLock);
}

int LoadConfiguration(const std::filesystem::path& path, Configuration& out) {
  try {
    std::vector<uint8_t> bytes;
    if (!ReadProfileBytes(path, bytes)) return 0;
    ParseResult parsed = ParseProfile(bytes);
    if (parsed.status != ParseStatus::kOk) return 0;
    // Reached only after a complete parse, which is what keeps the caller's configuration
    // untouched on failure; truncated files have already returned 0.
    out = ConfigurationOfImage(parsed.image);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Reads into a local configuration first, so the store is touched only once the whole file has
// been accepted.
int Load(ConfigStore& store, const std::filesystem::path& path) {
  Configuration loaded;
  if (LoadConfiguration(path, loaded) != 1) return 0;
  store.Install(std::move(loaded));
  return 1;
}

int Validate(const std::filesystem::path& path, Prompter& prompter, ProfileCheck* check,
             FileResult* why) {
  auto decide = [check](ProfileCheck c) {
    if (check != nullptr) *check = c;
  };
  // Set beforehand so that the early returns below also leave a defined value in the caller's
  // check.
  decide(ProfileCheck::kTooSmall);
  std::vector<uint8_t> header;
  uint64_t size = 0;
  const FileResult read =
      ReadRegularFile(path, header, {.maxBytes = kProfileHeaderSize, .prefix = true}, &size);
  if (why != nullptr) *why = read;
  if (read.missing()) return kProfileInvalid;
  if (!read) return kProfileCannotOpen;
  // A file long enough to be a profile must deliver all 32 header bytes; fewer means the read fell
  // short, which is reported as unreadable and not as a bad format.
  if (size >= kProfileFixedSize && header.size() != kProfileHeaderSize) return kProfileCannotOpen;
  // Pads the header of a very short file with zeros; the size test then rejects it as kTooSmall,
  // without a prompt.
  header.resize(kProfileHeaderSize);
  const ProfileCheck result = CheckProfileHeader(header, size);
  decide(result);
  if (result == ProfileCheck::kValid) return kProfileValid;
  if (result != ProfileCheck::kTooSmall) {
    prompter.Show({"PROFILE_FORMAT_ERROR", {path.string()}, PromptKind::kNotice});
  }
  return kProfileInvalid;
}

}  // namespace korvel
