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

# libdeflate (Debian's libdeflate-dev) for the Adler-32 of the PNG's image data, linked to
# `target` (the author library of the program and of the fuzzers alike).
function(screenbook_link_libdeflate target)
  find_path(SCREENBOOK_LIBDEFLATE_INCLUDE libdeflate.h)
  find_library(SCREENBOOK_LIBDEFLATE NAMES deflate)
  if(NOT SCREENBOOK_LIBDEFLATE_INCLUDE OR NOT SCREENBOOK_LIBDEFLATE)
    message(FATAL_ERROR "libdeflate not found: install libdeflate-dev")
  endif()
  target_include_directories(${target} SYSTEM PRIVATE "${SCREENBOOK_LIBDEFLATE_INCLUDE}")
  target_link_libraries(${target} PRIVATE "${SCREENBOOK_LIBDEFLATE}")
endfunction()

if(TARGET sb_author)
  screenbook_embed_vga_font(SCREENBOOK_VGA_FONT_SOURCE)
  target_sources(sb_author PRIVATE "${SCREENBOOK_VGA_FONT_SOURCE}")
  find_package(PNG REQUIRED)
  target_link_libraries(sb_author PUBLIC PNG::PNG)
  screenbook_link_libdeflate(sb_author)
endif()

# The DOS code pages' fonts that SAUCE records name ("IBM VGA 850", "IBM EGA 865", ...), as
# Debian's console-data ships them (glyphs in the code page's own order, no Unicode table):
# code pages 850, 857 and 865 at 16, 14 and 8 lines, 866 at 16. Embedded as
# author::detail::kCodePageFonts (author/code_page_fonts.cpp reads them).
set(SCREENBOOK_CODE_PAGE_FONT_DIR /usr/share/consolefonts
    CACHE PATH "Folder of Debian's console-data fonts (cp850-8x16.psf.gz, ...)")
set(SCREENBOOK_CODE_PAGE_FONTS
    "850:16:cp850-8x16" "850:14:cp850-8x14" "850:8:cp850-8x8"
    "857:16:cp857-8x16" "857:14:cp857-8x14" "857:8:cp857-8x8"
    "865:16:cp865-8x16" "865:14:cp865-8x14" "865:8:cp865-8x8"
    "866:16:cp866-8x16")

function(screenbook_embed_code_page_fonts out_var)
  set(dir "${CMAKE_BINARY_DIR}/generated/author")
  file(MAKE_DIRECTORY "${dir}")
  set(arrays "")
  set(rows "")
  set(index 0)
  foreach(entry IN LISTS SCREENBOOK_CODE_PAGE_FONTS)
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 codePage)
    list(GET fields 1 height)
    list(GET fields 2 name)
    set(path "${SCREENBOOK_CODE_PAGE_FONT_DIR}/${name}.psf.gz")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "The code page font ${path} is missing: install Debian's "
                          "console-data package (apt-get install console-data)")
    endif()
    execute_process(COMMAND gzip -dc "${path}" OUTPUT_FILE "${dir}/${name}.psf"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip could not decompress ${path}")
    endif()
    file(READ "${dir}/${name}.psf" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kFont${index}[] = {${bytes}};\n")
    string(APPEND rows "    {${codePage}, ${height}, \"${name}\", kFont${index}, ${size}},\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    math(EXPR index "${index} + 1")
  endforeach()
  string(CONCAT source "// Generated from Debian's console-data fonts by author/render.cmake.\n"
             "#include \"author/code_page_fonts.h\"\n"
             "namespace author::detail {\nnamespace {\n${arrays}}  // namespace\n"
             "extern const EmbeddedCodePageFont kCodePageFonts[] = {\n${rows}};\n"
             "extern const std::size_t kCodePageFontCount = ${index};\n}\n")
  file(CONFIGURE OUTPUT "${dir}/code_page_fonts_data.cpp" CONTENT "${source}" @ONLY)
  set(${out_var} "${dir}/code_page_fonts_data.cpp" PARENT_SCOPE)
endfunction()

if(TARGET sb_author)
  screenbook_embed_code_page_fonts(SCREENBOOK_CODE_PAGE_FONTS_SOURCE)
  target_sources(sb_author PRIVATE "${SCREENBOOK_CODE_PAGE_FONTS_SOURCE}")
endif()
