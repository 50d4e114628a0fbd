#pragma once

#include <cstdint>
#include <span>

namespace cli {

// The demo book DEMO.EXE as the build packed it; empty in the packer the build uses for it.
std::span<const uint8_t> demoBook();

}  // namespace cli
