// Profile files ("*.kbp" and the program's own configuration file "$Profile0").
//
// Layout, little-endian, no gaps:
//   0      32 bytes   file header: 0x4446 ("FD"), 32, 3, 1, total size, 2048, macro count n,
//                     string-area size s, 0, 0, 0, flag (0 as written), checksum (sum of
//                     bytes 0..30 mod 256)
//   32     32 bytes   device block: 0x484B ("KH"), 32, 0x8020, 0, 4, 512, 0, 0x0C45, 0x8520,
//                     0x000E1C4F, 0, 0 (written constant, not checked)
//   64     32768      2048 `KeyFunction` records, slot x 512 + row
//   32832  n x 16512  the macros, in list order
//   ...    s          string area: the launch-program paths and text blocks, UTF-16LE with
//                     terminator, at the offsets the records' values give
//
// A launch or text record whose text is empty (a load leaves one whose text could not be read)
// is saved pointing at an empty text: the terminator of the last text in
// the area, or, when the area holds no text, a 2-byte terminator of its own at its end. A
// record never keeps an offset from an earlier save, which would make it read another record's
// text when the file is loaded again. Readers of the format see an empty text there.
//
// Decisions:
// - Files are read and written through the program's one bounded reader and one safe writer
//   (platform/file_io.h): a save never leaves a broken or emptied file, keeps the file's mode,
//   writes through a symbolic link and refuses to replace anything that is not a regular file.
// - The string area is bounded: at most kMaxStringArea bytes (16 MiB, 4096 characters for
//   each of the 2048 records, far beyond any path or text block the program keeps). A header
//   that gives more is rejected by `Validate` (and by korvelctl's JSON reader) before anything
//   is allocated, so no file is larger than kMaxProfileFileSize and no reader takes more.
// - `Validate` also rejects a file shorter than the total its header gives (a truncated file
//   would otherwise pass and be loaded half). A longer file is accepted, as the Windows
//   program accepts it: the bytes after the total are ignored (`ProfileTrailingBytes`).
// - Parsing is bounded by what the file holds: a header that claims more macros or string
//   bytes than the file has never makes a reader go past the end.
// - `Validate` reads the header only; it never needs memory for the whole file, so the
//   no-memory result (253) is kept for the interface but not produced.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "platform/file_io.h"
#include "platform/prompter.h"

namespace korvel {

inline constexpr std::size_t kProfileHeaderSize = 32;
inline constexpr std::size_t kDeviceBlockSize = 32;
inline constexpr std::size_t kProfileFixedSize = 32832;  // header + device block + records
inline constexpr uint16_t kProfileSignature = 0x4446;
inline constexpr const char* kOwnProfileFormat = "$Profile%d";
inline constexpr uint32_t kMaxStringArea = 16u << 20;
inline constexpr uint64_t kMaxProfileFileSize =
    kProfileFixedSize + uint64_t{kMaxMacros} * kMacroRecordSize + kMaxStringArea;

// `Validate` results.
inline constexpr int kProfileInvalid = 0;
inline constexpr int kProfileValid = 1;
inline constexpr int kProfileNoMemory = 253;
inline constexpr int kProfileCannotOpen = 254;

// A profile file as it lies on disk, every byte accounted for.
struct ProfileImage {
  ProfileImage();
  std::array<uint8_t, kProfileHeaderSize> header{};  // counts, total and checksum are rewritten
  std::array<uint8_t, kDeviceBlockSize> deviceBlock{};
  KeyFunctionTable records{};
  MacroList macros;
  std::vector<uint8_t> stringArea;
};

std::array<uint8_t, kProfileHeaderSize> StandardProfileHeader();
std::array<uint8_t, kDeviceBlockSize> StandardDeviceBlock();

// The file's bytes: the stored header with n, s, the total and the checksum written anew.
std::vector<uint8_t> SerializeProfile(const ProfileImage& image);

enum class ParseStatus {
  kOk,
  kTooShort,          // under 32832 bytes: nothing parsed
  kTruncatedMacros,   // fewer whole macro records than the header counts: those present kept
  kTruncatedStrings,  // fewer string bytes than the header gives: those present kept
};
struct ParseResult {
  ProfileImage image;
  ParseStatus status = ParseStatus::kOk;
  std::size_t stoppedAt = 0;  // bytes used
};
// Bounded: reads only what `bytes` holds.
ParseResult ParseProfile(std::span<const uint8_t> bytes);

// Which header check a file fails, in the order they are made.
enum class ProfileCheck {
  kValid,
  kTooSmall,  // under 32832 bytes or 4 GiB and over: rejected without a message
  kBadSignature,
  kBadHeaderSize,
  kBadWord3,
  kBadWord1,
  kBadTotal,
  kBadRecordCount,
  kTooManyMacros,
  kStringAreaTooLarge,  // s above kMaxStringArea
  kBadFlag,
  kSizeMismatch,  // total != n x 16512 + s + 32832
  kBadChecksum,
  kFileTooShort,  // the file is shorter than its header says
};
// `header` holds at least the first 32 bytes when `fileSize` is 32832 or more.
ProfileCheck CheckProfileHeader(std::span<const uint8_t> header, uint64_t fileSize);
const char* ProfileCheckText(ProfileCheck check);
// How many bytes of a file of `fileSize` bytes lie behind the total its header gives (they are
// ignored); 0 when there are none or `header` holds fewer than 32 bytes.
uint64_t ProfileTrailingBytes(std::span<const uint8_t> header, uint64_t fileSize);
uint8_t HeaderChecksum(std::span<const uint8_t> header);

// The image of a configuration as `Save` writes it: standard header and device block, the
// records, the macros, and the string area built from the string slots (the records' values
// of launch-program and text-block records become their offsets, in `configuration` too).
ProfileImage ImageOfConfiguration(Configuration& configuration);
// The configuration a file holds: records, macros (at most 100) and the strings their records
// point at. Records may point at one string together; a string that would make the string
// total pass kMaxStringArea leaves its slot empty, so the configuration saves again.
Configuration ConfigurationOfImage(const ProfileImage& image);

// The program's own configuration file in `dataFolder`.
std::filesystem::path OwnProfilePath(const std::filesystem::path& dataFolder);

// Reads the first kMaxProfileFileSize bytes of a profile file (all a profile file can hold;
// a longer file's tail is never read).
FileResult ReadProfileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out);

// A new configuration file (1), or 0 when it cannot be written (`why` says why).
int CreateEmpty(const std::filesystem::path& path, FileResult* why = nullptr);
// Installs an empty configuration as the working configuration.
void CreateEmpty(ConfigStore& store);
// Writes the working configuration; takes the configuration lock when `takeLock`.
bool Save(ConfigStore& store, const std::filesystem::path& path, bool takeLock = true,
          FileResult* why = nullptr);
// `Save` to the own file, only when that file exists already.
bool SaveToOwnFile(ConfigStore& store, const std::filesystem::path& ownFile, bool takeLock = true);
// Reads a file into `out` (1), or 0 when it is missing, unreadable, shorter than its header
// says or memory runs out; `out` is untouched then.
int LoadConfiguration(const std::filesystem::path& path, Configuration& out);
// Replaces the working configuration by the file (under the configuration lock); on 0 the
// working configuration is unchanged.
int Load(ConfigStore& store, const std::filesystem::path& path);
// Checks a file before import; shows "PROFILE_FORMAT_ERROR" with the path when a header check
// fails. `check`, when given, receives which check decided; `why`, why a file could not be
// opened or read (missing: result 0; anything else: 254).
int Validate(const std::filesystem::path& path, Prompter& prompter, ProfileCheck* check = nullptr,
             FileResult* why = nullptr);

}  // namespace korvel
