#include "view_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace view_test {

std::vector<uint8_t> BookBytes::bytes() const {
  std::vector<uint8_t> file = program;
  file.resize(12000, 0);
  std::vector<uint8_t> table(228, 0);
  table[1] = 0x4E;
  table[2] = pageCount;
  for (std::size_t i = 0; i < entries.size() && i < 45; ++i) {
    const std::size_t at = 3 + 5 * i;
    table[at] = static_cast<uint8_t>(entries[i].firstRow & 0xFF);
    table[at + 1] = static_cast<uint8_t>(entries[i].firstRow >> 8);
    table[at + 2] = entries[i].firstColumn;
    table[at + 3] = entries[i].lastColumn;
    table[at + 4] = entries[i].row;
  }
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

std::vector<uint8_t> markedRow(int page, int row, uint8_t attribute) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "p%02dr%04d", page, row);
  std::string text = mark;
  text.resize(80, '.');
  std::vector<uint8_t> bytes;
  for (const char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(attribute);
  }
  return bytes;
}

BookBytes markedBook(const std::vector<int>& pageRows, const std::vector<Entry>& links) {
  BookBytes book;
  book.pageCount = static_cast<uint8_t>(pageRows.size());
  uint16_t first = 0;
  for (std::size_t p = 0; p < pageRows.size(); ++p) {
    Entry entry = p < links.size() ? links[p] : Entry{};
    entry.firstRow = first;
    book.entries.push_back(entry);
    for (int r = 1; r <= pageRows[p]; ++r) {
      const auto row = markedRow(static_cast<int>(p + 1), r);
      book.rows.insert(book.rows.end(), row.begin(), row.end());
    }
    first = static_cast<uint16_t>(first + pageRows[p]);
  }
  book.entries.push_back(Entry{first, 0, 0, 0});
  return book;
}

BookBytes demoShapedBook() { return markedBook({144, 66}, {{}, {0, 4, 11, 136}}); }

std::vector<uint8_t> rowBytes(const std::string& hexRow) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hexRow.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hexRow.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string rowText(const std::string& hexRow) {
  std::string text;
  const auto bytes = rowBytes(hexRow);
  for (std::size_t i = 0; i < bytes.size(); i += 2) text += static_cast<char>(bytes[i]);
  return text;
}

std::pair<int, int> markOf(const std::string& hexRow) {
  const std::string text = rowText(hexRow);
  int page = 0, row = 0;
  if (text.size() >= 8 && std::sscanf(text.c_str(), "p%2dr%4d", &page, &row) == 2) {
    return {page, row};
  }
  return {0, 0};
}

std::vector<Shown> shown(const ViewRun& run) {
  std::vector<Shown> result;
  for (const Frame& frame : run.frames) {
    const auto [page, row] = markOf(frame.screen.at(0));
    if (page != 0) result.push_back({frame.t, page, row});
  }
  return result;
}

std::vector<uint8_t> ViewRun::finalRow(int row) const {
  return rowBytes(end.at("screen").at(row).get<std::string>());
}

std::string ViewRun::finalText(int row) const {
  return rowText(end.at("screen").at(row).get<std::string>());
}

Workspace::Workspace() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "screenbook-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::filesystem::path Workspace::write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto path = directory_ / name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::filesystem::path Workspace::write(const std::string& name, const std::string& text) {
  return write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int runCommand(const std::vector<std::string>& words, std::string& output, std::string& errors) {
  Workspace scratch;
  const auto outPath = scratch.directory() / "stdout";
  const auto errPath = scratch.directory() / "stderr";
  std::vector<std::string> argv = {SCREENBOOK_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  for (auto& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  output = readFile(outPath);
  errors = readFile(errPath);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

ViewRun runView(Workspace& workspace, const std::filesystem::path& book,
                const std::string& script) {
  const auto scriptPath = workspace.write("script.txt", script);
  const auto recordPath = workspace.directory() / "record.jsonl";
  ViewRun run;
  std::string output;
  run.status = runCommand(
      {"view", "--script", scriptPath.string(), "--record", recordPath.string(), book.string()},
      output, run.stderrText);
  std::istringstream lines(readFile(recordPath));
  std::string line;
  std::vector<std::string> screen;
  while (std::getline(lines, line)) {
    Json record = Json::parse(line);
    if (record.contains("frame")) {
      Frame frame;
      frame.number = record["frame"];
      frame.t = record["t"];
      frame.same = record.value("same", false);
      frame.blink = record.value("blink", true);
      if (!frame.same) screen = record["screen"].get<std::vector<std::string>>();
      frame.screen = screen;
      run.frames.push_back(std::move(frame));
    } else {
      run.end = std::move(record);
    }
  }
  return run;
}

ViewRun runView(const BookBytes& book, const std::string& script) {
  Workspace workspace;
  const auto path = workspace.write("BOOK.EXE", book.bytes());
  return runView(workspace, path, script);
}

}  // namespace view_test
