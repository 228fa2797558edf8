// Writing a bibliography file back from the model, with its backup.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bib_internal.h"
#include "refloom_log.h"
#include "safelink.h"
#include "xrt.h"

// Turns a bibliography model back into BibTeX text and puts it on disk in place of the old file.
// Save_BibFile first refuses files that must not be overwritten, then renders the whole text in
// memory, writes it to a temporary file, backs up the old one and only then commits. The write_*
// helpers emit to a stream and leave the values to Write_String, which turns macro marks and
// braces into BibTeX syntax. Disk state noted by Bib_Note_Stat is what the next save compares
// against, so it has to be renewed after each load or save. Failures leave their reason in
// Save_Error.
static time_t (*Bib_Clock)(time_t *) = time;

// A null clock restores the system time.
void Bib_SetClock(time_t (*clock)(time_t *)) { Bib_Clock = clock ? clock : time; }
void Bib_SetWriteFunc(BibWriteFunc write_func) { SafeSave_SetWriteFunc(write_func); }

static bool all_digits(const char *s) {
  for (; *s; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Writes a value as pieces joined by " # ": text between macro marks goes out bare, the rest in
// braces. With the marks around jan, the value jan followed by " 1" becomes jan # { 1}.
void Write_String(const char *value, FILE *stream) {
  if (!*value) {
    fputs("{}", stream);
    return;
  }
  // An empty value would pass this test too, so it is handled above. 2024 is written without
  // braces.
  if (all_digits(value)) {
    fputs(value, stream);
    return;
  }
  bool first = true, open = false;
  // depth counts open macro marks, level the braces inside the current literal run. Each run must
  // balance by itself, so level restarts with every run.
  int depth = 0, level = 0;
  auto close_run = [&] {
    if (level > 0) {
      message("WARNING: ", "unclosed braces in saved string, close them");
      for (; level > 0; level--) putc('}', stream);
    }
    putc('}', stream);
    open = false;
  };
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++) {
    if (*p == BIB_MACRO_OPEN) {
      if (depth != 0) message("ERROR: Recursive Abbreviation: ", value);
      depth++;
      if (open) close_run();
      if (!first) fputs(" # ", stream);
      first = false;
    } else if (*p == BIB_MACRO_CLOSE) {
      if (depth > 0) depth--;  // a stray end mark is dropped
    } else if (depth == 0) {
      if (!open) {
        if (!first) fputs(" # ", stream);
        putc('{', stream);
        open = true;
        level = 0;
      }
      if (*p == '{') {
        level++;
      } else if (*p == '}') {
        // A lone closing brace would end the literal early, so it gets a partner: a}b is written
        // as {a{}b}.
        if (level == 0) {
          message("WARNING: ", "not opened extra braces, prepended by brace.");
          putc('{', stream);
        } else {
          level--;
        }
      }
      putc(*p, stream);
      first = false;
    } else {
      putc(*p, stream);
      first = false;
    }
  }
  // A value ending in literal text still has its run open; an unclosed a{b comes out as {a{b}}.
  if (open) close_run();
}

// Equal counts are not enough: }{ fails because the depth drops below zero at its first character.
static bool balanced(const char *text, char open, char close) {
  int depth = 0;
  for (; *text; text++) {
    if (*text == open) depth++;
    if (*text == close && --depth < 0) return false;
  }
  return depth == 0;
}

static void write_comment(const Comment_Struct *c, FILE *out) {
  if (c->Raw) {
    fprintf(out, "%s\n", c->Text);
  } else if (!balanced(c->Text, '{', '}') && balanced(c->Text, '(', ')')) {
    // Braces would end the comment early; parentheses keep it whole.
    fprintf(out, "@COMMENT(%s)\n", c->Text);
  } else {
    fprintf(out, "@COMMENT{%s}\n", c->Text);
  }
}

// Each line of the preamble becomes its own string, so "ab", newline, "cd" is written as {ab} #
// {cd} over two lines. A blank line between others gives {}, while a final newline adds no piece.
static void write_preamble(const char *preamble, FILE *out) {
  fputs("@PREAMBLE{", out);
  std::string line;
  for (const char *p = preamble; *p;) {
    const char *nl = strchr(p, '\n');
    size_t len = nl ? (size_t)(nl - p) : strlen(p);
    line.assign(p, len);
    if (p != preamble) fputs("\n\t# ", out);
    Write_String(line.c_str(), out);
    p += len + (nl ? 1 : 0);
  }
  fputs(" }\n\n", out);
}

// Whether the preamble names a macro that the file defines itself.
static bool preamble_uses_macros(const BibFile_Struct *file) {
  for (const char *p = strchr(file->Preamble, BIB_MACRO_OPEN); p;
       p = strchr(p + 1, BIB_MACRO_OPEN)) {
    // The name ends at the closing mark or the line end. Lengths are compared before the letters,
    // so jan does not match january; case is ignored.
    size_t len = strcspn(p + 1, "\x05\n");
    for (const Macro_Struct *m = file->Macros; m; m = m->Next)
      if (strlen(m->Name) == len && !strncasecmp(m->Name, p + 1, len)) return true;
  }
  return false;
}

static void write_bibfile(const BibFile_Struct *file, FILE *out) {
  int32_t macros = 0, entries = 0;
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) macros++;
  for (const Record_Struct *r = file->Entries; r; r = r->Next) entries++;
  // Slots number the gaps between items: slot k follows the k-th item, macros counted first, then
  // entries. With 2 macros and 3 entries, text that stood after the first entry has slot 3 and is
  // written just before the second entry.
  auto outside = [&](int32_t slot) {
    for (const Comment_Struct *c = file->Comments; c; c = c->Next)
      if (c->Raw && bib_outside_slot(c, macros, entries) == slot) write_comment(c, out);
  };
  bool top = false;
  // Slot 0 holds the raw text from before the first item and every comment that is not raw.
  for (const Comment_Struct *c = file->Comments; c; c = c->Next)
    if (bib_outside_slot(c, macros, entries) == 0) {
      write_comment(c, out);
      top = true;
    }
  if (top) fputs("\n", out);
  // BibTeX knows a macro only after its definition, so a preamble that uses
  // the file's own macros follows them.
  bool late_preamble = preamble_uses_macros(file);
  if (file->Preamble[0] && !late_preamble) write_preamble(file->Preamble, out);
  int32_t slot = 0;
  for (const Macro_Struct *m = file->Macros; m; m = m->Next) {
    // Slot 0 was written at the top; without this test its raw text would appear twice.
    if (slot > 0) outside(slot);
    slot++;
    fprintf(out, "@STRING{%s = ", m->Name);
    Write_String(m->Value, out);
    fputs("}\n", out);
    if (!m->Next) fputs("\n", out);
  }
  if (file->Preamble[0] && late_preamble) write_preamble(file->Preamble, out);
  for (const Record_Struct *r = file->Entries; r; r = r->Next) {
    if (slot > 0) outside(slot);
    slot++;
    fprintf(out, "@%s{%s", TypeTable[r->Type], r->Key);
    for (int32_t i = 0; i < r->Count; i++) {
      fprintf(out, ",\n\t%s = ", FieldTable[r->Fields[i].Field]);
      Write_String(r->Fields[i].Value, out);
    }
    fputs("\n}\n", out);
  }
  // The loops write a gap only when another item follows, so the text after the last item is left
  // for here.
  if (slot > 0) outside(slot);
}

// n = 0 gives the bare time stamp, 1 adds B and 25 adds Z.
static std::string backup_name(const char *path, const struct tm *t, int n) {
  char suffix[48];
  snprintf(suffix, sizeof suffix, ".Backup-%4d%02d%02d-%02d%02d%02d", t->tm_year + 1900,
           t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  std::string name = std::string(path) + suffix;
  if (n >= 1) name.push_back((char)('A' + n % 26));
  return name;
}

// The result points into a static string that the next call overwrites. The name is only built,
// not checked against the disk or reserved.
const char *Backup_FileName(const BibFile_Struct *file, int n) {
  static std::string name;
  time_t now = Bib_Clock(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  name = backup_name(file->Path, &t, n);
  return name.c_str();
}

static std::string Save_Error;

const char *Bib_Save_Error(void) { return Save_Error.c_str(); }

static void save_failed(const char *what, const char *path, SafeSave_Struct *save) {
  // errno is read before anything else here, since the later calls may change it.
  Save_Error = strerror(errno);
  std::string detail = std::string(path) + ": " + Save_Error;
  if (save) SafeSave_Abort(save);
  message(what, detail.c_str());
}

// The text of the file, built in memory so every write to disk is checked.
static bool render(const BibFile_Struct *file, std::string &text) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  if (!out) return false;
  write_bibfile(file, out);
  bool ok = !ferror(out);
  // Closing flushes the stream and settles buf and size, so they are read only afterwards. The
  // buffer is ours to free on failure too.
  if (fclose(out) != 0) ok = false;
  if (ok) text.assign(buf, size);
  free(buf);
  return ok;
}

// Keeps the old file under the first free backup name. Never replaces an
// existing backup: a hard link (or a rename that refuses to replace) takes
// the name only when it is free. Returns 1, 0 on failure, -1 when no name
// is free; `moved` tells that the file was renamed rather than linked.
static int make_backup(const std::string &target, std::string &backup, bool *moved) {
  // The time is read once, so all 26 candidates share one stamp and differ only in the letter.
  time_t now = Bib_Clock(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  *moved = false;
  for (int n = 0; n < 26; n++) {
    backup = backup_name(target.c_str(), &t, n);
    if (link(target.c_str(), backup.c_str()) == 0) return 1;
    if (errno == EEXIST) continue;
    // Reached when linking fails for a reason other than a taken name. Unlike a link, this takes
    // the file away from its own name, which the caller must undo if the save then fails.
    if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
      *moved = true;
      return 1;
    }
    if (errno == EEXIST) continue;
    return 0;
  }
  return -1;
}

// A null st records that nothing is known of the file. st describes the file reached through a
// link, while lstat looks at the name itself.
void Bib_Note_Stat(BibFile_Struct *file, const struct stat *st) {
  struct stat own;
  file->DiskKnown = st != nullptr;
  file->DiskTime = st ? st->st_mtim.tv_sec : 0;
  file->DiskTimeNs = st ? st->st_mtim.tv_nsec : 0;
  file->DiskSize = st ? st->st_size : 0;
  file->DiskDev = st ? (uint64_t)st->st_dev : 0;
  file->DiskIno = st ? (uint64_t)st->st_ino : 0;
  file->DiskLink = lstat(file->Path, &own) == 0 && S_ISLNK(own.st_mode);
}

void Bib_Note_Disk(BibFile_Struct *file) {
  struct stat st;
  Bib_Note_Stat(file, stat(file->Path, &st) == 0 ? &st : nullptr);
}

// Another program wrote the file since it was loaded or saved here, or
// another file took its name: a file is known by its device and inode, and
// a name that is now a link leads elsewhere.
static bool changed_on_disk(const BibFile_Struct *file) {
  struct stat st, own;
  bool link = lstat(file->Path, &own) == 0 && S_ISLNK(own.st_mode);
  if (link != (file->DiskLink != 0)) return true;
  // With nothing recorded, or no file there now, there is nothing to compare and the save may go
  // on.
  if (!file->DiskKnown || stat(file->Path, &st) != 0) return false;
  return (uint64_t)st.st_dev != file->DiskDev || (uint64_t)st.st_ino != file->DiskIno ||
         st.st_mtim.tv_sec != file->DiskTime || st.st_mtim.tv_nsec != file->DiskTimeNs ||
         st.st_size != file->DiskSize;
}

int Save_BibFile(BibFile_Struct *file) {
  if (file->ReadOnly) {
    message("ERROR: ReadOnly Bib-file: ", file->Path);
    Save_Error = "the file is read-only";
    return 0;
  }
  // A link another user made is never followed, whatever the times say.
  if (char *link = SafeSave_ForeignLink(file->Path)) {
    char *to = SafeSave_LinkText(link);
    Save_Error = std::string("`") + link + "' is a link another user made, to `" + (to ? to : "?") +
                 "': not followed";
    message("ERROR: A link another user made, not saving the Bib-file: ", link);
    free(link);
    free(to);
    return 0;
  }
  if (changed_on_disk(file)) {
    message("ERROR: Changed on disk by another program, not saving the Bib-file: ", file->Path);
    Save_Error = "changed on disk by another program";
    return 0;
  }
  std::string text;
  if (!render(file, text)) {
    save_failed("ERROR: Can't write the Bib-file: ", file->Path, nullptr);
    return 0;
  }
  // The temporary file lies beside the file a link names, with its mode.
  SafeSave_Struct save;
  if (SafeSave_Open(&save, file->Path) != 0) {
    bool plain = errno != EISDIR && errno != EINVAL;
    save_failed(plain ? "ERROR: Can't open file: " : "ERROR: Not a plain file, can't save the Bib-file: ",
                file->Path, &save);
    return 0;
  }
  // The new text is completely written and closed before the old file is touched, so a full disk
  // leaves the old one as it was.
  if (SafeSave_Write(&save, text.data(), text.size()) != 0 || SafeSave_Close(&save) != 0) {
    save_failed("ERROR: Can't write the Bib-file: ", file->Path, &save);
    return 0;
  }

  // Backups are made here, not by SafeSave_Backup: an older one is never
  // replaced.
  std::string target = save.target, backup;
  bool moved = false;
  // Only the first successful save makes a backup; later ones would merely keep this program's own
  // output.
  if (!file->BackupDone && save.exists) {
    int r = make_backup(target, backup, &moved);
    if (r < 0) {
      // save_failed takes its reason from errno.
      errno = EEXIST;
      save_failed("ERROR: Every backup name is taken, not saving the Bib-file: ", file->Path, &save);
      return 0;
    }
    if (r == 0) {
      save_failed("ERROR: Can't rename to BAK-file the Bib-file: ", file->Path, &save);
      return 0;
    }
  }
  if (SafeSave_Commit(&save) != 0) {
    save_failed("ERROR: Can't replace the Bib-file: ", file->Path, nullptr);
    // After a rename the old file is put back under its name. BackupDone then stays 0, so the next
    // attempt makes a backup again.
    if (moved && rename(backup.c_str(), target.c_str()) == 0) return 0;
    // The backup remains on disk, so a retry must not make a second one.
    if (!backup.empty()) file->BackupDone = 1;
    return 0;
  }
  file->BackupDone = 1;
  file->Modified = 0;
  // The file just written has a new time and possibly a new inode; without this the next save
  // would take it for another program's change.
  Bib_Note_Disk(file);
  return 1;
}

// Creates the parents of path from the top down: a/b/c.bib makes a, then a/b. The last part is
// taken as the file name and not created.
void MkDirsForFile(const char *path) {
  if (!path) return;
  std::string dir = path;
  for (char &c : dir)
    if (c == '\\') c = '/';
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  dir.resize(slash);
  // Starting at 1 keeps a leading slash from yielding an empty name.
  for (size_t at = 1; at <= dir.size(); at++) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    // A directory that already exists is no obstacle; any other failure ends the work silently.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return;
  }
}
