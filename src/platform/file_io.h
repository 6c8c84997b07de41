// Reading and writing the user's files: the one reader and the one writer that every file of
// the program goes through (profile files, the state file of the virtual keyboard, ini files:
// settings, language, skin and user colour files, and what korvelctl writes).
//
// Reading (`ReadRegularFile`):
//   - Only regular files are read. A FIFO, a device, a socket or a folder is refused without
//     reading (and a FIFO or a device is never opened in a way that could block: the file is
//     examined first and opened non-blocking), so no input can hang the program.
//   - What is read is bounded: a file larger than the caller's bound is refused before any
//     memory is taken for it (or, for readers that want only the start, only the bound is
//     read). A file that grows while it is read is cut at the bound the same way.
//   - Symbolic links are followed.
//
// Writing (`WriteFileSafely`):
//   - The bytes go to a new file in the target's folder: an anonymous O_TMPFILE where the file
//     system offers it (nothing is left behind if the program is killed), otherwise a file
//     with a unique, unpredictable name created exclusively (O_EXCL, never through a
//     symbolic link). Every write, the sync and the close are checked; only then is the new
//     file renamed over the target, and the folder synced. On any failure the old file is
//     left exactly as it was and the new one removed.
//   - The target keeps its mode (and, where the process may set them, its owner and group);
//     a new file gets 0666 less the umask. A mode without the owner's read bit (000, 0200)
//     is the exception: the file is rewritten 0600, so that saving never makes the next load
//     fail.
//   - A symbolic link is written through: the file it points at is replaced, the link stays.
//   - A target that exists and is not a regular file (a FIFO, a device, a folder) is refused:
//     it is never replaced by a regular file.
//   - SIGXFSZ is ignored from the first write on (unless the program handles it), so that
//     reaching a file-size limit makes the write fail with EFBIG instead of ending the
//     program.
//
// Failures carry the cause (`FileResult`) so that messages can say "the disk is full" rather
// than guess. Nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvel {

enum class FileError : uint8_t {
  kNone,
  kMissing,       // the file, or a folder on its path, does not exist
  kNotRegular,    // a folder, FIFO, device or socket where a regular file belongs
  kTooLarge,      // larger than the reader's bound
  kDenied,        // no permission
  kNoSpace,       // the disk (or the quota) is full
  kFileTooLarge,  // the file-size limit of the process or the file system was reached
  kReadOnly,      // a read-only file system
  kNameTooLong,   // a name over the file system's limit
  kLoop,          // a loop of symbolic links
  kNoMemory,
  kBusy,   // the file is locked by another program (non-blocking locks only)
  kOther,  // any other system error, named by `osError`
};

struct FileResult {
  FileError error = FileError::kNone;
  int osError = 0;        // errno, when a system call failed
  uint32_t fileType = 0;  // for kNotRegular: the st_mode type bits of what was found
  uint64_t limit = 0;     // for kTooLarge: the bound
  explicit operator bool() const { return error == FileError::kNone; }
  bool missing() const { return error == FileError::kMissing; }
  // The cause in a few plain words: "the disk is full", "it is a FIFO, not a regular file",
  // "permission denied" ...
  std::string Cause() const;
};

// Maps an errno value to a result.
FileResult FileResultOf(int osError);

// "cannot read PATH: CAUSE" / "cannot write PATH: CAUSE; the old file is unchanged" and the
// like, for one-line messages.
std::string ReadFailureText(const std::filesystem::path& path, const FileResult& result);
std::string WriteFailureText(const std::filesystem::path& path, const FileResult& result);

struct ReadOptions {
  uint64_t maxBytes = UINT64_MAX;
  // Read only the first `maxBytes` bytes of a longer file instead of refusing it.
  bool prefix = false;
};

// Reads the regular file at `path` into `out` (replaced). `fileSize`, when given, receives
// the size the file had when it was opened (also when a prefix was read).
FileResult ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& out,
                           ReadOptions options = {}, uint64_t* fileSize = nullptr);

// Replaces (or creates) the file at `path` with `bytes`, as described above.
FileResult WriteFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Creates the file at `path` with `bytes` only when nothing is there yet, in one step (others
// see either no file or the whole of it). kNone also when someone else created it first:
// `created` tells which.
FileResult CreateFileOnce(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                          bool* created = nullptr);

// The file a write of `path` replaces: the end of its chain of symbolic links (which need
// not exist yet), or `path` itself.
FileResult ResolveWriteTarget(const std::filesystem::path& path, std::filesystem::path& target);

// Makes SIGXFSZ ignored when it has its default action (which ends the program). Called by
// the writer; front ends may call it at start.
void IgnoreFileSizeSignal();

// What a file is on disk: a write through `WriteFileSafely` makes a new file, so any save
// changes the stamp (the modification time to the nanosecond and the size, too).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file `path` names now (symbolic links followed).
FileResult StampOf(const std::filesystem::path& path, FileStamp& stamp);

// How an exclusive lock waits for another holder. It tries at once; while another program
// holds the lock it looks again every few milliseconds (so nothing runs while nobody waits,
// and a waiter can be called off), calls `waiting` once when `notice` has passed, and gives up
// with kBusy as soon as `cancelled` says so.
struct LockWait {
  std::chrono::milliseconds notice{1000};
  std::function<void()> waiting;
  std::function<bool()> cancelled;
};

// An exclusive advisory lock (flock) on the open file `fd`, waiting as `wait` says. The lock
// belongs to the open file description: it ends with LOCK_UN or when its last descriptor is
// closed.
FileResult LockExclusive(int fd, const LockWait& wait);

// A file opened read-only and held under an exclusive advisory lock (flock) until this object
// ends. Used to make whole commands on one file exclusive (the virtual keyboard's state file).
// The lock is taken on the file itself; because writers replace the file by rename, `Lock`
// checks after locking that the path still names the locked file and starts again when not.
class LockedFile {
 public:
  LockedFile() = default;
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Opens and locks the regular file at `path`; waits for another holder unless `wait` is
  // false (then kBusy). kMissing when there is no file.
  FileResult Lock(const std::filesystem::path& path, bool wait = true);
  // The same, waiting for another holder as `wait` says.
  FileResult Lock(const std::filesystem::path& path, const LockWait& wait);
  // The stamp of the locked file.
  FileResult Stamp(FileStamp& stamp) const;
  // Reads the locked file, bounded like ReadRegularFile (without a prefix).
  FileResult Read(std::vector<uint8_t>& out, uint64_t maxBytes) const;
  bool locked() const { return fd_ >= 0; }
  void Unlock();

 private:
  int fd_ = -1;
};

}  // namespace korvel
