// The keyboard's factory key table: entry i tells which key sits at matrix position i.
//
// It is read from the keyboard on every attach; until the first successful read the built-in
// table below is used. Shared between the presence thread (writer) and whoever encodes or
// decodes key tables.
#pragma once

#include <mutex>

#include "device/commands.h"

namespace korvel {

// The table used before the first successful read.
const KeyTable& BuiltInDefaultKeyTable();

class DefaultKeyTable {
 public:
  DefaultKeyTable() : table_(BuiltInDefaultKeyTable()) {}
  KeyTable Get() const {
    std::lock_guard lock(mutex_);
    return table_;
  }
  void Set(const KeyTable& table) {
    std::lock_guard lock(mutex_);
    table_ = table;
  }

 private:
  mutable std::mutex mutex_;
  KeyTable table_;
};

}  // namespace korvel
