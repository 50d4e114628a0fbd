/*
 * Compiles the initialiser list SCREENBOOK_WEB_TEMPLATE names into a constant array, viewed
 * without copying.
 */
#include "machine/web/page_template.h"

namespace machine::web {

namespace {

#ifdef SCREENBOOK_WEB_TEMPLATE
constexpr unsigned char kTemplate[] = {
#include SCREENBOOK_WEB_TEMPLATE
};
#endif

}  // namespace

std::string_view pageTemplate() {
#ifdef SCREENBOOK_WEB_TEMPLATE
  // The explicit size keeps a zero byte from ending the view.
  return {reinterpret_cast<const char*>(kTemplate), sizeof kTemplate};
#else
  return {};
#endif
}

}  // namespace machine::web
