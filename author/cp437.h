// Code page 437 and UTF-8 for the importers and the renderer: textmode's tables, under the
// names author/ has always used.
#pragma once

#include "textmode/cp437.h"

namespace author {

using textmode::appendUtf8;
using textmode::cp437ToUnicode;
using textmode::decodeUtf8;
using textmode::isUtf8;
using textmode::unicodeToCp437;

}  // namespace author
