#include <cstdio>

#include "cli/commands.h"

namespace cli {

// Placeholder until the command is written; it refuses rather than pretends.
int packCommand(Arguments) {
  std::fputs("screenbook: 'pack' is not available in this build\n", stderr);
  return 2;
}

}  // namespace cli
