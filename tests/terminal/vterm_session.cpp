/*
 * Runs a program on one side of a pseudo-terminal while libvterm acts as the terminal on the
 * other. The program's output is read by pump() or waitExit() and passes through feed(), which
 * records it in output_, answers some queries itself and hands the bytes to libvterm; libvterm's
 * own answers return to the program through onOutput(). Nothing reads in the background, so the
 * screen, the recorded output and the mode flags move on only while a pumping call runs. status_
 * stays at -1 until waitpid has collected the child, and the destructor and the waiting loops go
 * by it.
 */
#include "tests/terminal/vterm_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "author/cp437.h"

namespace terminal_test {

namespace {

// Monotonic time keeps the deadlines right when the wall clock is set. Nanoseconds are cut, not
// rounded: 2 s and 345678901 ns give 2345.
long long nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::string utf8(char32_t c) {
  std::string out;
  author::appendUtf8(out, c);
  return out;
}

VtermSession::VtermSession(const SessionOptions& options) : options_(options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // The modes a login shell's terminal has.
  termios modes{};
  cfmakeraw(&modes);
  modes.c_iflag = ICRNL | IXON | IUTF8;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  modes.c_cflag = CS8 | CREAD;
  cfsetispeed(&modes, B38400);
  cfsetospeed(&modes, B38400);
  // With ISIG on, bytes 3 (Ctrl-C) and 26 (Ctrl-Z) typed into the terminal raise SIGINT and
  // SIGTSTP.
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VSUSP] = 26;
  modes.c_cc[VMIN] = 1;
  startModes_ = modes;
  // The size goes in with the fork, so the program finds the right dimensions from its first
  // query. The environment changes below happen in the child and leave the test process alone.
  pid_ = forkpty(&master_, nullptr, &modes, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    setenv("TERM", options.term.c_str(), 1);
    if (options.colorterm.empty()) {
      unsetenv("COLORTERM");
    } else {
      setenv("COLORTERM", options.colorterm.c_str(), 1);
    }
    // The pointers borrow the strings in options.arguments, which live until execv replaces the
    // process. execv does not search PATH, so the first argument has to be a path.
    std::vector<char*> argv;
    for (const std::string& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process; waitExit() then reports exit code 127.
    _exit(127);
  }
  vt_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermSession::onOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm keeps the pointer, not a copy, so the table must outlive every session. The lambda
  // bridges VTermValue* to the void* that lets the header do without vterm.h.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return VtermSession::onTermProp(prop, value, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermSession::~VtermSession() {
  // A collected pid may already belong to another process, so it is signalled only while status_
  // is negative. SIGKILL cannot be caught, which lets the blocking waitpid finish.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

int VtermSession::onTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<VtermSession*>(user);
  const auto* v = static_cast<VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      self->altScreen_ = v->boolean != 0;
      break;
    case VTERM_PROP_CURSORVISIBLE:
      self->cursorVisible_ = v->boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      self->mouseMode_ = v->number;
      break;
    default:
      break;
  }
  // Nonzero accepts the change; on 0 libvterm would not store the new property value.
  return 1;
}

void VtermSession::onOutput(const char* bytes, std::size_t count, void* user) {
  auto* self = static_cast<VtermSession*>(user);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = write(self->master_, bytes + done, count - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void VtermSession::feed(const char* bytes, std::size_t count) {
  const std::string chunk(bytes, count);
  output_ += chunk;
  // Answer as a terminal with the kitty keyboard protocol and synchronized output would,
  // before libvterm answers the DA1 that follows the queries.
  if (options_.kitty && chunk.find("\x1b[?u") != std::string::npos) type("\x1b[?0u");
  if (options_.synchronizedOutput && chunk.find("\x1b[?2026$p") != std::string::npos) {
    type("\x1b[?2026;2$y");
  }
  // libvterm takes a UTF-8 sequence cut across two writes for two broken characters: what
  // ends in the middle of one waits for the rest.
  utf8Pending_ += chunk;
  // Looks back for the last lead byte and compares the length it announces with the bytes present.
  // If the data ends in E2 82, back 1 is a continuation byte, back 2 finds E2 with length 3, so
  // both bytes wait. Three steps are enough, since a four-byte sequence with its lead four back is
  // whole.
  std::size_t complete = utf8Pending_.size();
  for (std::size_t back = 1; back <= 3 && back <= utf8Pending_.size(); ++back) {
    const auto byte = static_cast<uint8_t>(utf8Pending_[utf8Pending_.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) complete = utf8Pending_.size() - back;
    break;
  }
  vterm_input_write(vt_, utf8Pending_.data(), complete);
  utf8Pending_.erase(0, complete);
}

void VtermSession::pump(int milliseconds) {
  const long long end = nowMs() + milliseconds;
  for (;;) {
    const long long left = end - nowMs();
    if (left <= 0) return;
    pollfd in{master_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // stop.
    if (poll(&in, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[8192];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      // The program has gone (EIO on the master once the last slave is closed).
      if (status_ < 0) {
        int status = 0;
        // The terminal can close shortly before the child can be collected, so this does not
        // block; the short sleep below keeps the retries from spinning.
        if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      }
      if (status_ >= 0) return;
      usleep(1000);
      continue;
    }
    feed(buffer, static_cast<std::size_t>(got));
  }
}

// The condition is tested before any pumping and again after the last slice, so even a limit of 0
// ms tests it once.
bool VtermSession::waitFor(const std::function<bool()>& done, int milliseconds) {
  const long long end = nowMs() + milliseconds;
  while (!done()) {
    if (nowMs() >= end) return false;
    pump(10);
  }
  return true;
}

// Quiet is judged by the growth of output_. A program that never stops writing is left after
// limitMs, and the caller is not told which of the two ended the wait.
void VtermSession::settle(int quietMs, int limitMs) {
  const long long end = nowMs() + limitMs;
  std::size_t seen = output_.size();
  long long quietSince = nowMs();
  while (nowMs() < end) {
    pump(10);
    if (output_.size() != seen) {
      seen = output_.size();
      quietSince = nowMs();
    } else if (nowMs() - quietSince >= quietMs) {
      return;
    }
  }
}

void VtermSession::type(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void VtermSession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // libvterm gets the new size first, because the ioctl sends SIGWINCH and the program's redraw
  // must land on a grid of the new size.
  vterm_set_size(vt_, rows, columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void VtermSession::signal(int number) { kill(pid_, number); }

int VtermSession::waitExit(int milliseconds) {
  const long long end = nowMs() + milliseconds;
  while (status_ < 0 && nowMs() < end) {
    pump(20);
    int status = 0;
    // Collects a program that ended without pump() seeing the terminal close. The status_ test
    // comes first because pump() may have collected it already. The result is the raw wait status:
    // exit code 3 comes back as 768.
    if (status_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  // Whatever is still in the pseudo-terminal.
  if (status_ >= 0) {
    for (;;) {
      pollfd in{master_, POLLIN, 0};
      // Output can outlast its writer, so reading goes on until 50 ms pass in silence or the read
      // fails.
      if (poll(&in, 1, 50) <= 0) break;
      char buffer[8192];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      feed(buffer, static_cast<std::size_t>(got));
    }
  }
  return status_;
}

Cell VtermSession::cell(int row, int column) const {
  VTermScreenCell raw{};
  VTermPos position{row, column};
  vterm_screen_get_cell(screen_, position, &raw);
  Cell cell;
  // libvterm marks an empty cell with 0, shown here as a space. Combining marks in the later chars
  // are not carried over.
  cell.character = raw.chars[0] == 0 ? U' ' : raw.chars[0];
  if (VTERM_COLOR_IS_INDEXED(&raw.fg)) cell.foregroundIndex = raw.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&raw.bg)) cell.backgroundIndex = raw.bg.indexed.idx;
  // Conversion overwrites a colour with its RGB form, so it works on copies after the palette
  // indexes have been taken.
  VTermColor fg = raw.fg;
  VTermColor bg = raw.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  cell.foreground = {fg.rgb.red, fg.rgb.green, fg.rgb.blue};
  cell.background = {bg.rgb.red, bg.rgb.green, bg.rgb.blue};
  cell.blink = raw.attrs.blink != 0;
  cell.bold = raw.attrs.bold != 0;
  cell.reverse = raw.attrs.reverse != 0;
  return cell;
}

std::string VtermSession::rowText(int row) const {
  std::string text;
  int columns = 0;
  int rows = 0;
  vterm_get_size(vt_, &rows, &columns);
  for (int column = 0; column < columns; ++column) text += utf8(cell(row, column).character);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the whole
  // text.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtermSession::takeNewOutput() {
  std::string fresh = output_.substr(taken_);
  taken_ = output_.size();
  return fresh;
}

termios VtermSession::terminalModes() const {
  termios modes{};
  // On Linux the master reports the modes of the program's side, so changes the program made show
  // up here.
  tcgetattr(master_, &modes);
  return modes;
}

}  // namespace terminal_test
