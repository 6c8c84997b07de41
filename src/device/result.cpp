/*
 * Maps result codes to string literals, so callers may keep the returned pointer and never free
 * it.
 */
#include "device/result.h"

namespace korvel {

const char* ResultText(int rc) {
  switch (rc) {
    case kSuccess:
      return "success (1)";
    case kNoKeyboard:
      return "no keyboard attached (0)";
    case kWriteRefused:
      return "the report could not be sent (-1)";
    case kNoAnswer:
      return "the keyboard did not answer after three attempts (-2)";
    case kRefusedFF:
      return "the keyboard refused the command with status 0xFF (-102)";
    case kRefusedFE:
      return "the keyboard refused the command with status 0xFE (-103)";
    case kBadProfile:
      return "profile number out of range (-201)";
    // A code without a case of its own ends here, and the text does not carry its number.
    default:
      return "unexpected result";
  }
}

}  // namespace korvel
