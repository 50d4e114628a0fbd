# What the renderer needs beyond its sources: the VGA ROM font, embedded from Debian's
# console-data package, and libpng. Included once; a project that builds author/font.cpp
# by itself (the fuzzers) calls screenbook_embed_vga_font for the font source alone.
include_guard(GLOBAL)

set(SCREENBOOK_VGA_FONT /usr/share/consolefonts/default8x16.psf.gz
    CACHE FILEPATH "PSF font (gzip) with the VGA's 8x16 glyphs; Debian package console-data")

# Writes a C++ source holding the decompressed font as author::detail::kVgaFontPsf and sets
# out_var to its path. Done while configuring, so the source exists for any directory's target.
function(screenbook_embed_vga_font out_var)
  if(NOT EXISTS "${SCREENBOOK_VGA_FONT}")
    message(FATAL_ERROR "The VGA font ${SCREENBOOK_VGA_FONT} is missing: install Debian's "
                        "console-data package (apt-get install console-data)")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/generated/author")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND gzip -dc "${SCREENBOOK_VGA_FONT}"
                  OUTPUT_FILE "${dir}/vga_font.psf" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not decompress ${SCREENBOOK_VGA_FONT}")
  endif()
  file(READ "${dir}/vga_font.psf" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(CONCAT source "// Generated from ${SCREENBOOK_VGA_FONT} by author/render.cmake.\n"
             "#include <cstddef>\nnamespace author::detail {\n"
             "extern const unsigned char kVgaFontPsf[] = {${bytes}};\n"
             "extern const std::size_t kVgaFontPsfSize = ${size};\n}\n")
  file(CONFIGURE OUTPUT "${dir}/vga_font_data.cpp" CONTENT "${source}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SCREENBOOK_VGA_FONT}")
  set(${out_var} "${dir}/vga_font_data.cpp" PARENT_SCOPE)
endfunction()

if(TARGET sb_author)
  screenbook_embed_vga_font(SCREENBOOK_VGA_FONT_SOURCE)
  target_sources(sb_author PRIVATE "${SCREENBOOK_VGA_FONT_SOURCE}")
  find_package(PNG REQUIRED)
  target_link_libraries(sb_author PUBLIC PNG::PNG)
endif()
