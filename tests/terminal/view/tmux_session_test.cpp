// A user's shell session in tmux: `screenbook view` takes the window, Esc gives it back, and
// the shell goes on under the banner with the viewer's exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), got);
  return output;
}

class Tmux {
 public:
  Tmux() : tmux_("tmux -L screenbook-test-" + std::to_string(getpid()) + " -f /dev/null ") {
    // An interactive shell, so that it does job control (Ctrl-Z, bg, fg).
    run(tmux_ +
        "new-session -d -x 80 -y 25 -s user \"env -i PATH=/usr/bin:/bin TERM=xterm-256color "
        "HOME=/tmp PS1='$ ' bash --norc --noprofile -i\" 2>&1");
  }
  ~Tmux() { run(tmux_ + "kill-server 2>&1"); }
  void keys(const std::string& keys) { run(tmux_ + "send-keys -t user " + keys + " 2>&1"); }
  std::string screen() { return run(tmux_ + "capture-pane -p -t user 2>&1"); }
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux_;
};

TEST(TmuxSession, EndsWithTheBannerAndAWorkingShell) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view' Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "the demo book's first window:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$? shell=$((6*7))' Enter");
  ASSERT_TRUE(tmux.waitFor("status=154 shell=42")) << tmux.screen();
  const std::string screen = tmux.screen();
  const std::size_t banner = screen.find(
      "screenbook 1.0 - self-displaying text screens\n"
      "this compiler/viewer was coded by tamsel ( "
      "tamsel@example.org )\n$ echo status");
  EXPECT_NE(banner, std::string::npos) << "banner, then the prompt:\n" << screen;
  EXPECT_EQ(screen.find("To read on"), std::string::npos) << "nothing of the viewer is left:\n"
                                                          << screen;
}

TEST(TmuxSession, SuspendedAndStartedInTheBackground) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  // Started with &, it waits stopped instead of drawing over the shell.
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view &' Enter");
  tmux.keys("'echo re\"\"ady' Enter");
  ASSERT_TRUE(tmux.waitFor("\nready")) << tmux.screen();
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.keys("fg Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "in the foreground:\n" << tmux.screen();
  // Ctrl-Z gives the shell back; fg draws the view anew.
  tmux.keys("C-z");
  ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.screen();
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.keys("fg Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "resumed:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$?' Enter");
  EXPECT_TRUE(tmux.waitFor("status=154")) << tmux.screen();
}

}  // namespace
