// Runs a program of ours and collects its exit code and output (end-to-end tests).
#pragma once

#include <string>
#include <vector>

namespace korvel::test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), with `env` entries ("NAME=value") added to the
// environment, and standard input read from `stdinPath` when given (else inherited).
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::string& stdinPath = {});

}  // namespace korvel::test
