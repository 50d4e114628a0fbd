// The error of the renderer's parts (the font, the PNG writer, the drawing).
#pragma once

#include <stdexcept>

namespace author {

// Bad input to the renderer (a page that is not whole rows, a font that does not parse, a
// book whose table does not describe the asked-for page); the text names what and where.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace author
