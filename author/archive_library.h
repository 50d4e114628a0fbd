// libarchive is loaded when an archive is first read (author/archive_library.cpp).
#pragma once

#include <string>

namespace author {

// Why libarchive could not be loaded; empty when it was loaded or not yet needed.
std::string archiveLibraryError();

// True once the program has opened libarchive (or tried to and failed): what a command pays for
// at its first archive. Asking does not open it.
bool archiveLibraryLoaded();

}  // namespace author
