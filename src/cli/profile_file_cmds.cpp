// korvelctl backup | restore | kbp | keys
#include "cli/cli_context.h"

namespace korvel::cli {

void AddProfileFileCommands(CLI::App&, CommandBody&) {}

}  // namespace korvel::cli
