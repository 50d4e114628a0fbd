// The screenbook subcommands. Each takes the words after its own name and returns the
// process's exit status; errors go to standard error as "screenbook: ..." lines.
#pragma once

#include <span>
#include <string_view>

namespace cli {

using Arguments = std::span<const std::string_view>;

int viewCommand(Arguments arguments);
int packCommand(Arguments arguments);
int infoCommand(Arguments arguments);
int renderCommand(Arguments arguments);
int unpackCommand(Arguments arguments);
int htmlCommand(Arguments arguments);

}  // namespace cli
