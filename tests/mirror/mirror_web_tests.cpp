// The mirrored site in a browser: the tree of tree.h mirrored, the site served by a small
// static server on loopback and read in headless Chromium (tests/web/mirror_site.mjs): the
// index, a pack page with its thumbnails, the book opened in the shared viewer, a search.
#include <gtest/gtest.h>

#include <string>

#include "tests/mirror/tree.h"
#include "tests/support/command.h"
#include "tests/support/files.h"

namespace {

TEST(MirrorInBrowser, IndexPackPageSharedViewerAndSearch) {
  test_support::ScratchDir scratch;
  const auto tree = mirror_test::makeTree(scratch / "tree");
  const auto site = scratch / "site";
  const auto made =
      test_support::runScreenbook({"mirror", tree.root.string(), "-o", site.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  test_support::CommandOptions options;
  options.limit = std::chrono::milliseconds(200000);
  const auto run =
      test_support::runProgram({SCREENBOOK_NODE, SCREENBOOK_SOURCE_DIR "/tests/web/mirror_site.mjs",
                                "--site", site.string(), "--screenbook", SCREENBOOK_BINARY},
                               options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("passed"), std::string::npos) << run.out << run.err;
}

}  // namespace
