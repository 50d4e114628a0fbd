#include <cstdio>

#include "cli/commands.h"

namespace cli {

// Placeholder until the command is written; it refuses rather than pretends.
int infoCommand(Arguments) {
  std::fputs("screenbook: 'info' is not available in this build\n", stderr);
  return 2;
}

}  // namespace cli
