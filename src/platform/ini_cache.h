// Parsed ini files kept while they have not changed, for readers that look up many values in
// one file (the language files: every caption, tooltip and key name is a lookup, and a caption
// refresh makes hundreds of them).
//
// Each lookup still examines the file, so a file edited while the program runs is seen at the
// next lookup, as without the cache. The file is parsed again when its device, inode, size,
// modification time or change time (to the nanosecond) differ from when it was read. A file
// rewritten in place within one tick of the file system's clock and at the same size would
// look the same to those, so while a file's modification time is less than two seconds older
// than the moment it was read, its bytes are read and compared at each lookup too (parsed
// again only when they differ).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace korvel {

class IniFileCache {
 public:
  // The file's contents, as CIniFile::Load reads them: an empty document when the file is
  // missing or unreadable. Safe from any thread.
  std::shared_ptr<const IniDocument> Get(const std::filesystem::path& path);
  // Parses so far (tests, benchmarks).
  uint64_t parses() const;

 private:
  struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    Identity identity;
    int64_t readAtNs = 0;        // wall clock when the file was read, for the recency rule
    std::vector<uint8_t> bytes;  // kept only while the file is recent
    std::shared_ptr<const IniDocument> doc;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  uint64_t parses_ = 0;
};

}  // namespace korvel
