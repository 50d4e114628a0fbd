// Made at build time from the command table, as `--help` is: the screenbook(1) manual page
// (`make_manual man`) and the bash completion (`make_manual bash`), on standard output.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"

namespace {

// Text as roff takes it: backslashes and hyphens escaped, no line starting with a control
// character.
std::string roff(std::string_view text) {
  // Works character by character, carrying only whether the next one opens a line. Text that
  // already holds roff requests or font changes must not pass through here, as their backslashes
  // would be printed.
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    // roff reads a line opening with a dot or an apostrophe as a request; the zero-width \& in
    // front makes it plain text, so ".EXE" becomes "\&.EXE".
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// A paragraph of the table (lines broken for an 80-column terminal) as one line for roff to
// fill.
std::string paragraph(std::string_view text) {
  // Line ends at the end go first, or the loop below would turn them into trailing spaces. The
  // result ends in exactly one, so that a request can follow on its own line.
  std::string joined(text);
  while (!joined.empty() && joined.back() == '\n') joined.pop_back();
  for (char& c : joined)
    if (c == '\n') c = ' ';
  return roff(joined) + "\n";
}

// Splits the comma-separated names of an option, "-o,--output" giving "-o" and "--output". The
// views point into the row's own text.
std::vector<std::string_view> namesOf(const cli::OptionRow& row) {
  std::vector<std::string_view> names;
  for (std::string_view rest = row.names; !rest.empty();) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    names.push_back(rest.substr(0, comma));
    // The last name has no comma after it, so the step is cut to what is left, which empties
    // `rest` and ends the loop.
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return names;
}

// Builds the page from top to bottom: the usage lines and the paragraphs come from the overview
// help, the commands and their options from the table. Text from either goes through roff() or
// paragraph(); the requests around it are added raw.
std::string manual() {
  std::string out =
      ".TH SCREENBOOK 1 2026 \"screenbook 1.0\" \"User Commands\"\n"
      ".SH NAME\n"
      "screenbook \\- make and show books of 80x25 colour text screens that are their own DOS "
      "programs\n"
      ".SH SYNOPSIS\n"
      ".nf\n";
  const std::string overview = cli::overviewHelp();
  // The overview's usage lines without "usage: " and its indent.
  for (std::size_t start = 0; start < overview.find("\n\n");) {
    // Seven characters are dropped from each line, the length of "usage: " and of the indent that
    // lines up under it, so every usage line must be at least that long. The last one ends at the
    // blank line, which puts `start` past it and stops the loop.
    const std::size_t end = overview.find('\n', start);
    out += roff(overview.substr(start + 7, end - start - 7)) + "\n";
    start = end + 1;
  }
  out += ".fi\n.SH DESCRIPTION\n";
  std::string about = cli::overviewHelp();
  about = about.substr(about.find("\n\n") + 2);
  // Blank lines part the paragraphs. The last one runs to the end of the text, and the step of two
  // then takes `start` beyond the size.
  for (std::size_t start = 0; start < about.size();) {
    std::size_t end = about.find("\n\n", start);
    if (end == std::string::npos) end = about.size();
    out += ".PP\n" + paragraph(std::string_view(about).substr(start, end - start));
    start = end + 2;
  }
  out += ".SH COMMANDS\n";
  for (const cli::Command& command : cli::commandTable()) {
    // The usage has to end with a line end, since .fi counts as a request only at the start of a
    // line.
    out += ".SS " + std::string(command.name) + "\n.nf\n" + roff(command.usage) + ".fi\n";
    out += ".PP\n" + paragraph(command.about);
    for (const cli::OptionRow& row : command.options) {
      std::string label;
      for (const std::string_view name : namesOf(row)) {
        if (!label.empty()) label += ", ";
        // Only the name is escaped, not the font changes around it. The value is repeated after
        // each name, as in "-o OUT, --output OUT".
        label += "\\fB" + roff(name) + "\\fR";
        if (!row.value.empty()) label += " \\fI" + roff(row.value) + "\\fR";
      }
      // .TP takes the next line as the tag and indents the text after it, so the label must stay
      // on one line.
      out += ".TP\n" + label + "\n" + paragraph(row.help);
    }
    out += ".PP\n" + paragraph(command.exitStatus);
  }
  // This text does not pass through roff(), so its hyphen is escaped by hand.
  out +=
      ".SH SEE ALSO\n"
      "The documents in the docs folder of screenbook's sources: authoring.md, pages.md, "
      "render.md, terminal.md, scripted\\-runs.md, web.md, dos.md, json.md.\n";
  return out;
}

// Words for bash: the names, quoted for a double-quoted string.
std::string words(const cli::Command& command, bool withValues) {
  std::string out;
  for (const cli::OptionRow& row : command.options) {
    // Skips the options of the other sort: with `withValues` true only those that take a value
    // remain, with false only the plain flags.
    if (!row.value.empty() != withValues) continue;
    for (const std::string_view name : namesOf(row)) {
      if (!out.empty()) out += ' ';
      out += name;
    }
  }
  return out;
}

// The script first picks an arm by the command's name, then one by the word before the cursor. An
// option awaiting its value fills COMPREPLY and returns; otherwise the arm sets `options`, and the
// lines after the outer case offer those for a word starting with a hyphen, or file names.
std::string completion() {
  std::string commands;
  for (const cli::Command& command : cli::commandTable())
    commands += std::string(commands.empty() ? "" : " ") + std::string(command.name);
  std::string out =
      "# bash completion for screenbook, made from its command table.\n"
      "_screenbook() {\n"
      "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "  local options=\"\"\n"
      "  COMPREPLY=()\n"
      "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
      "    if [[ $cur == -* ]]; then\n"
      "      COMPREPLY=($(compgen -W \"--help --version\" -- \"$cur\"))\n"
      "    else\n"
      "      COMPREPLY=($(compgen -W \"" +
      commands +
      " help\" -- \"$cur\") $(compgen -f -- \"$cur\"))\n"
      "    fi\n"
      "    return\n"
      "  fi\n"
      "  case \"${COMP_WORDS[1]}\" in\n"
      "    help)\n"
      "      COMPREPLY=($(compgen -W \"" +
      commands +
      "\" -- \"$cur\"))\n"
      "      return;;\n";
  for (const cli::Command& command : cli::commandTable()) {
    out += "    " + std::string(command.name) + ")\n";
    out += "      case \"$prev\" in\n";
    for (const cli::OptionRow& row : command.options) {
      // A flag gets no arm, so the word after it is completed like any other.
      if (row.value.empty()) continue;
      // Joined with "|" the names form one case pattern, as "-o|--output".
      std::string names;
      for (const std::string_view name : namesOf(row))
        names += std::string(names.empty() ? "" : "|") + std::string(name);
      std::string reply;
      switch (row.kind) {
        case cli::ValueKind::File:
        case cli::ValueKind::Path:
          reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
          break;
        case cli::ValueKind::Folder:
          reply = "COMPREPLY=($(compgen -d -- \"$cur\"))";
          break;
        case cli::ValueKind::Word:
          reply = "COMPREPLY=($(compgen -W \"" + std::string(row.words) + "\" -- \"$cur\"))";
          break;
        case cli::ValueKind::None:
          // The shell's no-op leaves COMPREPLY empty: a value is due, but there is nothing to
          // suggest for it.
          reply = ":";
          break;
      }
      out += "        " + names + ") " + reply + "; return;;\n";
    }
    out += "      esac\n";
    std::string all = words(command, false);
    const std::string valued = words(command, true);
    // Flags come before the options with values; --help is added to every command, even one with
    // no options.
    if (!valued.empty()) all += (all.empty() ? "" : " ") + valued;
    out += "      options=\"" + all + " --help\";;\n";
  }
  out +=
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _screenbook screenbook\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what != "man" && what != "bash") {
    std::fputs("usage: make_manual man|bash\n", stderr);
    return 2;
  }
  const std::string text = what == "man" ? manual() : completion();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
