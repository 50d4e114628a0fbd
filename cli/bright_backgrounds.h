// --ice for a book that is already made: attribute bit 7 as a bright background on every page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace cli {

// The book with the viewer that shows bit 7 as a bright background in place of the one that
// lets it blink; the book itself when it carries that viewer already. A book with a program
// of its own keeps it: the reason it cannot be shown so is returned instead.
std::variant<std::vector<uint8_t>, std::string> withBrightBackgrounds(
    std::span<const uint8_t> book);

}  // namespace cli
