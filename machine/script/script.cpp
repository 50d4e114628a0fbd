/*
 * Turns the text of a timed script into set-up values and a list of input events in order of time.
 * parseScript splits the text into lines and words, hands lines that begin with `at` to parseEvent
 * and the others to parseSetup, and finally checks what depends on the number of rows. Since
 * directives may come in any order, what those last checks need is gathered in Pending. The
 * helpers report a bad line by throwing BadLine, which parseScript catches and returns as a
 * ScriptError with the file name and line number.
 */
#include "machine/script/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "textmode/scan_codes.h"

namespace machine::script {

namespace {

// Holds the message alone; parseScript knows the line being read and adds it, so the helpers need
// not be told where they are.
struct BadLine {
  std::string message;
};

// A word of the script as a message shows it: bytes that are not printable ASCII as \xHH.
std::string shown(const std::string& word) {
  std::string text;
  for (const char c : word) {
    // Without this cast a byte above 7Fh could be negative, fail the test for the wrong reason and
    // print with leading FFs.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text;
}

// Keeps a word that is no number apart from a number that cannot fit, so that `number` can say "is
// not a number" for one and give the allowed range for the other.
enum class NumberKind : uint8_t { kValue, kNotANumber, kTooLarge, kNegative };

struct ParsedNumber {
  NumberKind kind = NumberKind::kNotANumber;
  uint64_t value = 0;
};

// Reads a whole word as decimal, or as hexadecimal after 0x: "0x1F" gives 31. A bare "0x" is too
// short for the prefix, is read as decimal, stops at the x and is refused, as are an empty word
// and a lone minus sign.
ParsedNumber parseNumber(const std::string& word) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  const bool negative = first != last && *first == '-';
  if (negative) ++first;
  int base = 10;
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    first += 2;
    base = 16;
  }
  if (first == last) return {};
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, base);
  // On overflow from_chars still moves past all the digits, so a long run of digits counts as too
  // large, while the same run with a letter after it is not a number.
  if (end != last || (error != std::errc() && error != std::errc::result_out_of_range)) return {};
  // The sign alone decides, so "-0" is refused as out of range too.
  if (negative) return {NumberKind::kNegative, 0};
  if (error == std::errc::result_out_of_range) return {NumberKind::kTooLarge, 0};
  return {NumberKind::kValue, value};
}

// Returns a value from `low` to `high`, both included, or throws a message that begins with
// `what`.
uint64_t number(const std::string& word, const char* what, uint64_t low, uint64_t high) {
  const ParsedNumber parsed = parseNumber(word);
  const std::string range = " is outside " + std::to_string(low) + " to " + std::to_string(high);
  switch (parsed.kind) {
    case NumberKind::kNotANumber:
      throw BadLine{std::string(what) + " '" + shown(word) + "' is not a number"};
    case NumberKind::kTooLarge:
    case NumberKind::kNegative:
      // The word can be shown as it stands: parseNumber has found nothing in it but a sign, a
      // prefix and digits.
      throw BadLine{std::string(what) + " " + word + range};
    case NumberKind::kValue:
      break;
  }
  if (parsed.value < low || parsed.value > high) {
    throw BadLine{std::string(what) + " " + word + range};
  }
  return parsed.value;
}

// An event's time: whole milliseconds, or with up to three decimals ("0.25") for what lands
// between the program's first calls. In microseconds.
uint64_t eventTime(const std::string& word) {
  const std::size_t point = word.find('.');
  // The largest time, UINT32_MAX milliseconds, still fits in 64 bits after the multiplication.
  if (point == std::string::npos) return number(word, "time", 0, UINT32_MAX) * 1000;
  const std::string fraction = word.substr(point + 1);
  if (fraction.empty() || fraction.size() > 3 ||
      !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw BadLine{"time '" + word + "' is not a number"};
  }
  // Cannot throw: the test above leaves one to three decimal digits.
  uint64_t micros = std::stoull(fraction);
  // Scales the fraction to thousandths: "5" becomes 500, "05" becomes 50 and "005" stays 5. So
  // "12.5" comes to 12 * 1000 + 500 = 12500 microseconds.
  for (std::size_t i = fraction.size(); i < 3; ++i) micros *= 10;
  // An empty whole part is not a number, so ".5" is refused and must be written "0.5".
  return number(word.substr(0, point), "time", 0, UINT32_MAX) * 1000 + micros;
}

// `count` includes the leading words: "at 5 mouse 3 4" has 5.
void expectWords(const std::vector<std::string>& words, std::size_t count, const char* usage) {
  if (words.size() != count) throw BadLine{std::string("expected '") + usage + "'"};
}

const std::map<std::string, uint8_t>& keyNames() {
  static const std::map<std::string, uint8_t> names = {
      {"esc", kScanEsc},     {"r", kScanR},       {"home", kScanHome},
      {"up", kScanUp},       {"pgup", kScanPgUp}, {"end", kScanEnd},
      {"down", kScanDown},   {"pgdn", kScanPgDn}, {"lshift", kScanLeftShift},
      {"space", kScanSpace}, {"tab", kScanTab},   {"enter", kScanEnter}};
  return names;
}

std::string keyList() {
  std::string list;
  // The map keeps its keys sorted, so the message lists the names alphabetically, from "down" to
  // "up".
  for (const auto& [name, code] : keyNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

bool buttonState(const std::string& word) {
  if (word == "down") return true;
  if (word == "up") return false;
  throw BadLine{"button state '" + shown(word) + "' is neither down nor up"};
}

// Set-up lines that an event line may refer to (rows) are checked once the whole script is
// read; so are positions against the row count.
struct Pending {
  // Script lines count from 1, so 0 in a line field means that no such line has been read.
  int mouseRowLine = 0;
  // Starts below row 0, so that a first mouse event in row 0 is recorded as well.
  int highestMouseRow = -1;
  int cursorLine = 0;
  int screenLine = 0;
  // The size of the file, which can be more than the bytes kept in the script: a file too large to
  // load is still reported with its true size.
  uint64_t screenFileBytes = 0;
};

// A screen file: a regular file of at most the text memory's bytes (checked by its size
// before anything is read), opened without blocking so that a FIFO cannot hold the command.
// Its size goes to `size`; a file larger than text memory is not read at all.
std::vector<uint8_t> readScreenFile(const std::filesystem::path& path, uint64_t& size) {
  const std::string name = "screen file '" + shown(path.string()) + "'";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw BadLine{"cannot read " + name + ": " + std::strerror(errno)};
  // Closes the descriptor on every way out of the function, the throws below included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  // Asks about the open descriptor, not the path, so the answer holds for the file that is read
  // even if the path changes meanwhile.
  if (::fstat(fd, &status) != 0) throw BadLine{"cannot read " + name + ": " + std::strerror(errno)};
  if (S_ISDIR(status.st_mode)) throw BadLine{name + " is a folder"};
  if (!S_ISREG(status.st_mode)) throw BadLine{name + " is not a regular file"};
  size = static_cast<uint64_t>(status.st_size);
  // Returns no bytes but leaves the size set; parseScript compares it with the screen once the row
  // count is known.
  if (size > kTextMemoryBytes) return {};
  // One byte more than text memory holds, so that a file that grew is noticed.
  std::vector<uint8_t> bytes(kTextMemoryBytes + 1);
  std::size_t got = 0;
  // One read may deliver less than asked for, so the loop goes on to the end of the file or a full
  // buffer, and repeats a call that a signal interrupted.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BadLine{"cannot read " + name + ": " + std::strerror(errno)};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // A file that grew after fstat gives more bytes than its first size; keeping the larger figure
  // lets the final check see the growth.
  size = std::max<uint64_t>(size, got);
  return bytes;
}

void parseEvent(const std::vector<std::string>& words, Script& script, Pending& pending,
                int lineNumber) {
  if (words.size() < 3) throw BadLine{"expected 'at MS EVENT ...'"};
  Event event;
  event.atMicros = eventTime(words[1]);
  const std::string& kind = words[2];
  if (kind == "key") {
    if (words.size() < 4) throw BadLine{"'key' needs at least one byte"};
    for (std::size_t i = 3; i < words.size(); ++i) {
      event.keyboardBytes.push_back(static_cast<uint8_t>(number(words[i], "byte", 0, 255)));
    }
  } else if (kind == "press" || kind == "release") {
    expectWords(words, 4, "at MS press|release NAME");
    const auto found = keyNames().find(words[3]);
    if (found == keyNames().end()) {
      throw BadLine{"unknown key '" + shown(words[3]) + "' (known: " + keyList() + ")"};
    }
    // A release is the press code with bit 7 set: 1Ch becomes 9Ch.
    event.keyboardBytes.push_back(kind == "press" ? found->second
                                                  : static_cast<uint8_t>(found->second | 0x80));
  } else if (kind == "mouse") {
    expectWords(words, 5, "at MS mouse COLUMN ROW");
    MouseEvent mouse;
    mouse.kind = MouseEvent::Kind::kMove;
    mouse.column = static_cast<uint16_t>(number(words[3], "column", 0, 79));
    // Row 49 is the last of the tallest screen a script can ask for; the row count actually set is
    // applied at the end of parseScript.
    mouse.row = static_cast<uint16_t>(number(words[4], "row", 0, 49));
    // Only a higher row replaces the record, so an error names the first line that used the
    // highest row.
    if (mouse.row > pending.highestMouseRow) {
      pending.highestMouseRow = mouse.row;
      pending.mouseRowLine = lineNumber;
    }
    event.mouse = mouse;
  } else if (kind == "left" || kind == "right") {
    expectWords(words, 4, "at MS left|right down|up");
    MouseEvent mouse;
    mouse.kind = kind == "left" ? MouseEvent::Kind::kLeft : MouseEvent::Kind::kRight;
    mouse.down = buttonState(words[3]);
    event.mouse = mouse;
  } else if (kind == "ctrl-c") {
    expectWords(words, 3, "at MS ctrl-c");
    // The last two bytes are the first two in reverse order with bit 7 set, so both keys are
    // released again, the inner one first.
    event.keyboardBytes = {0x1D, 0x2E, 0xAE, 0x9D};
  } else if (kind == "ctrl-break") {
    expectWords(words, 3, "at MS ctrl-break");
    event.keyboardBytes = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};
  } else {
    throw BadLine{"unknown event '" + shown(kind) + "'"};
  }
  // Reached only when the whole line is good; a throw above adds no event.
  script.events.push_back(std::move(event));
}

// Runs at most once for each directive name, because parseScript refuses a repeat. The typeahead
// branch relies on that when it appends to the list.
void parseSetup(const std::vector<std::string>& words, Script& script, Pending& pending,
                int lineNumber, const std::filesystem::path& baseDirectory) {
  const std::string& name = words[0];
  if (name == "mouse") {
    expectWords(words, 2, "mouse present|absent");
    if (words[1] == "present") {
      script.mousePresent = true;
    } else if (words[1] == "absent") {
      script.mousePresent = false;
    } else {
      throw BadLine{"expected 'mouse present' or 'mouse absent'"};
    }
  } else if (name == "memory") {
    expectWords(words, 2, "memory N");
    script.memory = static_cast<int32_t>(number(words[1], "memory", 0, INT32_MAX));
  } else if (name == "rows") {
    expectWords(words, 2, "rows 25|43|50");
    const uint64_t rows = number(words[1], "rows", 25, 50);
    // `number` has refused what lies outside 25 to 50; this refuses the values between, such as
    // 30.
    if (rows != 25 && rows != 43 && rows != 50) throw BadLine{"rows must be 25, 43 or 50"};
    script.rows = static_cast<int>(rows);
  } else if (name == "mode") {
    expectWords(words, 2, "mode N");
    script.mode = static_cast<uint8_t>(number(words[1], "mode", 0, 255));
  } else if (name == "cursor") {
    expectWords(words, 3, "cursor COLUMN ROW");
    script.cursorColumn = static_cast<int>(number(words[1], "column", 1, 80));
    script.cursorRow = static_cast<int>(number(words[2], "row", 1, 50));
    pending.cursorLine = lineNumber;
  } else if (name == "screen") {
    expectWords(words, 2, "screen FILE");
    std::filesystem::path path(words[1]);
    // A relative name is taken from `baseDirectory`, not from the directory the process runs in.
    if (path.is_relative()) path = baseDirectory / path;
    script.screen = readScreenFile(path, pending.screenFileBytes);
    pending.screenLine = lineNumber;
  } else if (name == "typeahead") {
    if (words.size() < 2) throw BadLine{"'typeahead' needs at least one key word"};
    // The test above guarantees two words, so the unsigned subtraction cannot wrap.
    if (words.size() - 1 > kBiosBufferKeys) {
      throw BadLine{"the BIOS keyboard buffer holds at most " + std::to_string(kBiosBufferKeys) +
                    " keys"};
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      script.typeahead.push_back(static_cast<uint16_t>(number(words[i], "key word", 0, 0xFFFF)));
    }
  } else if (name == "fail-read") {
    expectWords(words, 3, "fail-read N CODE");
    // Reads are counted from 1, so 0 is refused.
    script.failRead = static_cast<uint32_t>(number(words[1], "read number", 1, UINT32_MAX));
    script.failReadCode = static_cast<uint16_t>(number(words[2], "error code", 1, 255));
  } else if (name == "stop-at") {
    expectWords(words, 2, "stop-at MS");
    script.stopAtMillis = number(words[1], "time", 0, UINT32_MAX);
  } else {
    throw BadLine{"unknown directive '" + shown(name) + "'"};
  }
}

}  // namespace

std::string ScriptError::text() const { return file + ":" + std::to_string(line) + ": " + message; }

// Returns the script, or nothing with `error` filled in at the first bad line; on success `error`
// is left alone.
std::optional<Script> parseScript(const std::string& text, const std::string& fileName,
                                  const std::filesystem::path& baseDirectory, ScriptError& error) {
  Script script;
  Pending pending;
  std::set<std::string> seen;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  try {
    if (text.starts_with("\xEF\xBB\xBF")) {
      // Set by hand, because the loop that counts lines has not started.
      lineNumber = 1;
      throw BadLine{"the script starts with a byte order mark (EF BB BF); save it as plain text"};
    }
    while (std::getline(lines, line)) {
      ++lineNumber;
      // Lines may end in CR LF; the CR has to go before the check below, which would refuse it as
      // a control byte.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Runs before comments are cut off, so a control byte is refused there too. Tabs and bytes
      // from 80h up pass.
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 && byte != '\t') {
          char what[64];
          std::snprintf(what, sizeof what, "byte %02Xh at column %zu is not text", byte, i + 1);
          throw BadLine{what};
        }
      }
      // A # begins a comment wherever it stands, even inside a word, so a screen file's name
      // cannot contain one.
      if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream wordStream(line);
      std::vector<std::string> words{std::istream_iterator<std::string>(wordStream),
                                     std::istream_iterator<std::string>()};
      if (words.empty()) continue;
      // Event lines may repeat, so they branch off before the test for directives given twice.
      if (words[0] == "at") {
        parseEvent(words, script, pending, lineNumber);
        continue;
      }
      if (!seen.insert(words[0]).second) {
        throw BadLine{"'" + shown(words[0]) + "' is given twice"};
      }
      parseSetup(words, script, pending, lineNumber, baseDirectory);
    }
    // The rows directive may follow the cursor line, so this waits until all lines are read.
    // lineNumber is set back so that the error names the line that gave the position.
    if (pending.cursorLine != 0 && script.cursorRow > script.rows) {
      lineNumber = pending.cursorLine;
      throw BadLine{"cursor row " + std::to_string(script.cursorRow) + " is below the " +
                    std::to_string(script.rows) + "-row screen"};
    }
    // Mouse rows count from 0 and cursor rows from 1: on a 25-row screen mouse row 25 is already
    // outside, while cursor row 25 is the last one.
    if (pending.highestMouseRow >= script.rows) {
      lineNumber = pending.mouseRowLine;
      throw BadLine{"mouse row " + std::to_string(pending.highestMouseRow) + " is below the " +
                    std::to_string(script.rows) + "-row screen"};
    }
    // With 160 bytes to a row, 25 rows allow a file of 4000 bytes; a shorter file is accepted.
    const std::size_t screenBytes = static_cast<std::size_t>(script.rows) * kRowBytes;
    if (pending.screenFileBytes > screenBytes) {
      lineNumber = pending.screenLine;
      throw BadLine{"screen file has " + std::to_string(pending.screenFileBytes) +
                    " bytes, more than the " + std::to_string(screenBytes) + " of the screen"};
    }
  } catch (const BadLine& bad) {
    error = {fileName, lineNumber, bad.message};
    return std::nullopt;
  }
  // Event lines need not be in order of time. The sort is stable, so events with the same time
  // keep their order in the script, and a press written before its release stays before it.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const Event& a, const Event& b) { return a.atMicros < b.atMicros; });
  return script;
}

}  // namespace machine::script
