// The trace of every report exchanged with the keyboard, for tests and bug reports: one line
// per 64-byte report, "> " and the report written or "< " and the answer received, as
// upper-case two-digit hex bytes separated by single spaces. The file is appended to. Both
// korvelctl and the window program write it (`--trace=FILE`).
//
// Reports arrive on the thread that sends and on the service's thread that answers; each
// line is written and flushed whole under a lock, so lines never mix and a trace survives a
// program that is ended.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "device/transaction.h"

namespace korvel {

class ReportTrace : public ReportObserver {
 public:
  // Opens `path` for appending; null, with a message in `error`, when it cannot be opened.
  static std::unique_ptr<ReportTrace> Open(const std::string& path, std::string* error);
  ~ReportTrace() override;
  ReportTrace(const ReportTrace&) = delete;
  ReportTrace& operator=(const ReportTrace&) = delete;

  void OnReport(char direction, std::span<const uint8_t> bytes) override;

 private:
  explicit ReportTrace(std::FILE* file) : file_(file) {}
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace korvel
