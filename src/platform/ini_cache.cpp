/*
 * Serves parsed ini files from memory, with one stat call per lookup deciding whether the kept
 * document still holds. A matching identity returns it at once unless the file was read too soon
 * after its last change; then the bytes are compared as well.
 */
#include "platform/ini_cache.h"

#include "platform/file_io.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace korvel {

namespace {

constexpr int64_t kRecentNs = 2'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint64_t IniFileCache::parses() const {
  std::lock_guard lock(mutex_);
  return parses_;
}

std::shared_ptr<const IniDocument> IniFileCache::Get(const std::filesystem::path& path) {
  static const auto empty = std::make_shared<const IniDocument>();
#if defined(_WIN32)
  std::lock_guard lock(mutex_);
  ++parses_;
  return std::make_shared<const IniDocument>(CIniFile(path).Load());
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return empty;
  Identity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  id.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;

  // Held through the read and the parse, so threads asking for the same changed file parse it
  // once.
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[path.string()];
  // Modified at 10.0 s and read at 11.5 s is recent, so the next lookup reads again; read at 12.0
  // s it is not.
  const bool recent = entry.doc && entry.readAtNs - entry.identity.mtimeNs < kRecentNs;
  if (entry.doc && entry.identity == id && !recent) return entry.doc;

  // Read after the examination: a change in between shows as a different identity next time.
  const int64_t readAt = NowNs();
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, bytes, {.maxBytes = kIniMaxFileSize})) {
    // `entry` refers into the map and must not be used after this.
    entries_.erase(path.string());
    return empty;
  }
  if (entry.doc && entry.identity == id && bytes == entry.bytes) {
    entry.readAtNs = readAt;  // unchanged; once old enough, no longer read at all
    if (readAt - id.mtimeNs >= kRecentNs) entry.bytes = {};
    return entry.doc;
  }
  ++parses_;
  entry.identity = id;
  entry.readAtNs = readAt;
  entry.doc = std::make_shared<const IniDocument>(IniDocument::Parse(bytes));
  entry.bytes = readAt - id.mtimeNs < kRecentNs ? std::move(bytes) : std::vector<uint8_t>();
  return entry.doc;
#endif
}

}  // namespace korvel
