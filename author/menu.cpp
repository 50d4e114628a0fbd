#include "author/menu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "author/art.h"

namespace author {

namespace {

// The demo book's styles (pages/menu.page).
constexpr uint8_t kFrame = 0x1B;   // light cyan on blue
constexpr uint8_t kTitle = 0x1E;   // yellow on blue
constexpr uint8_t kText = 0x17;    // light gray on blue
constexpr uint8_t kBright = 0x1F;  // white on blue
constexpr uint8_t kSoft = 0x13;    // cyan on blue
constexpr uint8_t kLabel = 0x4E;   // yellow on red
constexpr uint8_t kShade = 0x16;   // brown on blue

// Code page 437 box drawing.
constexpr uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB, kDoubleBottomLeft = 0xC8,
                  kDoubleBottomRight = 0xBC, kDoubleHorizontal = 0xCD, kDoubleVertical = 0xBA,
                  kTabLeft = 0xB5, kTabRight = 0xC6, kUpperHalf = 0xDF;

// Columns of an entry's line (1-based): the label, the title beside it, the byline, the size.
constexpr std::size_t kLabelColumn = 4, kLabelWidth = 4;
constexpr std::size_t kTitleColumn = 9, kTitleWidth = 34;
constexpr std::size_t kBylineColumn = 44, kBylineWidth = 24;
constexpr std::size_t kSizeLastColumn = 77, kSizeWidth = 9;

// Rows of the menu above its first entry line, not counting the about text and the blank row
// below it: the name's box (6), a blank row, the list's top, a blank row, the hint, a blank row.
constexpr std::size_t kRowsAboveEntries = 11;

// A text in code page 437, as the plain-text importer reads it (UTF-8, else CP437 bytes);
// control characters become spaces.
std::vector<uint8_t> cp437(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    bytes.push_back(b < 0x20 || b == 0x7F ? ' ' : b);
  }
  if (bytes.empty()) return {};
  const Art art = importText(bytes);
  std::vector<uint8_t> out;
  for (std::size_t c = 0; c < static_cast<std::size_t>(art.width); ++c)
    out.push_back(art.cells[2 * c]);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class Canvas {
 public:
  std::vector<uint8_t> rows;

  std::size_t addRow(uint8_t attribute) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      rows.push_back(' ');
      rows.push_back(attribute);
    }
    return rows.size() / kRowBytes;  // 1-based number of the row just added
  }
  void put(std::size_t row, std::size_t column, uint8_t character, uint8_t attribute) {
    if (column < 1 || column > kColumns) return;
    uint8_t* cell = rows.data() + (row - 1) * kRowBytes + (column - 1) * 2;
    cell[0] = character;
    cell[1] = attribute;
  }
  // Writes at most `width` characters from `column`; returns the column after the last.
  std::size_t text(std::size_t row, std::size_t column, std::span<const uint8_t> characters,
                   uint8_t attribute, std::size_t width = kColumns) {
    const std::size_t n = std::min(characters.size(), width);
    for (std::size_t i = 0; i < n; ++i) put(row, column + i, characters[i], attribute);
    return column + n;
  }
  std::size_t text(std::size_t row, std::size_t column, std::string_view characters,
                   uint8_t attribute, std::size_t width = kColumns) {
    const std::vector<uint8_t> bytes(characters.begin(), characters.end());
    return text(row, column, bytes, attribute, width);
  }
  // A frame line: left corner, horizontal run, right corner.
  std::size_t edge(uint8_t left, uint8_t right) {
    const std::size_t row = addRow(kText);
    put(row, 1, left, kFrame);
    for (std::size_t c = 2; c < kColumns; ++c) put(row, c, kDoubleHorizontal, kFrame);
    put(row, kColumns, right, kFrame);
    return row;
  }
  std::size_t inside() {
    const std::size_t row = addRow(kText);
    put(row, 1, kDoubleVertical, kFrame);
    put(row, kColumns, kDoubleVertical, kFrame);
    return row;
  }
  // A top edge with a tab holding `name`: ╔══╡ name ╞═══...╗
  void tabbedTop(std::span<const uint8_t> name) {
    const std::size_t row = edge(kDoubleTopLeft, kDoubleTopRight);
    put(row, 4, kTabLeft, kFrame);
    const std::size_t end = text(row, 5, std::vector<uint8_t>{' '}, kTitle);
    const std::size_t after = text(row, end, name, kTitle, kColumns - 10);
    put(row, after, ' ', kTitle);
    put(row, after + 1, kTabRight, kFrame);
  }
};

// The about rows centred: the widest non-blank extent moved to the middle of the screen.
std::vector<uint8_t> centred(std::span<const uint8_t> rows) {
  std::size_t first = kColumns, last = 0;
  for (std::size_t r = 0; r < rows.size() / kRowBytes; ++r)
    for (std::size_t c = 0; c < kColumns; ++c) {
      const uint8_t character = rows[r * kRowBytes + 2 * c];
      const uint8_t attribute = rows[r * kRowBytes + 2 * c + 1];
      if ((character != ' ' && character != 0) || (attribute & 0x70) != 0) {
        first = std::min(first, c);
        last = std::max(last, c);
      }
    }
  std::vector<uint8_t> out(rows.begin(), rows.end());
  if (first > last) return out;
  const std::size_t width = last - first + 1;
  const std::size_t target = (kColumns - width) / 2;
  if (target == first) return out;
  for (std::size_t r = 0; r < out.size() / kRowBytes; ++r) {
    uint8_t* row = out.data() + r * kRowBytes;
    std::vector<uint8_t> cells(row + 2 * first, row + 2 * (last + 1));
    for (std::size_t c = 0; c < kColumns; ++c) {
      row[2 * c] = ' ';
      row[2 * c + 1] = 0x07;
    }
    std::copy(cells.begin(), cells.end(), row + 2 * target);
  }
  return out;
}

// " 07 ": an entry's label.
std::string label(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, " %02zu ", n);
  return text;
}

// The lines naming the other volumes ("the other volumes: OUT.EXE, OUT-3.EXE, ..."), at most
// kVolumeLines of them, each within the name's box.
constexpr std::size_t kVolumeLines = 4, kVolumeLineWidth = kColumns - 6;

std::vector<std::string> volumeLines(const MenuVolume& volume) {
  std::vector<std::string> lines;
  if (volume.count <= 1) return lines;
  std::string line = volume.count == 2 ? "the other volume:" : "the other volumes:";
  std::size_t said = 0, others = 0;
  for (std::size_t k = 1; k <= volume.names.size(); ++k)
    if (k != volume.number) ++others;
  for (std::size_t k = 1; k <= volume.names.size(); ++k) {
    if (k == volume.number) continue;
    std::string name = std::filesystem::path(volume.names[k - 1]).filename().string();
    name += said + 1 < others ? "," : "";
    if (line.size() + 1 + name.size() > kVolumeLineWidth) {
      if (lines.size() + 1 == kVolumeLines) {
        // No room for the rest: how many more there are.
        const std::string more = "and " + std::to_string(others - said) + " more";
        while (line.size() + 1 + more.size() > kVolumeLineWidth) {
          const auto cut = line.rfind(' ');
          if (cut == std::string::npos) break;
          line.resize(cut);
          --said;
        }
        lines.push_back(line + " and " + std::to_string(others - said) + " more");
        return lines;
      }
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + name;
    ++said;
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

GeneratedMenu generateMenu(std::string_view bookTitle, std::span<const uint8_t> about,
                           std::string_view aboutName, std::span<const MenuEntry> entries,
                           const MenuVolume& volume) {
  GeneratedMenu menu;
  Canvas canvas;
  const std::vector<std::string> volumes = volumeLines(volume);

  // The about text first, as many of its rows as leave every link on rows 1-255.
  std::size_t headings = 0;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].group.empty() && (i == 0 || entries[i].group != entries[i - 1].group))
      ++headings;
  const std::size_t used = kRowsAboveEntries + volumes.size() + headings + entries.size() + 1;
  const std::size_t room = used < static_cast<std::size_t>(kMaxLinkRow) ? kMaxLinkRow - used : 0;
  std::size_t aboutRows = about.size() / kRowBytes;
  if (aboutRows > room) {
    menu.warnings.push_back(std::string(aboutName) + ": " + std::to_string(aboutRows) +
                            " rows, the menu shows the first " + std::to_string(room) +
                            " so that every link stays on rows 1-255");
    aboutRows = room;
  }
  if (aboutRows > 0) {
    const auto shown = centred(about.first(aboutRows * kRowBytes));
    canvas.rows = shown;
    canvas.addRow(0x07);
  }

  // The book's name in a box of its own.
  canvas.edge(kDoubleTopLeft, kDoubleTopRight);
  canvas.inside();
  {
    const auto name = cp437(bookTitle.empty() ? "screenbook" : bookTitle);
    const std::size_t row = canvas.inside();
    const std::size_t width = std::min<std::size_t>(name.size(), kColumns - 4);
    canvas.text(row, 1 + (kColumns - width) / 2, name, kTitle, width);
  }
  {
    std::string count = std::to_string(entries.size()) + " pages";
    if (volume.count > 1)
      count += ", volume " + std::to_string(volume.number) + " of " + std::to_string(volume.count);
    const std::size_t row = canvas.inside();
    canvas.text(row, 1 + (kColumns - count.size()) / 2, count, kSoft);
  }
  for (const std::string& line : volumes) {
    const std::size_t row = canvas.inside();
    canvas.text(row, 1 + (kColumns - line.size()) / 2, cp437(line), kText, kColumns - 4);
  }
  canvas.inside();
  canvas.edge(kDoubleBottomLeft, kDoubleBottomRight);
  canvas.addRow(kText);

  // The list: one line a page.
  canvas.tabbedTop(cp437("Pages in this book"));
  canvas.inside();
  canvas.text(canvas.inside(), 3, "Click a label, or Tab to it and press Enter, to open its page.",
              kText);
  canvas.inside();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    if (!entry.group.empty() && (i == 0 || entry.group != entries[i - 1].group))
      canvas.text(canvas.inside(), kLabelColumn, cp437(entry.group), kTitle, kColumns - 6);
    const std::size_t row = canvas.inside();
    canvas.text(row, kLabelColumn, label(i + 1), kLabel, kLabelWidth);
    const auto part = cp437(entry.part);
    const std::size_t partWidth = part.empty() ? 0 : std::min(part.size() + 1, kTitleWidth);
    const std::size_t end =
        canvas.text(row, kTitleColumn, cp437(entry.title), kBright, kTitleWidth - partWidth);
    if (!part.empty()) canvas.text(row, end + 1, part, kBright, partWidth - 1);
    canvas.text(row, kBylineColumn, cp437(entry.byline), kSoft, kBylineWidth);
    const std::string size = std::to_string(entry.rows) + (entry.rows == 1 ? " row" : " rows");
    canvas.text(row, kSizeLastColumn + 1 - std::min(size.size(), kSizeWidth), size, kText,
                kSizeWidth);
    menu.links.push_back(Link{static_cast<uint8_t>(row), static_cast<uint8_t>(kLabelColumn),
                              static_cast<uint8_t>(kTitleColumn + kTitleWidth - 1)});
  }
  canvas.inside();
  canvas.text(canvas.inside(), 3,
              "Esc or the right button brings you back here, to where you were.", kSoft);
  canvas.edge(kDoubleBottomLeft, kDoubleBottomRight);
  canvas.addRow(kText);
  canvas.text(canvas.addRow(kText), 9,
              "Esc or the right mouse button here on the menu leaves the book.", kBright);
  canvas.addRow(kText);
  const std::size_t last = canvas.addRow(kText);
  for (std::size_t c = 1; c <= kColumns; ++c) canvas.put(last, c, kUpperHalf, kShade);
  menu.page.rows = std::move(canvas.rows);
  return menu;
}

}  // namespace author
