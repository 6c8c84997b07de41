#include "device/report_trace.h"

namespace korvel {

std::unique_ptr<ReportTrace> ReportTrace::Open(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    if (error != nullptr)
      *error = "cannot open the trace file " + path +
               " for appending; check the path and its permissions";
    return nullptr;
  }
  return std::unique_ptr<ReportTrace>(new ReportTrace(f));
}

ReportTrace::~ReportTrace() {
  std::fclose(file_);
}

void ReportTrace::OnReport(char direction, std::span<const uint8_t> bytes) {
  std::string line;
  line.reserve(3 + bytes.size() * 3);
  line += direction;
  static const char* digits = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    line += ' ';
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  line += '\n';
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
}

}  // namespace korvel
