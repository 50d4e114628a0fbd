#include <cstdio>

#include "cli/commands.h"

namespace cli {

// Placeholder until the command is written; it refuses rather than pretends.
int renderCommand(Arguments) {
  std::fputs("screenbook: 'render' is not available in this build\n", stderr);
  return 2;
}

}  // namespace cli
