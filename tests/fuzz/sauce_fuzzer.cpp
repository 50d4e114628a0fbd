// The SAUCE reader over any bytes: the content it leaves is a prefix of the file.
#include <cstdint>
#include <cstdlib>

#include "author/art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const author::SauceSplit split = author::splitSauce({data, size});
  if (split.content.size() > size) std::abort();
  if (!split.content.empty() && split.content.data() != data) std::abort();
  if (split.sauce) {
    (void)split.sauce->width();
    (void)split.sauce->lines();
  }
  return 0;
}
