// What can be viewed: a book, a book file, an art file, a folder of art or an archive of art,
// each made into the bytes of a book in memory (nothing is written to disk). Every command
// (view, html, info, render, pack) asks openInput what its input is and makeBook what book it
// makes, so that they never disagree.
//
// What a path is, in this order:
//   - a folder, by what it is: every art file in it, with a generated menu;
//   - a book file, by its first line "screenbook book": the book it describes;
//   - a program, by its first bytes ("MZ", as DOS tells one): a book, never art nor an archive;
//   - art, by its name's ending (one of the page sources' formats: .ans .bin .xb .txt .asc .nfo
//     .diz .page ...): a book of that one piece (several pages and a menu when it is tall);
//   - an archive (zip, lha/lzh, rar, 7z, tar), by its content: every art file in it;
//   - art, by a SAUCE record at its end;
//   - anything else: a book, taken as it is (and refused as "neither a book nor art" when it
//     has no program and no page table that holds together).
// `SourceOptions::as` overrides the guess; a format given makes what would be a book art.
//
// Each kind is read within its own limit, the same in every command: a book kMaxBookBytes, art
// and book files kMaxArtFileBytes, archives kMaxArchiveBytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "author/collection.h"
#include "author/file_io.h"
#include "author/pack.h"

namespace author {

enum class SourceKind { Book, BookFile, Art, Folder, Archive };

// "book", "book-file", "art", "folder", "archive": the words of `--as`.
std::string_view sourceKindName(SourceKind kind);
std::optional<SourceKind> sourceKindFromName(std::string_view name);

// What the file at `path` is, by the rule above; `bytes` are its contents (unused for a folder).
SourceKind classifySource(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The most bytes an input of `kind` may have (0 for a folder, which is not read as a file).
std::uint64_t inputLimit(SourceKind kind);

struct SourceOptions {
  std::optional<SourceKind> as;  // what the path is, instead of the guess
  PackOptions pack;              // how art is packed (force, crop, bright backgrounds)
  // Every page of art (a file, a folder's or an archive's pieces) read in this format and
  // text encoding instead of telling them from each file, as `pack --format` and
  // `--encoding`. A format given makes a file that would be taken as a book art.
  Format format = Format::Automatic;
  Encoding encoding = Encoding::Automatic;
};

// What `path` is taken for under `options`: `options.as` when given; a folder; else the file's
// `bytes` by the rule above, and art wherever a format is given for what would be a book. A file
// that could not be read (no `bytes`) is a book, for the program to meet as DOS would, unless a
// format is given.
SourceKind sourceKindOf(const std::filesystem::path& path,
                        std::optional<std::span<const uint8_t>> bytes,
                        const SourceOptions& options);

// The name a book made from `path` goes by: the file's stem, or the folder's name.
std::string viewableName(const std::filesystem::path& path);

// An input as openInput found it: what it is and, for a file, its bytes.
struct Input {
  std::filesystem::path path;
  SourceKind kind = SourceKind::Book;
  std::unique_ptr<InputFile> file;  // the file, open (none for a folder)
  // The file's bytes: all of them, or for a program only its head (the program region and
  // the page table, up to kRowDataOffset), its rows left to be read from `file` as needed.
  std::vector<uint8_t> bytes;
  bool whole = false;  // `bytes` hold the whole file

  // The whole file, read now if only its head was; within the limit of the input's kind.
  std::span<const uint8_t> all();
};

// What an input is cannot be told, though it was read (an archive's signature without
// libarchive: "PATH: cannot read archives: ...").
class InputKindError : public FileError {
 public:
  using FileError::FileError;
};

// Opens `path` and tells what it is by the rule above (`options.as` when given), reading no
// more than that needs and no more than the kind's limit ("PATH: is too large (more than N
// bytes)"). Throws FileError ("PATH: reason") for what cannot be read, InputKindError for what
// cannot be told.
Input openInput(const std::filesystem::path& path, const SourceOptions& options = {});

// The name DOS knows a book by: the file's name for a book, NAME.EXE for one made from art, a
// folder, an archive or a book file; in upper case, with every character DOS does not take in
// a name as '_' ("BOOK.EXE" where nothing is left).
std::string dosNameOf(const std::filesystem::path& path, SourceKind kind);

struct ViewableBook {
  SourceKind kind = SourceKind::Book;
  std::vector<uint8_t> bytes;         // the book: the file itself, or made in memory
  std::vector<std::string> warnings;  // what packing said, and the files a pack skipped
  // The files on disk the book was made from (a folder's pieces, a book file's pages, menu and
  // program), for a command that must not write over any of them.
  std::vector<std::filesystem::path> sources;
  std::string dosName;  // dosNameOf the input
  // Why a book taken as it is cannot be shown as a well-formed one (refusalOf; empty when it
  // can, and for every book made from art).
  std::vector<std::string> refusal;
};

// The book `input` stands for. Throws as loadViewable.
ViewableBook makeBook(Input& input, const SourceOptions& options = {});

// The book `path` stands for. Throws FileError ("PATH: reason") when it cannot be read (a
// missing file, a folder or archive with no art files in it, more than a book or an art file
// can hold) and PackError, with every message, when art cannot be made into a book.
ViewableBook loadViewable(const std::filesystem::path& path, const SourceOptions& options = {});

// Why the book cannot be shown as a well-formed book, one line a reason (empty when it can):
// "NAME is neither a book nor art ..." for a file that has no program at its start and no page
// table that holds together, else
// "NAME is not a well-formed book:" and each departure of its structure. A page no link opens
// is no reason: the book shows right, nor is a SAUCE record appended to a book that is well
// formed without it (as file lists add them).
std::vector<std::string> refusalOf(std::span<const uint8_t> book, std::string_view name);
// The same of a book that openInput read only the head of, its other bytes read only where the
// judgement needs them (the page facts block, the place of a SAUCE record at its end), never
// its rows; of a book read whole, from its bytes. Throws FileError ("PATH: changed while it was
// read") when the file is not what it was when opened.
std::vector<std::string> refusalOf(Input& input, std::string_view name);

// A SAUCE record (with its comments and end-of-file byte) that a file list appended after a
// book's rows: the viewer never reads past the rows, so the book works as it did. Set only
// when the book departs from a well-formed one with the record and not without it; otherwise
// the record's bytes are the book's own (its last rows, as they happen to end).
struct AppendedSauce {
  std::size_t bookBytes = 0;  // where the book ends: the record begins
  Sauce sauce;
};
std::optional<AppendedSauce> appendedSauce(std::span<const uint8_t> book);
// The same of a book that openInput read only the head of, its facts block and its end read
// where needed, never its rows (FileError when the file changed while read).
std::optional<AppendedSauce> appendedSauce(Input& input);
// The same of the book in `file`, whose first bytes (up to kRowDataOffset, or all of a shorter
// file) are `head`.
std::optional<AppendedSauce> appendedSauce(const InputFile& file, std::span<const uint8_t> head);

}  // namespace author
