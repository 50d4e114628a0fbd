# Rendering: `screenbook render` from outside, its PNGs decoded with libpng and compared
# pixel for pixel with committed images and with tables of single cells.

# The renderer's font and libpng; author/CMakeLists.txt may include this itself.
include(${CMAKE_SOURCE_DIR}/author/render.cmake)
