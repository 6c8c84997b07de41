#include "config/profile_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <new>

#include "config/keys.h"
#include "platform/le_bytes.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

constexpr std::size_t kRecordsOffset = kProfileHeaderSize + kDeviceBlockSize;

uint64_t ExpectedTotal(uint64_t macroCount, uint64_t stringSize) {
  return kProfileFixedSize + macroCount * kMacroRecordSize + stringSize;
}

bool IsStringType(uint16_t type) {
  return type == KF_LAUNCH || type == KF_TEXT;
}

}  // namespace

ProfileImage::ProfileImage()
    : header(StandardProfileHeader()), deviceBlock(StandardDeviceBlock()) {}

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
  const std::size_t whole = (bytes.size() - at) / kMacroRecordSize;
  const std::size_t macros = std::min(n, whole);
  image.macros.reserve(macros);
  for (std::size_t i = 0; i < macros; ++i) {
    image.macros.push_back(
        ReadMacroRecord(std::span<const uint8_t, kMacroRecordSize>(&bytes[at], kMacroRecordSize)));
    at += kMacroRecordSize;
  }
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
  if (h[30] >= 2) return ProfileCheck::kBadFlag;
  if (total != ExpectedTotal(n, s)) return ProfileCheck::kSizeMismatch;
  if (h[31] != HeaderChecksum(h)) return ProfileCheck::kBadChecksum;
  if (fileSize != total) return ProfileCheck::kFileSizeMismatch;
  return ProfileCheck::kValid;
}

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
    case ProfileCheck::kBadFlag:
      return "header flag 2 or above";
    case ProfileCheck::kSizeMismatch:
      return "total size does not match the macro count and string-area size";
    case ProfileCheck::kBadChecksum:
      return "header checksum does not match";
    case ProfileCheck::kFileSizeMismatch:
      return "the file is not as long as its header says";
  }
  return "";
}

ProfileImage ImageOfConfiguration(Configuration& config) {
  ProfileImage image;
  const std::size_t area = config.stringTotal;
  image.stringArea.assign(area, 0);
  std::size_t running = 0;
  for (int i = 0; i < kRecordCount; ++i) {
    KeyFunction& r = config.keys[static_cast<std::size_t>(i)];
    const auto slot = static_cast<std::size_t>(i);
    if (!IsStringType(r.type) || config.stringSizes[slot] == 0) continue;
    const std::size_t at = running & ~std::size_t{1};
    const std::size_t size = config.stringSizes[slot];
    if (at + size > area) continue;  // would pass the end of the area: left out
    const std::u16string& text = config.strings[slot];
    for (std::size_t k = 0; k < text.size() && 2 * k + 1 < size; ++k)
      le::Put16(&image.stringArea[at + 2 * k], text[k]);
    r.value = static_cast<uint32_t>(at);
    running = at + size;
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
    const std::size_t start = r.value & ~uint32_t{1};
    std::u16string text;
    bool terminated = false;
    for (std::size_t at = start; at + 1 < area.size(); at += 2) {
      const char16_t u = static_cast<char16_t>(le::U16(&area[at]));
      if (u == 0) {
        terminated = true;
        break;
      }
      text.push_back(u);
    }
    if (terminated) config.SetString(i, std::move(text));
  }
  return config;
}

std::filesystem::path OwnProfilePath(const std::filesystem::path& dataFolder) {
  char name[32];
  std::snprintf(name, sizeof name, kOwnProfileFormat, 0);
  return dataFolder / name;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" +
          std::to_string(
#if defined(__unix__) || defined(__APPLE__)
              getpid()
#else
              0
#endif
                  ) +
          "-" + std::to_string(counter.fetch_add(1));
  bool ok = false;
#if defined(__unix__) || defined(__APPLE__)
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
#else
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    ok = static_cast<bool>(out);
  }
#endif
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out, uint64_t limit) {
  // Only regular files: a pipe or a device would block or never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return false;
  in.seekg(0, std::ios::beg);
  const auto size = static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(end), limit));
  out.resize(size);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

int CreateEmpty(const std::filesystem::path& path) {
  try {
    Configuration empty = EmptyConfiguration();
    const std::vector<uint8_t> bytes = SerializeProfile(ImageOfConfiguration(empty));
    return WriteFileAtomically(path, bytes) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void CreateEmpty(ConfigStore& store) {
  store.Install(EmptyConfiguration());
}

bool Save(ConfigStore& store, const std::filesystem::path& path, bool takeLock) {
  std::unique_lock lock(store.configLock(), std::defer_lock);
  if (takeLock) lock.lock();
  try {
    const std::vector<uint8_t> bytes = SerializeProfile(ImageOfConfiguration(store.working()));
    return WriteFileAtomically(path, bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SaveToOwnFile(ConfigStore& store, const std::filesystem::path& ownFile, bool takeLock) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ownFile, ec)) return false;
  return Save(store, ownFile, takeLock);
}

int LoadConfiguration(const std::filesystem::path& path, Configuration& out) {
  try {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes)) return 0;
    ParseResult parsed = ParseProfile(bytes);
    if (parsed.status != ParseStatus::kOk) return 0;
    out = ConfigurationOfImage(parsed.image);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int Load(ConfigStore& store, const std::filesystem::path& path) {
  Configuration loaded;
  if (LoadConfiguration(path, loaded) != 1) return 0;
  store.Install(std::move(loaded));
  return 1;
}

int Validate(const std::filesystem::path& path, Prompter& prompter, ProfileCheck* check) {
  auto decide = [check](ProfileCheck c) {
    if (check != nullptr) *check = c;
  };
  decide(ProfileCheck::kTooSmall);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return kProfileInvalid;
  if (!std::filesystem::is_regular_file(path, ec)) return kProfileCannotOpen;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kProfileCannotOpen;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return kProfileCannotOpen;
  std::array<uint8_t, kProfileHeaderSize> header{};
  if (size >= kProfileFixedSize) {
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    if (in.gcount() != static_cast<std::streamsize>(header.size())) return kProfileCannotOpen;
  }
  const ProfileCheck result = CheckProfileHeader(header, size);
  decide(result);
  if (result == ProfileCheck::kValid) return kProfileValid;
  if (result != ProfileCheck::kTooSmall) {
    prompter.Show({"PROFILE_FORMAT_ERROR", {path.string()}, PromptKind::kNotice});
  }
  return kProfileInvalid;
}

}  // namespace korvel
