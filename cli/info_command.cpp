// screenbook info: the page table, the pages and every departure from a well-formed book.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/cp437.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/commands.h"

namespace cli {

namespace {

constexpr const char* kInfoUsage = "usage: screenbook info [--json] BOOK|BOOK.txt\n";

using Json = nlohmann::ordered_json;

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string out;
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

// The first row of the page with a letter or digit on it, without the frame around it and
// with runs of blanks collapsed: what a reader sees the page start with.
std::string firstText(std::span<const uint8_t> bytes) {
  for (std::size_t at = 0; at + author::kRowBytes <= bytes.size(); at += author::kRowBytes) {
    std::u32string cells;
    bool words = false;
    for (std::size_t i = 0; i < author::kRowBytes; i += 2) {
      const uint8_t c = bytes[at + i];
      words = words || std::isalnum(c);
      const char32_t u = author::cp437ToUnicode(c);
      cells += (c == 0 || (u >= 0x2500 && u <= 0x259F)) ? U' ' : u;  // frames and shades
    }
    if (!words) continue;
    std::string out;
    for (char32_t u : cells)
      if (!(u == U' ' && (out.empty() || out.back() == ' '))) author::appendUtf8(out, u);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  return {};
}

std::size_t blinkCells(std::span<const uint8_t> bytes) {
  std::size_t n = 0;
  for (std::size_t i = 1; i < bytes.size(); i += 2) n += (bytes[i] & 0x80) ? 1 : 0;
  return n;
}

Json sauceJson(const author::Sauce& s) {
  return Json{{"title", s.title},       {"author", s.author},     {"group", s.group},
              {"date", s.date},         {"dataType", s.dataType}, {"fileType", s.fileType},
              {"width", s.width()},     {"lines", s.lines()},     {"iceColours", s.iceColours()},
              {"fontName", s.fontName}, {"comments", s.comments}};
}

struct SourceInfo {
  std::string path;
  std::string format;
  int width = 0;
  std::size_t rows = 0;
  std::optional<author::Sauce> sauce;
};

Json describe(const std::string& name, const author::Container& c,
              const std::vector<SourceInfo>& sources) {
  Json j;
  j["file"] = name;
  j["bytes"] = c.fileBytes;
  j["wellFormed"] = c.wellFormed();
  j["programImageBytes"] = c.programImageBytes;
  if (c.hasTable) {
    Json table;
    table["reserved"] = hexBytes(std::span(c.table).first(2));
    table["pageCount"] = c.pageCount;
    Json entries = Json::array();
    for (int i = 1; i <= author::kPageEntrySlots; ++i) {
      const auto& e = c.entries[i - 1];
      const int pages = c.pages();
      const char* role = i <= pages ? "page" : i == pages + 1 ? "sentinel" : "unused";
      entries.push_back(Json{{"entry", i},
                             {"bytes", hexBytes(std::span(c.table).subspan(3 + 5 * (i - 1), 5))},
                             {"role", role},
                             {"firstRow", e.firstRow},
                             {"linkFirstColumn", e.linkFirstColumn},
                             {"linkLastColumn", e.linkLastColumn},
                             {"linkRow", e.linkRow}});
    }
    table["entries"] = entries;
    j["table"] = table;
    j["rowAreaBytes"] = c.rowArea.size();
    j["wholeRows"] = c.wholeRows();
    Json pages = Json::array();
    for (int p = 1; p <= c.pages(); ++p) {
      const auto& e = c.entries[p - 1];
      const auto bytes = c.pageBytes(p);
      Json page{{"page", p}, {"firstRow", e.firstRow}, {"rows", c.pageRows(p)}};
      if (e.linkRow || e.linkFirstColumn || e.linkLastColumn)
        page["link"] = Json{{"row", e.linkRow},
                            {"firstColumn", e.linkFirstColumn},
                            {"lastColumn", e.linkLastColumn}};
      else
        page["link"] = nullptr;
      page["blinkCells"] = blinkCells(bytes);
      page["firstText"] = firstText(bytes);
      pages.push_back(page);
    }
    j["pages"] = pages;
  }
  Json departures = Json::array();
  for (const auto& d : c.departures) departures.push_back(Json{{"rule", d.rule}, {"text", d.text}});
  j["departures"] = departures;
  j["notes"] = c.notes;
  if (!sources.empty()) {
    Json list = Json::array();
    for (const auto& s : sources) {
      Json source{{"path", s.path}, {"format", s.format}, {"width", s.width}, {"rows", s.rows}};
      source["sauce"] = s.sauce ? sauceJson(*s.sauce) : Json(nullptr);
      list.push_back(source);
    }
    j["sources"] = list;
  }
  return j;
}

void printText(const Json& j) {
  std::printf("%s: %zu bytes\n", j["file"].get<std::string>().c_str(),
              j["bytes"].get<std::size_t>());
  const std::size_t image = j["programImageBytes"];
  if (image)
    std::printf("program region: MZ executable, load image %zu bytes\n", image);
  else
    std::printf("program region: no MZ executable\n");
  if (j.contains("table")) {
    const Json& t = j["table"];
    std::printf("page table at offset 12000:\n");
    std::printf("  bytes 0-1  %s  reserved\n", t["reserved"].get<std::string>().c_str());
    std::printf("  byte 2     %02X     pageCount %d\n", t["pageCount"].get<int>(),
                t["pageCount"].get<int>());
    int zeroFrom = 0;
    for (const Json& e : t["entries"]) {
      const int i = e["entry"];
      const std::string bytes = e["bytes"];
      const std::string role = e["role"];
      const bool zero = bytes == "00 00 00 00 00";
      if (role == "unused" && zero) {
        if (!zeroFrom) zeroFrom = i;
        continue;
      }
      if (zeroFrom) {
        std::printf("  entries %d-%d all zero\n", zeroFrom, i - 1);
        zeroFrom = 0;
      }
      std::string meaning = "firstRow " + std::to_string(e["firstRow"].get<int>());
      if (role == "sentinel") meaning = "end sentinel, " + meaning;
      if (role == "unused") meaning = "not read, " + meaning;
      if (role == "page") {
        if (e["linkRow"] == 0 && e["linkFirstColumn"] == 0 && e["linkLastColumn"] == 0)
          meaning += ", no link";
        else
          meaning += ", link on row " + std::to_string(e["linkRow"].get<int>()) +
                     " of page 1, columns " + std::to_string(e["linkFirstColumn"].get<int>()) +
                     " to " + std::to_string(e["linkLastColumn"].get<int>());
      }
      std::printf("  entry %-3d  %s  %s\n", i, bytes.c_str(), meaning.c_str());
    }
    if (zeroFrom) std::printf("  entries %d-45 all zero\n", zeroFrom);
    std::printf("row area: %zu bytes, %zu whole rows\n", j["rowAreaBytes"].get<std::size_t>(),
                j["wholeRows"].get<std::size_t>());
    for (const Json& p : j["pages"]) {
      const long rows = p["rows"];
      std::printf("page %d: %ld rows from row %d", p["page"].get<int>(), rows,
                  p["firstRow"].get<int>());
      if (!p["link"].is_null())
        std::printf(", link on page 1 row %d, columns %d-%d", p["link"]["row"].get<int>(),
                    p["link"]["firstColumn"].get<int>(), p["link"]["lastColumn"].get<int>());
      if (p["blinkCells"].get<std::size_t>() > 0)
        std::printf(", %zu blinking cells", p["blinkCells"].get<std::size_t>());
      const std::string text = p["firstText"];
      if (!text.empty()) std::printf(": \"%s\"", text.c_str());
      std::printf("\n");
    }
  }
  if (j.contains("sources")) {
    int n = 0;
    for (const Json& s : j["sources"]) {
      std::printf("source of page %d: %s, %s, %d columns, %zu rows\n", ++n,
                  s["path"].get<std::string>().c_str(), s["format"].get<std::string>().c_str(),
                  s["width"].get<int>(), s["rows"].get<std::size_t>());
      if (!s["sauce"].is_null()) {
        const Json& x = s["sauce"];
        std::printf("  SAUCE: title \"%s\", author \"%s\", group \"%s\", date %s, %d x %d%s\n",
                    x["title"].get<std::string>().c_str(), x["author"].get<std::string>().c_str(),
                    x["group"].get<std::string>().c_str(), x["date"].get<std::string>().c_str(),
                    x["width"].get<int>(), x["lines"].get<int>(),
                    x["iceColours"].get<bool>() ? ", iCE colours" : "");
        for (const Json& line : x["comments"])
          std::printf("  comment: %s\n", line.get<std::string>().c_str());
      }
    }
  }
  for (const Json& note : j["notes"]) std::printf("note: %s\n", note.get<std::string>().c_str());
  if (j["wellFormed"].get<bool>()) {
    std::printf("well formed\n");
  } else {
    std::printf("NOT well formed:\n");
    for (const Json& d : j["departures"])
      std::printf("  %s: %s\n", d["rule"].get<std::string>().c_str(),
                  d["text"].get<std::string>().c_str());
  }
}

}  // namespace

int infoCommand(Arguments arguments) {
  bool json = false;
  std::string path;
  for (std::string_view word : arguments) {
    if (word == "--json") {
      json = true;
    } else if (word == "-h" || word == "--help") {
      std::fputs(kInfoUsage, stdout);
      return 0;
    } else if (word.size() > 1 && word[0] == '-') {
      std::fprintf(stderr, "screenbook info: unknown option '%s'\n%s", std::string(word).c_str(),
                   kInfoUsage);
      return 2;
    } else if (!path.empty()) {
      std::fprintf(stderr, "screenbook info: one book at a time\n%s", kInfoUsage);
      return 2;
    } else {
      path = word;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "screenbook info: no book named\n%s", kInfoUsage);
    return 2;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = author::readFile(path);
  } catch (const author::FileError& error) {
    std::fprintf(stderr, "screenbook info: %s\n", error.what());
    return 2;
  }

  std::vector<SourceInfo> sources;
  std::vector<uint8_t> built;
  std::span<const uint8_t> container = bytes;
  if (author::isBookFile(bytes)) {
    // A book file: read its sources as pack would, then judge the book they make.
    try {
      const auto book = author::parseBookFile(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
      const auto packed = author::packBook(book, std::filesystem::path(path).parent_path(), {},
                                           author::viewerProgramImage());
      if (!packed.ok()) {
        for (const auto& e : packed.errors)
          std::fprintf(stderr, "screenbook info: %s\n", e.c_str());
        return 1;
      }
      for (std::size_t i = 0; i < packed.pages.size(); ++i) {
        const auto& page = packed.pages[i];
        sources.push_back({book.pages[i].path, std::string(author::formatName(page.format)),
                           page.sourceWidth, page.sourceRows, page.sauce});
      }
      built = packed.bytes;
      container = built;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "screenbook info: %s\n", error.what());
      return 1;
    }
  }
  const author::Container c = author::readContainer(container);
  const Json j = describe(path, c, sources);
  if (json)
    std::printf("%s\n", j.dump(2).c_str());
  else
    printText(j);
  return c.wellFormed() ? 0 : 1;
}

}  // namespace cli
