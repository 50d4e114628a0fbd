// The end of a run, as a live front-end shows it: what the program wrote on the screen at its
// end, and the status the host process passes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine::frontend {

// The rows of the final screen `screen` (`rows` rows of 80 cells) that differ from the
// screen the program started on, as plain text in UTF-8, each line without its trailing
// blanks and ending in a newline; empty when no row differs.
std::string endText(const uint8_t* screen, int rows, const std::vector<uint8_t>& startScreen);

// The host's exit status for the program's `status`: its low byte, as DOS keeps it, or 0
// where that is `successStatus` (the program's own normal end; -1 for none).
int exitStatus(int status, int successStatus);

}  // namespace machine::frontend
