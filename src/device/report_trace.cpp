#include "device/report_trace.h"

#include <cerrno>

#include "platform/file_io.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

// The trace may go to a file or, on purpose, to a pipe or a terminal (/dev/stderr). Opened
// without blocking, so a FIFO that nobody reads fails at once (ENXIO) instead of hanging.
std::FILE* OpenForAppending(const std::string& path) {
#if defined(_WIN32)
  return std::fopen(path.c_str(), "a");
#else
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* f =
      flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "a") : nullptr;
  if (f == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
#endif
}

}  // namespace

std::unique_ptr<ReportTrace> ReportTrace::Open(const std::string& path, std::string* error) {
  std::FILE* f = OpenForAppending(path);
  if (f == nullptr) {
    if (error != nullptr)
      *error =
          "cannot open the trace file " + path + " for appending: " + FileResultOf(errno).Cause();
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
