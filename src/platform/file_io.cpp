#include "platform/file_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

#if !defined(_WIN32)

// Sole owner of a descriptor, with -1 for none. Copying is off because two owners would close the
// same number twice, and by then it could belong to another file. release hands the descriptor on
// and leaves the destructor nothing to close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

FileResult NotRegular(mode_t mode) {
  FileResult r;
  r.error = FileError::kNotRegular;
  // Only the type bits are kept; Cause compares them with the S_IF constants to say what was
  // found.
  r.fileType = static_cast<uint32_t>(mode & S_IFMT);
  return r;
}

FileResult TooLarge(uint64_t limit) {
  FileResult r;
  r.error = FileError::kTooLarge;
  r.limit = limit;
  return r;
}

// Call it directly after the failed call, since another system call in between may change errno.
FileResult Errno() {
  return FileResultOf(errno);
}

// Reads into `out` from `fd` until the end or until `want` + 1 bytes are there (so that
// growth past `want` shows).
bool ReadUpTo(int fd, std::vector<uint8_t>& out, uint64_t want, int& error) {
  // Trace with want 100 and an empty buffer without capacity: the first read asks for 101 bytes. A
  // 40 byte file gives 40, and a later read of 0 ends the loop; a 150 byte file gives up to 101,
  // and a size above 100 tells the caller that the limit was passed.
  constexpr std::size_t kChunk = 1 << 16;
  for (;;) {
    if (out.size() > want) return true;
    const uint64_t left = want - out.size();  // one more than this shows growth
    // The one is added only when left is below a chunk, so a limit at the top of the 64-bit range
    // cannot overflow.
    std::size_t room = left >= kChunk ? kChunk : static_cast<std::size_t>(left + 1);
    const std::size_t at = out.size();
    // Within the room reserved while there is some (a file read to its expected end moves
    // nothing); past it in chunks.
    if (out.capacity() > at) room = std::min(room, out.capacity() - at);
    out.resize(at + room);
    const ssize_t n = ::read(fd, out.data() + at, room);
    if (n < 0) {
      // The buffer was grown before the read, so it is cut back to the bytes that really arrived,
      // also before a retry after a signal.
      out.resize(at);
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    out.resize(at + static_cast<std::size_t>(n));
    if (n == 0) return true;
  }
}

// Loops because one write may take only part of the bytes; done marks where the next one
// continues.
bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    // No progress and no error would otherwise make this loop spin for good, so it is reported as
    // an I/O error.
    if (n == 0) {
      error = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RandomSuffix() {
  // The engine is shared by all threads, and drawing from it changes its state, hence the mutex.
  // The process id is mixed into the seed so that two processes differ even if random_device gives
  // both the same value.
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  uint64_t value;
  {
    std::lock_guard lock(mutex);
    value = engine();
  }
  static const char* digits = "0123456789abcdefghijklmnopqrstuv";
  std::string s;
  // Each digit uses five bits, so twelve digits take 60 of the 64. Names can still collide; the
  // callers retry on EEXIST.
  for (int i = 0; i < 12; ++i, value >>= 5)
    s += digits[value & 31];
  return s;
}

std::string FolderOf(const std::filesystem::path& file) {
  // A bare name such as notes.txt has an empty parent, which open would reject, so the current
  // folder is spelled out.
  return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

// A new file in `dirFd`, not yet reachable by name when `anonymous` comes back true. The
// named kind gets a fresh unique name in `name`.
int CreateTemp(int dirFd, const std::string& base, mode_t mode, bool allowAnonymous,
               bool& anonymous, std::string& name, int& error) {
#ifdef O_TMPFILE
  const int fd = allowAnonymous ? ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
  if (fd >= 0) {
    anonymous = true;
    return fd;
  }
  // Not offered by this file system (or kernel): fall back to a named file. Other errors
  // (no permission, no space) would hit the named file too; report them now.
  if (allowAnonymous && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL &&
      errno != ENOENT) {
    error = errno;
    return -1;
  }
#else
  (void)allowAnonymous;
#endif
  anonymous = false;
  // O_EXCL makes the open fail when the name is taken, even by a symbolic link, so an existing
  // file is not written into. Only that case earns another name; other errors would repeat.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = "." + base + ".tmp-" + RandomSuffix();
    const int named =
        ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (named >= 0) return named;
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

// Gives an anonymous temporary file a unique name in `dirFd`.
bool NameTemp(int fd, int dirFd, const std::string& base, std::string& name, int& error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = "." + base + ".tmp-" + RandomSuffix();
    // Linking through /proc/self/fd with the link followed gives the open file itself a name. This
    // has to happen while the descriptor is open, because an anonymous file vanishes with its last
    // descriptor. linkat does not overwrite, so a taken name shows as EEXIST.
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno == ENOENT && ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) {  // no /proc
      return true;
    }
#endif
    if (errno != EEXIST) break;
  }
  error = errno;
  return false;
}

// The mode a rewritten file keeps: its own, unless its owner could not read it, in which case
// the next load of the file would fail (a file set to 000 by hand, or by a faulty tool). Such a
// file is rewritten private to its owner.
mode_t KeptMode(mode_t old) {
  const mode_t mode = old & 07777;
  return (mode & S_IRUSR) != 0 ? mode : 0600;
}

// Writes `bytes` into a new file in `dirFd`, synced and closed, and leaves it under the
// unique name `tempName`. `old`, when given, is the file it will replace (mode and owner).
// `unnamed` is set when an anonymous file could not be given a name: try again without one.
FileResult WriteTemp(int dirFd, const std::string& base, std::span<const uint8_t> bytes,
                     const struct stat* old, bool allowAnonymous, std::string& tempName,
                     bool& unnamed) {
  unnamed = false;
  tempName.clear();
  // An existing file's contents are never exposed wider than it was: 0600 until its own mode
  // is set below.
  const mode_t createMode = old != nullptr ? 0600 : 0666;
  bool anonymous = false;
  int error = 0;
  Fd fd(CreateTemp(dirFd, base, createMode, allowAnonymous, anonymous, tempName, error));
  if (!fd.ok()) return FileResultOf(error);
  auto fail = [&](int why) {
    if (!tempName.empty()) ::unlinkat(dirFd, tempName.c_str(), 0);
    tempName.clear();
    return FileResultOf(why);
  };
  if (old != nullptr) {
    struct stat mine {};
    if (::fstat(fd.get(), &mine) == 0 &&
        (mine.st_uid != old->st_uid || mine.st_gid != old->st_gid)) {
      // Allowed for root, and for a group the user belongs to; otherwise the file becomes the
      // user's own, as any editor's save does.
      (void)!::fchown(fd.get(), old->st_uid, old->st_gid);
    }
    if (::fchmod(fd.get(), KeptMode(old->st_mode)) != 0) return fail(errno);
  }
  if (!WriteAll(fd.get(), bytes, error)) return fail(error);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (anonymous && !NameTemp(fd.get(), dirFd, base, tempName, error)) {
    tempName.clear();
    unnamed = true;
    return FileResultOf(error);
  }
  if (::close(fd.release()) != 0) return fail(errno);
  return {};
}

// Writes `bytes` into a new file in the folder of `target` and gives it the target's name:
// replacing what is there (`replace`) or only when nothing is.
FileResult WriteNew(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                    bool replace, bool* existed) {
  // Must come before the first write: by default, passing the file-size limit ends the process,
  // while with the signal ignored write fails with EFBIG.
  IgnoreFileSizeSignal();
  const std::string base = target.filename().string();
  struct stat old {};
  bool hadOld = false;
  // stat follows links, but both callers have already resolved them, so this describes the file
  // whose name will be taken. With replace off, an existing file counts as success and nothing is
  // written.
  if (::stat(target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return NotRegular(old.st_mode);
    hadOld = true;
    if (!replace) {
      if (existed) *existed = true;
      return {};
    }
  } else if (errno != ENOENT) {
    return Errno();
  }
  // The temporary file, the rename and the clean-up all work relative to this descriptor, so they
  // stay in one folder even if its path is renamed meanwhile. One folder also keeps the rename
  // within one file system, which it needs to be atomic.
  Fd dir(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return Errno();

  std::string temp;
  bool unnamed = false;
  FileResult written =
      WriteTemp(dir.get(), base, bytes, hadOld ? &old : nullptr, true, temp, unnamed);
  if (!written && unnamed) {
    // The second attempt writes all bytes again into a named file, since the anonymous one is gone
    // once its descriptor is closed.
    written = WriteTemp(dir.get(), base, bytes, hadOld ? &old : nullptr, false, temp, unnamed);
  }
  if (!written) return written;
  if (replace) {
    if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
      // Saved first, because the unlink below may change errno.
      const int why = errno;
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return FileResultOf(why);
    }
  } else {
    // A hard link appears whole or not at all, and never replaces what someone else made.
    const int rc = ::linkat(dir.get(), temp.c_str(), dir.get(), base.c_str(), 0);
    const int why = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    if (rc != 0) {
      if (why != EEXIST) return FileResultOf(why);
      // Another process created the file after the stat above; the caller is told the same as if
      // it had been there from the start.
      if (existed) *existed = true;
      return {};
    }
  }
  ::fsync(dir.get());  // the rename itself made durable; some file systems cannot, which is fine
  if (existed) *existed = false;
  return {};
}

#endif

}  // namespace

// Folds system errors into the kinds the callers tell apart and keeps the number itself, which
// Cause needs for EDQUOT, ENXIO and the kinds without a name of their own.
FileResult FileResultOf(int osError) {
  FileResult r;
  r.osError = osError;
  switch (osError) {
    case 0:
      r.error = FileError::kNone;
      break;
    case ENOENT:
    case ENOTDIR:
      r.error = FileError::kMissing;
      break;
    case EACCES:
    case EPERM:
      r.error = FileError::kDenied;
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      r.error = FileError::kNoSpace;
      break;
    case EFBIG:
      r.error = FileError::kFileTooLarge;
      break;
    case EROFS:
      r.error = FileError::kReadOnly;
      break;
    case ENAMETOOLONG:
      r.error = FileError::kNameTooLong;
      break;
    case ELOOP:
      r.error = FileError::kLoop;
      break;
    case ENOMEM:
      r.error = FileError::kNoMemory;
      break;
    case EISDIR:
      r.error = FileError::kNotRegular;
#if !defined(_WIN32)
      // EISDIR carries no mode, so the type is filled in here to let Cause say that it is a
      // folder.
      r.fileType = S_IFDIR;
#endif
      break;
    // This is what flock gives when a lock is held and waiting was not asked for. EAGAIN has the
    // same value on Linux, so a case for it beside this one would not compile there.
    case EWOULDBLOCK:
      r.error = FileError::kBusy;
      break;
    default:
      r.error = FileError::kOther;
      break;
  }
  return r;
}

// Returns a phrase without a capital or a full stop, because the two functions below put it after
// a path and a colon.
std::string FileResult::Cause() const {
  switch (error) {
    case FileError::kNone:
      return "no error";
    case FileError::kMissing:
      return "no such file or folder";
    case FileError::kNotRegular: {
#if !defined(_WIN32)
      const char* what = "something other than a file";
      switch (fileType) {
        case S_IFDIR:
          what = "a folder";
          break;
        case S_IFIFO:
          what = "a FIFO";
          break;
        case S_IFCHR:
        case S_IFBLK:
          what = "a device";
          break;
        case S_IFSOCK:
          what = "a socket";
          break;
        default:
          break;
      }
      return std::string("it is ") + what + ", not a regular file";
#else
      return "it is not a regular file";
#endif
    }
    case FileError::kTooLarge:
      return "it is larger than " + std::to_string(limit) + " bytes, more than such a file can be";
    case FileError::kDenied:
      return "permission denied";
    case FileError::kNoSpace:
#ifdef EDQUOT
      if (osError == EDQUOT) return "the disk quota is used up";
#endif
      return "the disk is full";
    case FileError::kFileTooLarge:
      return "the file is too large (the file-size limit was reached)";
    case FileError::kReadOnly:
      return "the file system is read-only";
    case FileError::kNameTooLong:
      return "a name in the path is too long";
    case FileError::kLoop:
      return "the symbolic links loop";
    case FileError::kNoMemory:
      return "not enough memory";
    case FileError::kBusy:
      return "another program holds it";
    case FileError::kOther:
      break;
  }
  if (osError == ENXIO) return "it is a FIFO or device that nobody is reading";
  if (osError == 0) return "unknown error";
  std::string text = std::generic_category().message(osError);
  // The system's own texts start with a capital: "Input/output error" becomes "input/output error"
  // to fit in mid-sentence.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string ReadFailureText(const std::filesystem::path& path, const FileResult& result) {
  return "cannot read " + path.string() + ": " + result.Cause();
}

std::string WriteFailureText(const std::filesystem::path& path, const FileResult& result) {
  std::string text = "cannot write " + path.string() + ": " + result.Cause();
  std::error_code ec;
  // Holds because the new bytes go to a temporary file and the target's name changes hands last.
  // The sentence is left out when no regular file is there to speak of.
  if (result.error != FileError::kNotRegular && std::filesystem::is_regular_file(path, ec))
    text += "; the old file is unchanged";
  return text;
}

// On failure out is empty. With options.prefix a file above the limit is not an error, and its
// first maxBytes bytes are returned.
FileResult ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>& out,
                           ReadOptions options, uint64_t* fileSize) {
  out.clear();
  try {
#if defined(_WIN32)
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return FileResultOf(ENOENT);
    if (!std::filesystem::is_regular_file(status)) return FileResultOf(EISDIR);
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return FileResultOf(EIO);
    if (fileSize) *fileSize = size;
    if (size > options.maxBytes && !options.prefix) return FileResultOf(EFBIG);
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileResultOf(EACCES);
    out.resize(static_cast<std::size_t>(std::min(size, options.maxBytes)));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return {};
#else
    // Examined before opening: opening a FIFO or a device may block or have effects.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Errno();
    if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok()) return Errno();
    if (::fstat(fd.get(), &st) != 0) return Errno();
    if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);  // swapped in between
    const auto size = static_cast<uint64_t>(st.st_size);
    // Stored before the limit is tested, so the caller learns the size of a file that is refused
    // or cut as well.
    if (fileSize) *fileSize = size;
    if (size > options.maxBytes && !options.prefix) return TooLarge(options.maxBytes);
    // One byte more than the file: the read that finds its end then needs no new buffer.
    out.reserve(static_cast<std::size_t>(std::min(size, options.maxBytes)) + 1);
    int error = 0;
    if (!ReadUpTo(fd.get(), out, options.maxBytes, error)) {
      out.clear();
      return FileResultOf(error);
    }
    // The size from fstat is only a hint: the file may grow while it is read, and files under
    // /proc report 0. The limit is therefore checked again on what was read.
    if (out.size() > options.maxBytes) {
      if (!options.prefix) {
        out.clear();
        return TooLarge(options.maxBytes);
      }
      out.resize(static_cast<std::size_t>(options.maxBytes));
    }
    return {};
#endif
  } catch (const std::bad_alloc&) {
    out.clear();
    // clear keeps the capacity; this asks for the memory to be given back when it has just run
    // out.
    out.shrink_to_fit();
    return FileResultOf(ENOMEM);
  } catch (const std::length_error&) {
    out.clear();
    return FileResultOf(ENOMEM);
  }
}

// Follows symbolic links by hand because a rename onto a link would replace the link instead of
// the file behind it. A link to a missing file resolves to that missing path, so the file is
// created there.
FileResult ResolveWriteTarget(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
#if !defined(_WIN32)
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      // Nothing there yet: that is the file to create. Other errors say why it cannot be.
      return errno == ENOENT ? FileResult{} : Errno();
    }
    if (!S_ISLNK(st.st_mode)) return {};
    // Some file systems report size 0 for a link, hence the fallback of 256.
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return Errno();
    link.resize(static_cast<std::size_t>(n));
    const std::filesystem::path next(link);
    // A relative link counts from the folder of the link, not from the current folder: /a/b/x
    // pointing to ../c/x gives /a/b/../c/x. The dots stay, since removing them as text would go
    // wrong where b is itself a link.
    target = next.is_absolute() ? next : std::filesystem::path(FolderOf(target)) / next;
  }
  // Forty links without reaching an end are taken for a loop.
  return FileResultOf(ELOOP);
#else
  return {};
#endif
}

FileResult WriteFileSafely(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  try {
    std::filesystem::path target;
    if (FileResult r = ResolveWriteTarget(path, target); !r) return r;
#if defined(_WIN32)
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      if (!out.flush()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return FileResultOf(EIO);
      }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return ec ? FileResultOf(EIO) : FileResult{};
#else
    return WriteNew(target, bytes, /*replace=*/true, nullptr);
#endif
  } catch (const std::bad_alloc&) {
    return FileResultOf(ENOMEM);
  }
}

// Finding the file already there is a success with created set to false, so callers that care must
// look at created and not only at the result.
FileResult CreateFileOnce(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                          bool* created) {
  try {
    std::filesystem::path target;
    if (FileResult r = ResolveWriteTarget(path, target); !r) return r;
    bool existed = false;
#if defined(_WIN32)
    std::error_code ec;
    existed = std::filesystem::exists(target, ec);
    FileResult r = existed ? FileResult{} : WriteFileSafely(target, bytes);
#else
    FileResult r = WriteNew(target, bytes, /*replace=*/false, &existed);
#endif
    if (created) *created = r && !existed;
    return r;
  } catch (const std::bad_alloc&) {
    return FileResultOf(ENOMEM);
  }
}

void IgnoreFileSizeSignal() {
#if !defined(_WIN32)
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    // Changes the setting only while it is the default, so a handler installed elsewhere stays.
    // The flag is tested too, because a handler of the three-argument kind is stored in another
    // member. The setting holds for the whole process.
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        (old.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
  });
#endif
}

// ---------------------------------------------------------------------------------------------
// LockedFile

LockedFile::~LockedFile() {
  Unlock();
}

// The source is left with -1, so exactly one object closes the descriptor and with it gives up the
// lock.
LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  // Without this test, assigning an object to itself would drop its own lock.
  if (this != &other) {
    Unlock();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void LockedFile::Unlock() {
#if !defined(_WIN32)
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
#endif
  fd_ = -1;
}

#if !defined(_WIN32)
namespace {

FileStamp StampOfStat(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace
#endif

FileResult StampOf(const std::filesystem::path& path, FileStamp& stamp) {
  stamp = {};
#if defined(_WIN32)
  (void)path;
  return FileResultOf(ENOENT);
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Errno();
  stamp = StampOfStat(st);
  return {};
#endif
}

FileResult LockExclusive(int fd, const LockWait& wait) {
#if defined(_WIN32)
  (void)fd;
  (void)wait;
  return {};
#else
  using Clock = std::chrono::steady_clock;
  // A notice of a year or more is none (and start + max() would overflow).
  const Clock::time_point noticeAt = wait.notice >= std::chrono::hours(24 * 365)
                                         ? Clock::time_point::max()
                                         : Clock::now() + wait.notice;
  bool told = false;
  // A short pause at first (most holders are done within one exchange), then a few
  // milliseconds: a waiter costs nothing worth counting and comes in soon after the holder.
  std::chrono::microseconds pause{500};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Errno();
    if (wait.cancelled && wait.cancelled()) return FileResultOf(EWOULDBLOCK);
    if (!told && Clock::now() >= noticeAt) {
      told = true;
      if (wait.waiting) wait.waiting();
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(8000));
  }
#endif
}

FileResult LockedFile::Stamp(FileStamp& stamp) const {
  stamp = {};
#if defined(_WIN32)
  return FileResultOf(EBADF);
#else
  if (fd_ < 0) return FileResultOf(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Errno();
  stamp = StampOfStat(st);
  return {};
#endif
}

FileResult LockedFile::Lock(const std::filesystem::path& path, bool wait) {
  LockWait forever;
  forever.notice = std::chrono::milliseconds::max();
  if (!wait) forever.cancelled = [] { return true; };
  return Lock(path, forever);
}

FileResult LockedFile::Lock(const std::filesystem::path& path, const LockWait& wait) {
  Unlock();
#if defined(_WIN32)
  (void)wait;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return FileResultOf(ENOENT);
  return {};
#else
  // The notice is for the whole wait, over every file the path named meanwhile.
  bool told = false;
  LockWait once = wait;
  once.waiting = [&] {
    if (!told && wait.waiting) wait.waiting();
    told = true;
  };
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Errno();
    if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok()) {
      if (errno == ENOENT) continue;  // replaced between stat and open
      return Errno();
    }
    if (const FileResult locked = LockExclusive(fd.get(), once); !locked) return locked;
    // The holder before us may have replaced the file: lock the one the path names now.
    struct stat held {
    }, now{};
    if (::fstat(fd.get(), &held) != 0) return Errno();
    if (!S_ISREG(held.st_mode)) return NotRegular(held.st_mode);
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      fd_ = fd.release();
      return {};
    }
  }
#endif
}

// Reads through the locked descriptor, not the path. If the file is replaced while the lock is
// held, this still returns the contents of the one that was locked.
FileResult LockedFile::Read(std::vector<uint8_t>& out, uint64_t maxBytes) const {
  out.clear();
#if defined(_WIN32)
  (void)maxBytes;
  return FileResultOf(ENOENT);
#else
  if (fd_ < 0) return FileResultOf(EBADF);
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Errno();
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return TooLarge(maxBytes);
    // The descriptor remembers its position, so without this a second Read would start at the end
    // and find nothing.
    if (::lseek(fd_, 0, SEEK_SET) != 0) return Errno();
    int error = 0;
    if (!ReadUpTo(fd_, out, maxBytes, error)) {
      out.clear();
      return FileResultOf(error);
    }
    // Catches a file that grew past the limit after the fstat above.
    if (out.size() > maxBytes) {
      out.clear();
      return TooLarge(maxBytes);
    }
    return {};
  } catch (const std::bad_alloc&) {
    out.clear();
    return FileResultOf(ENOMEM);
  }
#endif
}

}  // namespace korvel
