// libarchive, loaded the first time an archive is read. Linked in, libarchive and what it
// needs (libxml2, ICU, nettle, five compressors) are loaded and relocated at every start of
// the program, about 2 ms a command; most commands (render, info of a book, unpack, view of
// a book) never open an archive, and telling an art file from an archive is done from its
// bytes' signatures first (isArchive, author/collection.cpp). So the program is not linked
// against libarchive: the functions it calls are defined here under libarchive's own names
// and prototypes (from its headers), and each looks up the real one in the library, opened
// with dlopen on first use.
//
// If the library cannot be opened, archive_read_new() gives no reader and
// archiveLibraryError() says why. A function that the program starts calling must be added
// to the list below (the link fails until it is).
#include "author/archive_library.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

#if ARCHIVE_VERSION_NUMBER >= 3000000 && ARCHIVE_VERSION_NUMBER < 4000000
constexpr const char* kLibraryName = "libarchive.so.13";
#else
#error "the name of libarchive's shared library for this version is not known"
#endif

struct Library {
  void* handle = nullptr;
  std::string error;
};

std::atomic<bool> opened{false};

const Library& library() {
  static const Library loaded = [] {
    opened = true;
    Library result;
    // SCREENBOOK_LIBARCHIVE names another file of the library (a build of one's own, or none
    // at all, as the tests of a machine without it run).
    const char* chosen = std::getenv("SCREENBOOK_LIBARCHIVE");
    const char* name = chosen && *chosen ? chosen : kLibraryName;
    result.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!result.handle) {
      const char* why = dlerror();
      result.error = std::string("cannot load ") + name + ": " + (why ? why : "unknown");
    }
    return result;
  }();
  return loaded;
}

// The library's own function `name` of the same type as `ours`; null when the library or
// the function cannot be found.
template <typename Function>
Function* real(const char* name, Function* /*ours*/) {
  const Library& lib = library();
  if (!lib.handle) return nullptr;
  return reinterpret_cast<Function*>(dlsym(lib.handle, name));
}

}  // namespace

std::string author::archiveLibraryError() { return library().error; }

bool author::archiveLibraryLoaded() { return opened; }

// Each function: look the real one up once, call it; without it, return what libarchive
// returns for a failure (ARCHIVE_FATAL, a null pointer, zero).
#define SB_FORWARD(result, name, failure, params, args) \
  extern "C" result name params {                       \
    static auto* const function = real(#name, &name);   \
    if (!function) return failure;                      \
    return function args;                               \
  }

SB_FORWARD(archive*, archive_read_new, nullptr, (), ())
SB_FORWARD(int, archive_read_free, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_bzip2, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_compress, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_gzip, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_lzma, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_xz, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_filter_all, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_7zip, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_lha, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_rar, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_rar5, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_tar, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_zip, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_support_format_all, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(int, archive_read_open_memory, ARCHIVE_FATAL,
           (archive * a, const void* buffer, size_t size), (a, buffer, size))
SB_FORWARD(int, archive_read_next_header, ARCHIVE_FATAL, (archive * a, archive_entry** entry),
           (a, entry))
SB_FORWARD(la_ssize_t, archive_read_data, ARCHIVE_FATAL, (archive * a, void* buffer, size_t size),
           (a, buffer, size))
SB_FORWARD(int, archive_read_data_skip, ARCHIVE_FATAL, (archive * a), (a))
SB_FORWARD(const char*, archive_entry_pathname, nullptr, (archive_entry * entry), (entry))
SB_FORWARD(__LA_MODE_T, archive_entry_filetype, 0, (archive_entry * entry), (entry))
SB_FORWARD(la_int64_t, archive_entry_size, 0, (archive_entry * entry), (entry))
SB_FORWARD(int, archive_entry_size_is_set, 0, (archive_entry * entry), (entry))

SB_FORWARD(const char*, archive_error_string, nullptr, (archive * a), (a))
SB_FORWARD(const char*, archive_format_name, nullptr, (archive * a), (a))
SB_FORWARD(int, archive_filter_count, 0, (archive * a), (a))
SB_FORWARD(const char*, archive_filter_name, nullptr, (archive * a, int n), (a, n))
SB_FORWARD(int, archive_filter_code, 0, (archive * a, int n), (a, n))
SB_FORWARD(la_int64_t, archive_filter_bytes, 0, (archive * a, int n), (a, n))
SB_FORWARD(int, archive_format, 0, (archive * a), (a))
SB_FORWARD(int, archive_read_set_options, ARCHIVE_FATAL, (archive * a, const char* options),
           (a, options))
