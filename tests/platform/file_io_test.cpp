// The program's one file reader and one file writer.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteText;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Sorted because a directory iterator gives no fixed order and the callers compare with a literal
// list. A leftover temporary file shows up as an extra name.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Uses stat, so a link reports its target's mode. If stat fails, the test is marked failed and the
// result is 0.
mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(FileIo, ReaderTakesOnlyRegularFilesAndBoundsThem) {
  TempDir dir;
  WriteText(dir / "ten", "0123456789");
  // Nobody writes to this FIFO, so a reader that opened it in the ordinary blocking way would hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("ten", dir / "link");
  std::filesystem::create_symlink("loop", dir / "loop");
  const struct {
    std::filesystem::path path;
    ReadOptions options;
    FileError error;
    std::string bytes;
  } cases[] = {
      {dir / "ten", {}, FileError::kNone, "0123456789"},
      {dir / "link", {}, FileError::kNone, "0123456789"},
      {dir / "ten", {.maxBytes = 10}, FileError::kNone, "0123456789"},
      {dir / "ten", {.maxBytes = 9}, FileError::kTooLarge, ""},
      {dir / "ten", {.maxBytes = 4, .prefix = true}, FileError::kNone, "0123"},
      {dir / "missing", {}, FileError::kMissing, ""},
      {dir / "ten" / "below", {}, FileError::kMissing, ""},
      {dir / "fifo", {}, FileError::kNotRegular, ""},  // never blocks
      {dir / "folder", {}, FileError::kNotRegular, ""},
      {"/dev/zero", {}, FileError::kNotRegular, ""},
      {dir / "loop", {}, FileError::kLoop, ""},
      {dir / std::string(300, 'x'), {}, FileError::kNameTooLong, ""},
  };
  for (const auto& c : cases) {
    // Starts with three junk bytes, so the rows that expect an empty string also show that a
    // failed read clears the caller's vector.
    std::vector<uint8_t> out{1, 2, 3};
    uint64_t size = 0;
    const FileResult r = ReadRegularFile(c.path, out, c.options, &size);
    EXPECT_EQ(r.error, c.error) << c.path << ": " << r.Cause();
    EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.path;
    // Each row that succeeds ends at the ten-byte file. The size is 10 even for the row that takes
    // a prefix of 4 and gets "0123": it tells the file's length, not how much was read.
    if (r) {
      EXPECT_EQ(size, 10u) << c.path;
    }
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadRegularFile(dir / "fifo", out).Cause(), "it is a FIFO, not a regular file");
}

TEST(FileIo, WriterKeepsModeAndWritesThroughLinks) {
  TempDir dir;
  WriteText(dir / "private", "old");
  // Mode 0400 gives the owner no right to write, so the writer cannot count on opening the old
  // file for writing.
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0400), 0);
  ASSERT_TRUE(WriteFileSafely(dir / "private", Bytes("new")));
  EXPECT_EQ(test::ReadText(dir / "private"), "new");
  EXPECT_EQ(ModeOf(dir / "private"), 0400u);

  std::filesystem::create_directory(dir / "real");
  WriteText(dir / "real" / "target", "old");
  ASSERT_EQ(::chmod((dir / "real" / "target").c_str(), 0640), 0);
  // The target is relative to the link's own folder. The write must leave the link a link and keep
  // the target's 0640.
  std::filesystem::create_symlink("real/target", dir / "link");
  ASSERT_TRUE(WriteFileSafely(dir / "link", Bytes("through")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(test::ReadText(dir / "real" / "target"), "through");
  EXPECT_EQ(ModeOf(dir / "real" / "target"), 0640u);

  // A dangling link creates its target.
  std::filesystem::create_symlink("real/new", dir / "dangling");
  ASSERT_TRUE(WriteFileSafely(dir / "dangling", Bytes("fresh")));
  EXPECT_EQ(test::ReadText(dir / "real" / "new"), "fresh");

  // Nothing but the files themselves is left in the folders.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"dangling", "link", "private", "real"}));
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"new", "target"}));
}

// A rewritten file keeps its mode unless its owner could not read it back: then 0600.
TEST(FileIo, WriterKeepsOnlyModesTheOwnerCanReadBack) {
  TempDir dir;
  // The owner's read bit decides. 0444 has it and stays; 0044 lacks it and becomes 0600, which
  // also drops the read rights of group and others.
  const struct {
    mode_t before, after;
  } cases[] = {{0640, 0640}, {0444, 0444}, {0600, 0600}, {0000, 0600}, {0200, 0600}, {0044, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteText(dir / "file", "old");
    ASSERT_EQ(::chmod((dir / "file").c_str(), c.before), 0);
    ASSERT_TRUE(WriteFileSafely(dir / "file", Bytes("new")));
    EXPECT_EQ(ModeOf(dir / "file"), c.after);
    // Has to follow the mode check, which it would spoil. It lets ReadText open the file now and
    // WriteText reopen it next round, which 0444 would deny an ordinary user.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0600), 0);
    EXPECT_EQ(test::ReadText(dir / "file"), "new");
  }
}

TEST(FileIo, WriterRefusesWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("fifo", dir / "to-fifo");
  for (const auto& path :
       {dir / "fifo", dir / "folder", dir / "to-fifo", std::filesystem::path("/dev/full"),
        std::filesystem::path("/dev/null")}) {
    const FileResult r = WriteFileSafely(path, Bytes("x"));
    EXPECT_EQ(r.error, FileError::kNotRegular) << path;
  }
  // A writer that renamed a new file over the path would have turned the FIFO into a regular file.
  EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(WriteFileSafely(dir / "no" / "file", Bytes("x")).error, FileError::kMissing);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fifo", "folder", "to-fifo"}));
}

// A file-size limit (ulimit -f) makes a write fail with EFBIG instead of ending the program,
// and the old file stays as it was.
TEST(FileIo, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  TempDir dir;
  WriteText(dir / "file", "old contents");
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered, so the old value can be put back without privileges. With 16
  // KiB allowed and 64 KiB to write, the write must fail.
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileResult r = WriteFileSafely(dir / "file", std::vector<uint8_t>(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit holds for the whole process, so it is lifted before the checks, whose own output may
  // go to a file.
  EXPECT_EQ(r.error, FileError::kFileTooLarge);
  EXPECT_EQ(r.Cause(), "the file is too large (the file-size limit was reached)");
  EXPECT_EQ(test::ReadText(dir / "file"), "old contents");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"});
  EXPECT_EQ(WriteFailureText(dir / "file", r),
            "cannot write " + (dir / "file").string() +
                ": the file is too large (the file-size limit was reached); the old file is "
                "unchanged");
}

TEST(FileIo, CreateOnceNeverReplaces) {
  TempDir dir;
  bool created = false;
  ASSERT_TRUE(CreateFileOnce(dir / "f", Bytes("first"), &created));
  EXPECT_TRUE(created);
  // Finding the file already there counts as success; only the flag tells the caller that its
  // bytes were not used.
  ASSERT_TRUE(CreateFileOnce(dir / "f", Bytes("second"), &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(test::ReadText(dir / "f"), "first");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"f"});
}

// The lock follows the file across a replacement: a second holder waits, then locks the file
// that the first one wrote.
TEST(FileIo, LockedFileFollowsReplacement) {
  TempDir dir;
  WriteText(dir / "state", "one");
  LockedFile first;
  ASSERT_TRUE(first.Lock(dir / "state"));
  LockedFile probe;
  // The probe is in the same process, so the lock has to belong to the LockedFile and not to the
  // process: classic fcntl record locks would let it through.
  EXPECT_EQ(probe.Lock(dir / "state", /*wait=*/false).error, FileError::kBusy);

  std::string seen;
  // The thread may start waiting before or after the replacement, and must read "two" either way.
  // A failed ASSERT in here only leaves the lambda, so seen stays empty and the last check fails
  // too.
  std::thread second([&] {
    LockedFile lock;
    ASSERT_TRUE(lock.Lock(dir / "state"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lock.Read(bytes, 100));
    seen.assign(bytes.begin(), bytes.end());
  });
  ASSERT_TRUE(WriteFileSafely(dir / "state", Bytes("two")));
  first.Unlock();
  // Joined before seen is read, since nothing else orders the two threads' access to it.
  second.join();
  EXPECT_EQ(seen, "two");
}

}  // namespace
}  // namespace korvel
