/*
 * Builds help texts as strings, leaving the printing to the caller, and finds the command nearest
 * to a mistyped word. The texts and the search read the command table's rows as they stand, so the
 * line breaks within a row shape the output. One command's help sets its option list between its
 * description and its exit statuses, and a single routine aligns the two columns of that list.
 */
#include "cli/help.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace cli {

namespace {

constexpr std::string_view kOverviewAbout =
    "A book is a DOS program that shows 80x25 colour text screens. view shows one in this\n"
    "terminal (the demo book when none is named), pack makes one from art and text, info\n"
    "tells what a book or an art file holds, render draws a page as a PNG image, unpack takes\n"
    "a book apart into files that pack makes into the same book again, html makes a web page\n"
    "that shows the book in a browser, cat writes a page as coloured text to standard output,\n"
    "mirror makes a static web site of a tree of art packs.\n"
    "\n"
    "An option's value is the next word or follows '=' (--output=FILE); \"--\" ends the\n"
    "options, so that the words after it are names even when they start with '-'.\n";

constexpr std::size_t kLabelColumns = 18;

// The text starts after 20 columns: two spaces and a label padded to 18. A label of 18 characters
// or more gets a line of its own, so label and text never touch.
void appendOption(std::string& out, std::string_view label, std::string_view text) {
  out += "  ";
  out += label;
  if (label.size() < kLabelColumns) {
    out.append(kLabelColumns - label.size(), ' ');
  } else {
    out += "\n";
    out.append(2 + kLabelColumns, ' ');
  }
  // `<=` lets an empty text still end its line; after the last piece, start is text.size() + 1 and
  // the loop stops.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) out.append(2 + kLabelColumns, ' ');
    out.append(text.substr(start, end - start)).append("\n");
    start = end + 1;
  }
}

// Edits from one word to the other: letters added, dropped, changed, or two neighbours
// swapped.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap costs one edit instead of two changes: "ifno" meets "info" at d[3][3] = d[1][1] + 1
      // = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// Runs of spaces shrink to one, and a word longer than `columns` stands unbroken on its own line.
std::string wrapLines(std::string_view text, std::size_t columns) {
  std::string out;
  std::size_t lineStart = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) {
      const std::string_view word = text.substr(start, end - start);
      if (out.size() > lineStart) {
        // The 1 is the joining space: with 9 columns, "pack" and "makes" need 4 + 1 + 5 = 10, so
        // the line breaks.
        const bool fits = out.size() - lineStart + 1 + word.size() <= columns;
        out += fits ? ' ' : '\n';
        if (!fits) lineStart = out.size();
      }
      out += word;
    }
    start = end + 1;
  }
  return out;
}

std::string overviewHelp() {
  std::string out;
  for (const Command& command : commandTable()) {
    std::string_view usage = command.usage;
    while (!usage.empty()) {
      // Without a '\n' the line ends at the last character, so end + 1 never passes the size.
      const std::size_t end = std::min(usage.find('\n'), usage.size() - 1);
      std::string_view line = usage.substr(0, end + 1);
      line.remove_prefix(std::min<std::size_t>(7, line.size()));  // "usage: " or its indent
      out += out.empty() ? "usage: " : "       ";
      out += line;
      usage.remove_prefix(end + 1);
    }
  }
  out += "       screenbook help COMMAND | COMMAND --help | --version\n\n";
  out += kOverviewAbout;
  return out;
}

std::string optionsHelp(const Command& command) {
  std::string out;
  for (const OptionRow& row : command.options) {
    std::vector<std::string_view> names;
    for (std::string_view rest = row.names; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      names.push_back(rest.substr(0, comma));
      // After the last name comma equals rest.size(), and removing more than that is undefined.
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    const auto label = [&row](std::string_view name) {
      return row.value.empty() ? std::string(name)
                               : std::string(name) + " " + std::string(row.value);
    };
    // Each row needs at least one name, since front() of an empty vector is undefined.
    appendOption(out, label(names.front()), row.help);
    for (std::size_t i = 1; i < names.size(); ++i)
      appendOption(out, label(names[i]), "the same as " + std::string(names.front()));
  }
  return out;
}

std::string commandHelp(const Command& command) {
  std::string out(command.usage);
  out.append("\n").append(command.about).append("\n");
  out += optionsHelp(command);
  out.append("\n").append(command.exitStatus);
  return out;
}

std::optional<std::string_view> nearestCommand(std::string_view word) {
  if (word.empty() || word.find_first_of("./") != std::string_view::npos) return std::nullopt;
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (const Command& row : commandTable()) {
    const std::string_view command = row.name;
    const std::size_t distance = editDistance(lower, command);
    // Both words need five letters for two edits: "rnedr" finds "render" by a swap and an added
    // letter.
    const std::size_t allowed = command.size() >= 5 && lower.size() >= 5 ? 2 : 1;
    // On a tie the command listed earlier stays.
    if (distance <= allowed && (!best || distance < bestDistance)) {
      best = command;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace cli
