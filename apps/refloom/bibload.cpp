// Loading a .bib file into the model with btparse.
#include <btparse.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bib_internal.h"
#include "platform.h"
#include "refloom_log.h"

BibFile_Struct *Cur_Bib;
int Bib_TraceOutput = 1;

static const btshort string_opts = 0;
// The text of the file being read, for what the parser does not keep.
static const Bib_Source *Cur_Source;
// Set when one of the fixed tables overflows while the current file loads.
static bool Load_Refused;
// Set while the parser is asked once more at the end of a file: what it
// reports then is about that call, not about the file.
static bool Draining;

void Initialize_BibLoader(void) {
  static bool ready;
  if (ready) return;
  bt_initialize();
  Init_Types();
  ready = true;
}

// btparse reports every problem through this exported function; defining it
// here routes the reports into the file being read.
extern "C" void print_error(bt_error *err) {
  if (Draining) return;
  static const char *const labels[] = {"INFO", "WARNING", "WARNING", "WARNING", "ERROR",
                                       "SYNTAX ERROR", "FATAL ERROR", "INTERNAL ERROR"};
  int cls = (int)err->errclass;
  const char *label = cls >= 0 && cls < 8 ? labels[cls] : "INTERNAL ERROR";
  // The parser's texts hold the stand-in for '%'; the report shows the file's.
  std::string text = err->message ? err->message : "";
  if (Cur_Source) text = bib_restore(*Cur_Source, text.data(), text.size());
  Bib_Error(label, cls, err->filename, err->line, err->item_desc, err->item, text.c_str());
}

static void keep_message(const char *prefix, const char *text) {
  if (!Cur_Bib) return;
  if (!Cur_Bib->Messages) {
    Cur_Bib->Messages = static_cast<char *>(bib_alloc(BIB_TEXT_SIZE));
    if (!Cur_Bib->Messages) return;
    Cur_Bib->Messages[0] = 0;
  }
  size_t used = strlen(Cur_Bib->Messages);
  if (used + strlen(prefix) + strlen(text) < BIB_TEXT_SIZE - 4) {
    char *end = Cur_Bib->Messages + used;
    end = stpcpy(end, prefix);
    end = stpcpy(end, text);
    stpcpy(end, "\r\n");
  } else {
    message("WARNIG: ", "Too many errors/warnings, forget last messages.");
  }
}

void Bib_Error(const char *class_name, int errclass, const char *filename, int line,
               const char *item_desc, int item, const char *text) {
  if (!text) text = "";
  if (Cur_Bib) {
    if (errclass >= BTERR_CONTENT && errclass <= BTERR_USAGEWARN)
      Cur_Bib->WarningCnt++;
    else if (errclass >= BTERR_LEXERR)
      Cur_Bib->ErrorCnt++;
  }
  char prefix[96];
  snprintf(prefix, sizeof prefix, "%s: line %d: ", class_name ? class_name : "", line);
  message(prefix, text);
  keep_message(prefix, text);
}

// A problem of our own that makes the loaded model incomplete: it counts as
// an error, so the file is not saved over from a partial reading.
static void load_error(int line, const char *text) {
  message("ERROR: ", text);
  Bib_Error("ERROR", BTERR_LEXERR, Cur_Bib ? Cur_Bib->Path : "", line, nullptr, 0, text);
}

static bool note_index(int32_t index) {
  if (index < 0) Load_Refused = true;
  return index >= 0;
}

// btparse gives the names a @STRING defines in lower case: the name as the
// file writes it ("ACM"), found near where the parser read it, a whole word.
static bool name_byte(char c) {
  return (unsigned char)c >= 0x80 || isalnum((unsigned char)c) ||
         (c && strchr("!$&*+-./:;<>?@[]^_`|~'", c));
}
static std::string written_name(const char *name, int offset) {
  if (!Cur_Source || offset < 0 || !*name) return name;
  const std::string &t = Cur_Source->text;
  size_t len = strlen(name), from = offset > 3 ? (size_t)offset - 3 : 0;
  for (size_t at = from; at <= (size_t)offset + 3 && at + len <= t.size(); at++)
    if (!strncasecmp(t.data() + at, name, len) && (at == 0 || !name_byte(t[at - 1])) &&
        (at + len == t.size() || !name_byte(t[at + len])))
      return bib_restore(*Cur_Source, t.data() + at, len);
  return name;
}

// One field's simple values joined in the internal form. The parser makes
// line ends blanks; the value keeps them as written.
static char *build_value(AST *field) {
  struct Part {
    std::string text;
    bool macro;
  };
  std::vector<Part> parts;
  size_t len = 0;
  bt_nodetype type;
  char *text;
  for (AST *v = bt_next_value(field, nullptr, &type, &text); v;
       v = bt_next_value(field, v, &type, &text)) {
    if (!text) continue;
    Part part{text, type == BTAST_MACRO};
    if (type == BTAST_STRING && Cur_Source) {
      size_t n;
      const char *own = bib_source_value(*Cur_Source, text, v->offset, &n);
      part.text = own == text ? bib_restore(*Cur_Source, text, n) : std::string(own, n);
    }
    len += part.text.size() + (part.macro ? 2 : 0);
    parts.push_back(std::move(part));
  }
  char *value = static_cast<char *>(bib_alloc(len + 1));
  if (!value) return nullptr;
  char *p = value;
  for (const Part &part : parts) {
    if (part.macro) *p++ = BIB_MACRO_OPEN;
    memcpy(p, part.text.data(), part.text.size());
    p += part.text.size();
    if (part.macro) *p++ = BIB_MACRO_CLOSE;
  }
  *p = 0;
  return value;
}

static void crossref_first(Record_Struct *r, int32_t crossref) {
  for (int32_t p = r->Count - 1; p > 0; p--) {
    if (r->Fields[p].Field != crossref) continue;
    Record_Field moved = r->Fields[p];
    memmove(&r->Fields[1], &r->Fields[0], (size_t)p * sizeof(Record_Field));
    r->Fields[0] = moved;
    return;
  }
}

// The trace of a loaded entry goes to the log, one line an entry.
static void trace_entry(const Record_Struct *r) {
  if (!Bib_TraceOutput) return;
  std::string line = "@" + std::string(TypeTable[r->Type]) + "{ " + r->Key + ", % " +
                     std::to_string(r->Count);
  for (int32_t i = 0; i < r->Count && line.size() < 511; i++)
    line += std::string(" ") + FieldTable[r->Fields[i].Field] + "=" + r->Fields[i].Value;
  message(line.c_str(), " }");
}

// A key as the log shows it: control bytes as \xNN.
static std::string shown_key(const std::string &key) {
  std::string out;
  for (unsigned char c : key) {
    if (c < 32 || c == 127) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

int Add_Entry(BibFile_Struct *file, AST *entry) {
  int32_t crossref = Add_Field("crossref");
  if (!note_index(crossref)) return 0;
  const char *type = bt_entry_type(entry);
  const char *key = bt_entry_key(entry);
  if (key && Cur_Source && entry->down) key = bib_source_key(*Cur_Source, key, entry->down->offset);
  if (!key || !*key) {
    load_error(entry->line, "invalid entry will be just skipped.");
    return 0;
  }
  // A key the model would not hold byte for byte would be saved changed.
  const std::string *written = Cur_Source && entry->down ? bib_written_key(*Cur_Source, entry->down->offset)
                                                         : nullptr;
  if (written && *written != key)
    load_error(entry->line, ("The key '" + shown_key(*written) + "' is read as '" + shown_key(key) +
                             "': the file can't be saved without changing it.")
                                .c_str());
  char *name;
  int32_t count = 0;
  for (AST *f = bt_next_field(entry, nullptr, &name); f; f = bt_next_field(entry, f, &name))
    count++;
  Record_Struct *r = bib_new_record(count);
  if (!r) {
    Load_Refused = true;
    return 0;
  }
  r->Type = Add_Type(type);
  r->Key = bib_strdup(key);
  r->Count = 0;
  bool ok = note_index(r->Type) && r->Key;
  for (AST *f = bt_next_field(entry, nullptr, &name); ok && f; f = bt_next_field(entry, f, &name)) {
    Record_Field *field = &r->Fields[r->Count++];
    field->Field = Add_Field(name);
    field->Value = build_value(f);
    ok = note_index(field->Field) && field->Value;
  }
  if (!ok) {
    Load_Refused = true;
    Free_Entry(r);
    return 0;
  }
  crossref_first(r, crossref);
  r->Next = file->Entries;
  file->Entries = r;
  trace_entry(r);
  return 1;
}

int Add_String(BibFile_Struct *file, AST *definition) {
  char *name;
  for (AST *f = bt_next_field(definition, nullptr, &name); f;
       f = bt_next_field(definition, f, &name)) {
    Macro_Struct *m = static_cast<Macro_Struct *>(bib_alloc(sizeof(Macro_Struct)));
    if (!m) {
      Load_Refused = true;
      return 1;
    }
    m->Name = bib_strdup(written_name(name ? name : "", f->offset).c_str());
    m->Value = build_value(f);
    m->Next = file->Macros;
    file->Macros = m;
    if (!m->Name || !m->Value) Load_Refused = true;
  }
  return 1;
}

// Preamble and comment values are walked directly: btparse's value iterator
// aborts the process on a preamble part that is a macro or a number.
int Add_Preamble(BibFile_Struct *file, AST *preamble) {
  message("Preamble: ", bt_entry_type(preamble));
  for (AST *v = preamble->down; v; v = v->right) {
    if (!v->text) continue;
    // A macro keeps its marks so that it is written back as a macro; line
    // ends inside a part become blanks (BibTeX reads them so) because the
    // buffer holds one part per line.
    std::string part;
    if (v->nodetype == BTAST_MACRO) part.push_back(BIB_MACRO_OPEN);
    std::string text = Cur_Source ? bib_restore(*Cur_Source, v->text, strlen(v->text)) : v->text;
    for (char c : text) part.push_back(c == '\n' || c == '\r' ? ' ' : c);
    if (v->nodetype == BTAST_MACRO) part.push_back(BIB_MACRO_CLOSE);
    size_t used = strlen(file->Preamble);
    if (used + part.size() + 2 < BIB_TEXT_SIZE) {
      memcpy(file->Preamble + used, part.data(), part.size());
      file->Preamble[used + part.size()] = '\n';
      file->Preamble[used + part.size() + 1] = 0;
    } else {
      message("ERROR: Preamble too long in ", file->Path);
      message("ERROR: call Tilvex Technical support to solve the problem", nullptr);
      Load_Refused = true;
    }
  }
  return 1;
}

static Comment_Struct *new_comment(const char *text, size_t len, int raw) {
  Comment_Struct *c = static_cast<Comment_Struct *>(bib_alloc(sizeof(Comment_Struct)));
  if (!c) return nullptr;
  c->Next = nullptr;
  c->Raw = raw;
  c->MacrosBefore = c->EntriesBefore = 0;
  c->Text = bib_strndup(text, len);
  if (!c->Text) {
    free(c);
    return nullptr;
  }
  return c;
}

int Add_Comment(BibFile_Struct *file, AST *comment) {
  for (AST *v = comment->down; v; v = v->right) {
    if (!v->text) continue;
    std::string text = Cur_Source ? bib_restore(*Cur_Source, v->text, strlen(v->text)) : v->text;
    message("Comment: ", text.c_str());
    Comment_Struct *c = new_comment(text.data(), text.size(), 0);
    if (!c) {
      Load_Refused = true;
      continue;
    }
    c->Next = file->Comments;
    file->Comments = c;
  }
  return 1;
}

static void dump_tree(const AST *node, int depth) {
  for (; node; node = node->right) {
    std::string line = std::string((size_t)depth * 2, ' ') + std::to_string((int)node->nodetype) + ": ";
    message(line.c_str(), node->text ? node->text : "");
    dump_tree(node->down, depth + 1);
  }
}

template <class T>
static T *reversed(T *list) {
  T *out = nullptr;
  while (list) {
    T *next = list->Next;
    list->Next = out;
    out = list;
    list = next;
  }
  return out;
}

// Whether an entry starts anywhere, as btparse sees the text: an '@'
// outside the comment lines that '%' begins.
static bool has_entries(const char *buf, size_t size) {
  for (size_t p = 0; p < size; p++) {
    if (buf[p] == '@') return true;
    if (buf[p] == '%')
      while (p < size && buf[p] != '\n') p++;
  }
  return false;
}

// Outside text that stood among the @COMMENT entries at the top goes back
// among them; text further down follows them, in file order.
static void merge_outside(BibFile_Struct *file, const std::vector<Bib_Outside> &outside) {
  int32_t total = 0;
  for (const Comment_Struct *c = file->Comments; c; c = c->Next) total++;
  Comment_Struct **link = &file->Comments;
  int32_t passed = 0;
  for (const Bib_Outside &o : outside) {
    int32_t before = o.macros == 0 && o.entries == 0 ? o.comments : total;
    while (*link && passed < before) {
      link = &(*link)->Next;
      passed++;
    }
    Comment_Struct *c = new_comment(o.text.data(), o.text.size(), 1);
    if (!c) {
      Load_Refused = true;
      return;
    }
    c->MacrosBefore = o.macros;
    c->EntriesBefore = o.entries;
    c->Next = *link;
    *link = c;
    link = &c->Next;
  }
  // Texts that are written in one place are one text, as they are when the
  // saved file is read again: macros are written before every entry. Each
  // run of them is joined once, so that loading stays linear in the size.
  int32_t macros = 0, entries = 0;
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) macros++;
  for (const Record_Struct *r = file->Entries; r; r = r->Next) entries++;
  for (Comment_Struct *c = file->Comments; c; c = c->Next) {
    int32_t slot = bib_outside_slot(c, macros, entries);
    Comment_Struct *last = c;
    size_t size = strlen(c->Text);
    while (slot != 0 && last->Next && last->Next->Raw &&
           bib_outside_slot(last->Next, macros, entries) == slot) {
      last = last->Next;
      size += 1 + strlen(last->Text);
    }
    if (last == c) continue;
    std::string joined;
    joined.reserve(size);
    joined = c->Text;
    for (const Comment_Struct *p = c->Next; p != last->Next; p = p->Next) {
      joined += '\n';
      joined += p->Text;
    }
    char *text = bib_strdup(joined.c_str());
    if (!text) {
      Load_Refused = true;
      return;
    }
    free(c->Text);
    c->Text = text;
    Comment_Struct *rest = last->Next;
    for (Comment_Struct *p = c->Next; p != rest;) {
      Comment_Struct *next = p->Next;
      Free_Comment(p);
      p = next;
    }
    c->Next = rest;
  }
}

static std::string Load_Error;

const char *Bib_Load_Error(void) { return Load_Error.c_str(); }

static bool read_all(const char *path, std::string &data) {
  int fd = plat_open_regular(path);
  if (fd == PLAT_NOT_REGULAR) message("ERROR: Not a regular file, not read: ", path);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > BIB_FILE_MAX) {
    Load_Error = "larger than " + std::to_string((long long)(BIB_FILE_MAX >> 20)) + " MiB";
    message("ERROR: Bib-file too large, not loaded: ", path);
    close(fd);
    return false;
  }
  if (fstat(fd, &st) == 0 && st.st_size > 0) data.reserve((size_t)st.st_size);
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(chunk, (size_t)n);
  }
  close(fd);
  return true;
}

static char *short_name(const char *path) {
  const char *p = strrchr(path, '\\');
  p = p ? p + 1 : path;
  const char *slash = strrchr(p, '/');
  if (slash) p = slash + 1;
  return bib_strndup(p, strcspn(p, "."));
}

BibFile_Struct *Load_BibFile(const char *path) {
  std::string data;
  struct stat before;
  // Taken before the read: a change while reading shows as a change.
  bool known = path && stat(path, &before) == 0;
  Load_Error.clear();
  if (!path || !read_all(path, data)) {
    if (Load_Error.empty()) message("ERROR: Can't open file: ", path ? path : "");
    return nullptr;
  }
  BibFile_Struct *file = static_cast<BibFile_Struct *>(bib_alloc(sizeof(BibFile_Struct)));
  if (!file) return nullptr;
  memset(file, 0, sizeof *file);
  file->Path = bib_strdup(path);
  file->Name = short_name(path);
  if (!file->Path || !file->Name) {
    Free_BibFile(file);
    return nullptr;
  }
  file->ReadOnly = access(path, W_OK) != 0;
  Bib_Note_Stat(file, known ? &before : nullptr);

  int32_t types_before = TypeCnt, fields_before = FieldCnt;
  Load_Refused = false;
  for (bt_metatype kind : {BTE_MACRODEF, BTE_REGULAR, BTE_COMMENT, BTE_PREAMBLE})
    bt_set_stringopts(kind, string_opts);
  // btparse keeps state between calls until it meets the end of a stream, so
  // every stream is read to its end, also when the file is refused. A text
  // without any entry is not given to it: it would fail on it and fail the
  // next file too.
  Bib_Source source;
  bib_scan_source(data, &source);
  // BibTeX does not take a '%' comment inside an entry, and the parser drops
  // it: saving would move or lose it, so such a file loads as one with errors.
  Cur_Bib = file;
  for (int line : source.entry_comments)
    load_error(line, "'%' comment inside an entry, the file can't be saved without losing it.");
  for (int line : source.brace_keys)
    load_error(line, "A key that begins with or holds '{' can't be read: this entry and the text "
                     "after it up to its closing brace are not loaded.");
  for (int line : source.cut_entries)
    load_error(line, ("An entry with more than " + std::to_string((int)BIB_PARSER_FIELDS) +
                      " fields: only its first " + std::to_string((int)BIB_PARSER_FIELDS) +
                      " are loaded, the file can't be saved without losing the others.")
                         .c_str());
  // As BibTeX does, reading goes on with the next entry; the file keeps
  // its errors, so it is not saved over from this reading.
  for (const auto &u : source.unclosed)
    load_error(u.second, ("The entry of line " + std::to_string(u.first) +
                          " is not closed before the '@' of this line: it ends there and "
                          "reading goes on with the next entry.")
                             .c_str());
  if (source.nul_count > 0)
    load_error(source.nul_line, ("NUL byte in the file (" + std::to_string(source.nul_count) +
                                 " in all), read as a blank: the file can't be saved without "
                                 "changing it.")
                                    .c_str());
  if (source.marks_clash && source.marks > 0)
    load_error(source.clash_line, "The file holds every control character: its '%' and '@' can't "
                                  "be told apart from them, the file can't be saved without "
                                  "changing it.");
  Cur_Source = &source;
  bool entries = has_entries(source.text.data(), source.text.size());
  FILE *stream = entries ? fmemopen(&source.text[0], source.text.size(), "r") : nullptr;
  if (entries && !stream) {
    message("ERROR: Can't open file: ", path);
    Free_BibFile(file);
    Cur_Bib = nullptr;
    Cur_Source = nullptr;
    return nullptr;
  }
  boolean status;
  long last_at = -1;
  int stuck = 0;
  for (;;) {
    if (!stream) break;
    Cur_Bib = file;
    AST *entry = bt_parse_entry(stream, file->Path, BTO_NOSTORE, &status);
    if (!entry) {
      // Very bad input makes the parser give nothing before the end; it
      // goes on from where it stopped while it moves.
      if (feof(stream)) break;
      long at = ftell(stream);
      stuck = at == last_at ? stuck + 1 : 0;
      last_at = at;
      if (stuck < 3) continue;
      size_t parsed = at < 0 ? 0 : std::min((size_t)at, source.text.size());
      int line = 1 + (int)std::count(source.text.begin(), source.text.begin() + (std::ptrdiff_t)parsed, '\n');
      load_error(line, "The parser stopped here: the rest of the file is not loaded.");
      break;
    }
    if (!Load_Refused) {
      switch (bt_entry_metatype(entry)) {
        case BTE_REGULAR: Add_Entry(file, entry); break;
        case BTE_COMMENT: Add_Comment(file, entry); break;
        case BTE_PREAMBLE: Add_Preamble(file, entry); break;
        case BTE_MACRODEF: Add_String(file, entry); break;
        default: {
          bool unknown = bt_entry_metatype(entry) == BTE_UNKNOWN;
          load_error(entry->line, unknown ? "There is unknown entry in BIB-file"
                                          : "There is strange entry in BIB-file");
          message("AST for whole entry:", nullptr);
          dump_tree(entry, 0);
        }
      }
    }
    bt_free_ast(entry);
  }
  if (stream) {
    // The parser lets go of a stream only when it finds it at its end; the
    // next file would otherwise be refused (the process ends) or read on
    // from this one's state.
    Draining = true;
    if (!feof(stream)) {
      fseek(stream, 0, SEEK_END);
      fgetc(stream);
    }
    if (AST *extra = bt_parse_entry(stream, file->Path, BTO_NOSTORE, &status)) bt_free_ast(extra);
    Draining = false;
    fclose(stream);
  }
  Cur_Bib = nullptr;
  Cur_Source = nullptr;

  file->Entries = reversed(file->Entries);
  file->Macros = reversed(file->Macros);
  file->Comments = reversed(file->Comments);
  if (!Load_Refused) merge_outside(file, source.outside);
  if (Load_Refused) {
    message("ERROR: Bib-file exceeds the editor's limits, not loaded: ", path);
    Free_BibFile(file);
    bib_tables_rollback(types_before, fields_before);
    return nullptr;
  }
  return file;
}
