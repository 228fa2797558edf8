// What the model, loader and saver share beyond the public interface.
#ifndef REFLOOM_BIB_INTERNAL_H
#define REFLOOM_BIB_INTERNAL_H

#include <stddef.h>

#include <string>
#include <utility>
#include <vector>

#include "refloom_bib.h"

// Reports a failed allocation on standard error and returns null.
void *bib_alloc(size_t size);
char *bib_strdup(const char *text);
char *bib_strndup(const char *text, size_t len);
Record_Struct *bib_new_record(int32_t count);
// Names added after a mark can be taken back when the file that added
// them is refused; nothing else refers to them then.
void bib_tables_rollback(int32_t type_cnt, int32_t field_cnt);

// Builders of the loader, one per kind of parsed entry (btparse's AST).
struct _ast;
int Add_Entry(BibFile_Struct *file, struct _ast *entry);
int Add_String(BibFile_Struct *file, struct _ast *definition);
int Add_Preamble(BibFile_Struct *file, struct _ast *preamble);
int Add_Comment(BibFile_Struct *file, struct _ast *comment);

// Text outside every entry, with the @COMMENT entries, macros and regular
// entries before it.
struct Bib_Outside {
  std::string text;
  int32_t comments, macros, entries;
};

// A file's text as the parser is given it, and what a scan of the original
// found that the parser does not keep.
struct Bib_Source {
  const std::string *original;
  std::string text;
  // Where `text` holds bytes the file does not: a ',' after the key of an
  // entry without fields, the closing delimiter of an entry cut short.
  std::vector<size_t> added_at;
  // Entries another entry's line cut short: the line each starts on and
  // the line of the '@' that ends it.
  std::vector<std::pair<int, int>> unclosed;
  std::vector<std::pair<size_t, std::string>> keys;  // where `text` holds a key altered, the key
  std::vector<Bib_Outside> outside;
  std::vector<int> entry_comments;  // lines of '%' comments inside entries
  // Keys of regular entries as written: where `text` holds them, the key.
  std::vector<std::pair<size_t, std::string>> written_keys;
  std::vector<int> brace_keys;  // lines of keys that begin with or hold '{'
  // Lines of entries whose fields past BIB_PARSER_FIELDS were blanked.
  std::vector<int> cut_entries;
  // What the parser is never given: NUL bytes and CR (read as blanks), '%'
  // (btparse formats token texts into its messages as printf formats) and
  // an '@' that starts no entry (btparse ends the process on some of
  // them). '%' and such '@' become control bytes that the file does not
  // hold, and come back in the texts taken from the parser.
  size_t nul_count = 0;
  int nul_line = 0;
  char percent = 0x1a, at_sign = 0x1b;
  size_t marks = 0;          // '%' and '@' replaced
  bool marks_clash = false;  // the file holds every candidate: they can't be told apart
  int clash_line = 0;
};
// btparse ends the process once one entry (or @STRING) holds 98 fields,
// 97 when the last is a concatenation; an entry loads only its first 96.
// Its other fixed sizes were probed and hold no such end: 20,000 errors,
// values of 20,000 parts, 80,000 nested braces, tokens of 15 MB.
enum { BIB_PARSER_FIELDS = 96 };
// A text of the parser's with the file's '%' and '@' back.
std::string bib_restore(const Bib_Source &source, const char *text, size_t len);
// Outside text goes back where it stood among the macros and entries, all
// written in a row: slot s stands before the s-th of them. @COMMENT entries
// and text from the top of the file take slot 0, before everything.
int32_t bib_outside_slot(const Comment_Struct *c, int32_t macros, int32_t entries);
void bib_scan_source(const std::string &original, Bib_Source *source);
// The original offset of an offset in the parser's text.
size_t bib_source_offset(const Bib_Source &source, size_t parsed);
// The key as written for a key the parser read at `offset`.
const char *bib_source_key(const Bib_Source &source, const char *key, int offset);
// The key of the regular entry whose key the parser read at `offset`, as the
// file holds it; null when the scan found none there.
const std::string *bib_written_key(const Bib_Source &source, int offset);
// The original bytes of a simple value the parser gave as `text` (white
// space made blanks), found from its offset; `text` itself when they are
// not there. The result is `len` bytes long, without a terminator.
const char *bib_source_value(const Bib_Source &source, const char *text, int offset, size_t *len);

#endif
