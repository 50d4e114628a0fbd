#pragma once

#include <cstdint>

// The code of a normal end; DOS keeps its low byte, 154.
constexpr uint16_t kExitStatus = 666;
