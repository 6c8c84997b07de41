// korvelctl lighting
#include "cli/cli_context.h"

namespace korvel::cli {

void AddLightingCommands(CLI::App&, CommandBody&) {}

}  // namespace korvel::cli
