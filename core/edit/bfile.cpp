// Buffers and their files: loading, saving with backups, autosave files,
// reloading what changed on disk, renaming.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "edit.h"
#include "edit_internal.h"
#include "edit_shell.h"
#include "plat_shell.h"
#include "platform.h"
#include "safelink.h"
#include "xrt.h"

int32_t Number_Of_Backups = 1000;

static int64_t system_clock(void) { return (int64_t)time(nullptr); }
static int64_t (*Backup_Clock)(void) = system_clock;

void Backup_SetClock(int64_t (*clock)(void)) { Backup_Clock = clock ? clock : system_clock; }

namespace {

#define DISK_WINDOW 65536

// A file read through a record of the file table's kind, in large windows.
struct DiskFile {
  PS_FILE_Struct f;
  int fd;
  int error;     // errno of a failed read
  int last;      // the last byte read so far, -1 before any
  int64_t read;  // bytes delivered to the window so far
  uint8_t window[DISK_WINDOW];
};

int disk_fill(PS_FILE_Struct *f) {
  DiskFile *d = (DiskFile *)f->handle;
  f->current = f->end = f->buffer;
  if (d->fd < 0 || d->error) return -1;
  ssize_t n;
  do n = read(d->fd, d->window, DISK_WINDOW);
  while (n < 0 && errno == EINTR);
  if (n < 0) d->error = errno;
  if (n <= 0) return -1;
  f->end = f->buffer + n;
  d->read += n;
  d->last = d->window[n - 1];
  return (int)n;
}

DiskFile *disk_take(int fd, const char *path);

// Only regular files: a FIFO named like a document's input would hold the
// editor for ever.
DiskFile *disk_open(const char *path) {
  int fd = plat_open_regular(path);
  if (fd == PLAT_NOT_REGULAR) message("Not a regular file, not read: ", path);
  if (fd < 0) return nullptr;
  return disk_take(fd, path);
}

// A file the editor wrote itself (a recovery copy) is read only when it is
// still that: the user's own regular file, reached by its name, no link.
DiskFile *disk_open_own(const char *path) {
  int fd;
  do fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  return disk_take(fd, path);
}

DiskFile *disk_take(int fd, const char *path) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > BUF_MAXFILE) {
    char limit[64];
    snprintf(limit, sizeof limit, "(the limit is %lld MiB): ", (long long)(BUF_MAXFILE >> 20));
    message((std::string("ERROR: File too large to edit ") + limit).c_str(), path);
    close(fd);
    errno = EFBIG;
    return nullptr;
  }
  DiskFile *d = (DiskFile *)qmalloc(sizeof(DiskFile), "Line Buffer");
  if (!d) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  memset(&d->f, 0, sizeof d->f);  // a record the file table's protocol reads whole
  d->fd = fd;
  d->last = -1;
  d->f.flags = PSF_NOWRITE;
  d->f.buffer = d->f.current = d->f.end = d->window;
  d->f.fill = disk_fill;
  d->f.handle = d;
  d->f.name = path;
  return d;
}

// Reading goes on at a byte offset, with an empty window.
bool disk_seek(DiskFile *d, int64_t offset) {
  d->f.current = d->f.end = d->f.buffer;
  d->read = offset;
  return lseek(d->fd, (off_t)offset, SEEK_SET) == (off_t)offset;
}

// Bytes taken from the file so far.
int64_t disk_taken(const DiskFile *d) { return d->read - (d->f.end - d->f.current); }

void disk_close(DiskFile *d) {
  if (!d) return;
  close(d->fd);
  qfree(d);
}

// A file written through a record of the file table's kind into a safe save.
struct SaveFile {
  PS_FILE_Struct f;
  SafeSave_Struct *save;
  uint8_t window[DISK_WINDOW];
};

int save_flush(PS_FILE_Struct *f) {
  SaveFile *s = (SaveFile *)f->handle;
  size_t n = (size_t)(f->current - f->buffer);
  f->current = f->buffer;
  f->end = f->buffer + DISK_WINDOW;
  if (n && SafeSave_Write(s->save, f->buffer, n) != 0) return -1;
  return s->save->error ? -1 : 0;
}

struct Identity {
  bool ok;
  int err;         // why stat failed
  bool link;       // the name itself is a symbolic link
  struct stat st;  // the file it leads to; a link that leads nowhere: its own
};

Identity identity_of(const char *path) {
  Identity id;
  struct stat own;
  id.link = lstat(path, &own) == 0 && S_ISLNK(own.st_mode);
  id.ok = stat(path, &id.st) == 0;
  id.err = id.ok ? 0 : errno;
  if (!id.ok && id.link) id.st = own;
  return id;
}

int32_t time_of(const struct stat &st) { return (int32_t)st.st_mtim.tv_sec; }
int32_t ns_of(const struct stat &st) { return (int32_t)st.st_mtim.tv_nsec; }
int32_t size_of(const struct stat &st) { return (int32_t)(uint32_t)st.st_size; }

void set_identity(_BUFFER *b, const Identity &id) {
  b->filetime = id.ok ? time_of(id.st) : 0;
  b->filetime_ns = id.ok ? ns_of(id.st) : 0;
  b->filesize = id.ok ? size_of(id.st) : 0;
  b->file_dev = id.ok ? (uint64_t)id.st.st_dev : 0;
  b->file_ino = id.ok ? (uint64_t)id.st.st_ino : 0;
  b->file_link = id.link;
}

// A file is known by its device and inode: a name that now leads to
// another file, or through a link where it led through none, is no longer
// the file loaded or saved, whatever its time and size.
bool leads_elsewhere(const _BUFFER *b, const Identity &id) {
  if (id.link != (b->file_link != 0)) return true;
  return id.ok && ((uint64_t)id.st.st_dev != b->file_dev || (uint64_t)id.st.st_ino != b->file_ino);
}

bool same_identity(const struct stat &st, int32_t time, int32_t ns, int32_t size) {
  return time_of(st) == time && ns_of(st) == ns && size_of(st) == size;
}

// Writes bytes through the record's window; false once the file refuses.
bool put_bytes(PS_FILE_Struct *f, const uint8_t *p, int32_t n) {
  while (n > 0) {
    if (f->current >= f->end) {
      if (_psputc(f, *p) < 0) return false;
      p++;
      n--;
      continue;
    }
    int32_t k = (int32_t)(f->end - f->current);
    if (k > n) k = n;
    memcpy(f->current, p, (size_t)k);
    f->current += k;
    p += k;
    n -= k;
  }
  return true;
}

const char *eol_bytes(int eol) { return eol == EOL_CRLF ? "\r\n" : (eol == EOL_CR ? "\r" : "\n"); }

// The text of a range, each line end as a blank after a soft break and as
// `eol` after a hard one; without `last_eol` the last line of the buffer
// gets no hard line end. Answers the bytes written.
int64_t write_range(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                    PS_FILE_Struct *f, const char *eol, bool last_eol) {
  buf_shift(b, l1, c1, 0, &l1, &c1);
  buf_shift(b, l2, c2, 0, &l2, &c2);
  if (l2 < l1 || (l2 == l1 && c2 <= c1)) return 0;
  int64_t total = 0;
  int32_t eol_len = (int32_t)strlen(eol);
  for (int32_t l = l1; l < l2; l++) {
    const _LINE *line = buf_line(b, l);
    int32_t from = l == l1 ? c1 : 0;
    if (!put_bytes(f, line->text + from, line->length - from)) return total;
    total += line->length - from;
    if (line->softwrap) {
      if (!put_bytes(f, (const uint8_t *)" ", 1)) return total;
      total++;
    } else if (last_eol || l < b->lines - 1) {
      if (!put_bytes(f, (const uint8_t *)eol, eol_len)) return total;
      total += eol_len;
    }
  }
  if (l2 < b->lines) {
    const _LINE *line = buf_line(b, l2);
    int32_t from = l1 == l2 ? c1 : 0;
    if (put_bytes(f, line->text + from, c2 - from)) total += c2 - from;
  }
  return total;
}

std::string &name_buffer() {
  static std::string name;
  return name;
}

std::string backup_name(const char *target, const struct tm &t, int n) {
  if (n < 0) return std::string(target) + ".Backup";
  char suffix[64];
  snprintf(suffix, sizeof suffix, ".Backup-%4d%02d%02d-%02d%02d%02d", t.tm_year + 1900,
           t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string name = std::string(target) + suffix;
  if (n >= 1) name.push_back((char)('A' + n % 26));
  return name;
}

struct tm backup_time() {
  time_t now = (time_t)Backup_Clock();
  struct tm t;
  localtime_r(&now, &t);
  return t;
}

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A recovery copy is offered only when it is what the editor writes: the
// user's own regular file. A link planted beside a document would load,
// and a save would then write, whatever file it names.
bool recovery_copy(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && st.st_uid == geteuid()) return true;
  message(S_ISLNK(st.st_mode) ? "WARNING: Recovery copy is a link, ignored: " : (S_ISREG(st.st_mode) ? "WARNING: Recovery copy of another user, ignored: " : "WARNING: Recovery copy is not a plain file, ignored: "),
          path.c_str());
  return false;
}

// A folder of this user's alone: made by the user and entered by no one
// else. One open to others (made so by hand) is closed first when `make`.
bool private_folder(const std::string &folder, bool make) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return !(st.st_mode & 077) || (make && chmod(folder.c_str(), 0700) == 0);
}

// Where a recovery copy goes when its document's folder refuses it: a
// folder only this user can enter that outlives a logout and a restart
// ($XDG_STATE_HOME, else ~/.local/state, then "tilvex/AutoSave"), made
// when `make`; "" when there is none. A folder of that name another user
// made, or one the user's own and another's can write, is passed over
// for the next (said when `make`): the text is never handed to it.
std::string recovery_folder(bool make) {
  const char *state = getenv("XDG_STATE_HOME");
  const char *home = plat_home();
  std::vector<std::string> bases;
  if (state && state[0] == '/') bases.push_back(state);
  if (home && home[0] == '/') bases.push_back(std::string(home) + "/.local/state");
  for (const std::string &base : bases) {
    std::string folder = base + "/tilvex/AutoSave";
    if (make)
      for (size_t at = 1; at <= folder.size(); at++)
        if (at == folder.size() || folder[at] == '/')
          mkdir(folder.substr(0, at).c_str(), at > base.size() ? 0700 : 0755);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 && !make) continue;
    if (plat_folder_is_ours((base + "/tilvex").c_str()) && private_folder(folder, make)) return folder;
    if (make) message("WARNING: Not a folder of the user's own, not used for unsaved text: ", folder.c_str());
  }
  return "";
}

// A document's copy in that folder: its file name and a hash of its whole
// path, so that two documents of one name never share a copy.
std::string private_copy(const _BUFFER *b, const std::string &folder) {
  std::string path = b->name;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    path = std::string(cwd) + "/" + path;
  }
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)hash);
  return folder + "/" + path.substr(path.rfind('/') + 1) + "-" + hex + "-AutoSave";
}

// The recovery copy a load offers: the one beside the file or the one in
// the user's folder, the newer when there are both; "" when none.
std::string offered_copy(const _BUFFER *b, const std::string &beside) {
  std::string folder = recovery_folder(false);
  std::string kept = folder.empty() ? "" : private_copy(b, folder);
  bool here = recovery_copy(beside), there = !kept.empty() && exists(kept) && recovery_copy(kept);
  if (here && there) {
    struct stat a, k;
    if (lstat(beside.c_str(), &a) == 0 && lstat(kept.c_str(), &k) == 0 &&
        (a.st_mtim.tv_sec != k.st_mtim.tv_sec ? a.st_mtim.tv_sec > k.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec >= k.st_mtim.tv_nsec))
      return beside;
    return kept;
  }
  return here ? beside : (there ? kept : "");
}

// The backup name of this save: the single one, or the first free of the
// time-stamped ones (the last when all are taken).
std::string choose_backup(const char *target) {
  if (Number_Of_Backups < 2) return backup_name(target, backup_time(), -1);
  struct tm t = backup_time();
  std::string name;
  for (int n = 0; n < 26; n++) {
    name = backup_name(target, t, n);
    if (!exists(name)) break;
  }
  return name;
}

void report(const char *head, const char *name, int err) {
  std::string detail = std::string(name) + ": " + strerror(err ? err : EIO);
  message(head, detail.c_str());
}

// Drops the empty last line that a final line end leaves.
void drop_empty_last(_BUFFER *b) {
  if (b->lines > 0 && buf_line(b, b->lines - 1)->length == 0) edit_drop_last(b);
}

// Saving writes every line end as the file's first one was.
void note_kinds(_BUFFER *b, const EditStats &st) {
  int kinds = (st.lf > 0) + (st.crlf > 0) + (st.cr > 0);
  if (b->eol == EOL_UNKNOWN) b->eol = st.first_eol;
  if (!b->mixed_eol && (kinds > 1 || (kinds == 1 && st.first_eol != b->eol))) {
    b->mixed_eol = 1;
    message("WARNING: Mixed line ends, a save writes them alike: ", b->name);
  }
}

void set_final_eol(_BUFFER *b, const DiskFile *d) {
  b->no_final_eol = d->last >= 0 && d->last != '\n' && d->last != '\r';
}

const uint8_t BOM[3] = {0xEF, 0xBB, 0xBF};

// A file that opens with a byte order mark has it taken off its text, to
// be written again before it: no cell shows it, no column counts it, and
// nothing typed goes before it. Reading goes on after it, else from the
// start.
bool skip_bom(DiskFile *d) {
  for (uint8_t want : BOM)
    if (PS_getbyte(&d->f) != want) {
      disk_seek(d, 0);
      return false;
    }
  return true;
}

// True when a file of the buffer's name is on disk and is not the one
// loaded or last saved, nor one whose reload the user declined (keeping
// the buffer's text over it).
bool changed_on_disk(const _BUFFER *b, struct stat *now) {
  Identity id = identity_of(b->name);
  if (now) *now = id.st;
  if (leads_elsewhere(b, id)) return true;
  return id.ok && !same_identity(id.st, b->filetime, b->filetime_ns, b->filesize) &&
         !same_identity(id.st, b->declined_time, b->declined_ns, b->declined_size);
}

// The link another user made on the way to the file, "" when none.
std::string foreign_link(const char *name) {
  char *link = SafeSave_ForeignLink(name);
  std::string found = link ? link : "";
  free(link);
  return found;
}

std::string link_text(const char *name) {
  char *to = SafeSave_LinkText(name);
  std::string text = to ? to : "?";
  free(to);
  return text;
}

// The timer does not ask twice about the file found under the name.
void note_refused(_BUFFER *b) {
  Identity id = identity_of(b->name);
  bool known = id.ok || id.link;
  b->refused_time = known ? time_of(id.st) : 0;
  b->refused_ns = known ? ns_of(id.st) : 0;
  b->refused_size = known ? size_of(id.st) : 0;
}

bool refused_before(const _BUFFER *b, const struct stat &st) {
  return same_identity(st, b->refused_time, b->refused_ns, b->refused_size);
}

void forget_answers(_BUFFER *b) {
  b->declined_time = b->declined_ns = b->declined_size = 0;
  b->refused_time = b->refused_ns = b->refused_size = 0;
}

bool ask(const char *format, const char *name, const char *caption);

// Another program wrote the file since it was loaded or saved, or another
// file took its name: replacing it silently would lose that program's
// text, or write where the user never meant to. Said plainly, with No the
// answer Return gives.
bool ask_overwrite(_BUFFER *b) {
  Identity id = identity_of(b->name);
  std::string name = b->name, text;
  if (id.link && !b->file_link) {
    message("WARNING: The file's name is now a link: ", b->name);
    text = "The name `" + name + "' is now a link to\n`" + link_text(b->name) +
           "',\nnot the file that was loaded or saved.\n\nDo you want to write the text of the editor "
           "there ?";
  } else if (leads_elsewhere(b, id)) {
    message("WARNING: Another file took the file's name: ", b->name);
    text = "The file `" + name + "' is no longer the file that was loaded or saved:\nanother file " +
           (id.link ? "(a link to `" + link_text(b->name) + "') " : std::string()) +
           "has taken its name.\n\nDo you want to replace it with the text of the editor ?";
  } else {
    message("WARNING: File changed on disk: ", b->name);
    text = "The file `" + name + "' has been changed on disk by another program\nsince it was loaded or "
                                 "saved.\n\nDo you want to replace it with the text of the editor ?";
  }
  // 2: a Yes/No box whose default is No.
  if (iMessageBox(text.c_str(), "Save changed file", 2, 0, 2) == 1) return true;
  note_refused(b);
  return false;
}

bool write_recovery_copy(_BUFFER *b, int cr, std::string *kept, int *refused);

// A link another user made is never followed: the text goes to a recovery
// copy, and the box says what was found and where the text is.
void refuse_link(_BUFFER *b, const std::string &link, int cr) {
  message("ERROR: A link another user made, not followed: ", link.c_str());
  std::string kept;
  int refused;
  bool copied = write_recovery_copy(b, cr, &kept, &refused);
  if (copied) b->autosave_kept = 1;
  std::string text = "The name `" + link + "' is a link another user made, to\n`" +
                     link_text(link.c_str()) +
                     "'.\n\nA save never follows such a link: nothing was written.\n\n" +
                     (copied ? "The text is kept in\n`" + kept + "'.\n" : std::string()) +
                     "Save it under another name.";
  iMessageBox(text.c_str(), "File not saved", 0, 0, 1);
  note_refused(b);
}

bool ask(const char *format, const char *name, const char *caption) {
  int n = snprintf(nullptr, 0, format, name);
  std::string text((size_t)(n > 0 ? n : 0) + 1, '\0');
  snprintf(&text[0], text.size(), format, name);
  text.resize((size_t)(n > 0 ? n : 0));
  return iMessageBox(text.c_str(), caption, 1, 0, 2) == 1;
}

// Marks a buffer whose file did not come in whole, so that a save can
// never cut the file short.
void refuse_saving(_BUFFER *b, const char *shown) {
  message("WARNING: File not loaded whole, read-only: ", b->name);
  iMessageBox(shown, "I can't load entire file", 0, 0, 1);
  b->flags |= BF_READONLY;
  b->flags &= ~(uint32_t)BF_UNDO;
}

}  // namespace

const char *AutoSave_FileName(const _BUFFER *b) {
  std::string &name = name_buffer();
  name = std::string(b->name) + "-AutoSave";
  return name.c_str();
}

const char *Backup_FileName(const _BUFFER *b, int n) {
  char *target = SafeSave_Resolve(b->name);
  std::string &name = name_buffer();
  name = backup_name(target ? target : b->name, backup_time(), n);
  free(target);
  return name.c_str();
}

int Clean_AutoSave_File(_BUFFER *b) {
  b->autosave_kept = 0;
  b->recovery_written = 0;
  b->recovery_changes = -1;
  // A buffer that is no file has no autosave file to remove.
  if (b->name[0] == '*') return 0;
  std::string folder = recovery_folder(false);
  for (const std::string &autosave : {std::string(AutoSave_FileName(b)),
                                      folder.empty() ? std::string() : private_copy(b, folder)}) {
    if (autosave.empty() || !exists(autosave)) continue;
    message("INFO: Cleaning autosave file: ", autosave.c_str());
    if (unlink(autosave.c_str()) != 0) message("ERROR: Can't clean autosave file: ", autosave.c_str());
  }
  return 0;
}

int Sync_FileTimeSize(_BUFFER *b) {
  Identity id = identity_of(b->name);
  if (!id.ok) return 0;
  set_identity(b, id);
  return 1;
}

_BUFFER *Load_File(const char *name) {
  if (!name) return nullptr;
  _BUFFER *b = Find_Buffer(name);
  if (b) {
    edit_move_to_front(b);
    return b;
  }
  b = Create_Buffer(name);
  if (!b) return nullptr;
  const uint32_t defaults = (uint32_t)Buffer_Defaults[3];
  if (name[0] == '*') {
    b->flags = (defaults & ~(uint32_t)BF_UNDO) | BF_BACKUPDONE | BF_NEW;
    return b;
  }
  std::string beside = AutoSave_FileName(b);
  std::string autosave = offered_copy(b, beside);
  bool recovered = false;
  if (!autosave.empty()) {
    // Said as it happened: the text kept is the autosave file's, and where
    // it is when that is not beside the file.
    std::string where;
    if (autosave != beside) {
      where = "\n\nIts folder did not take the text: it was kept in\n";
      for (char c : autosave) where += c == '%' ? std::string("%%") : std::string(1, c);
    }
    recovered = ask(("The editor ended before saving `%s'." + where +
                     "\n\nRecover the text it kept? No opens the file as it was last saved.")
                        .c_str(),
                    b->name, "AutoRecovery Save");
    if (!recovered) b->autosave_kept = 1;
  }
  // The buffer stands for its own file, also when its text comes from the
  // autosave file: a later reload must not put the older file over it.
  Identity real = identity_of(name);
  const char *source = recovered ? autosave.c_str() : name;
  if (!real.ok && !recovered && real.err == ENOENT) {
    // A new file is UTF-8, the text today's LaTeX reads.
    b->flags = defaults | BF_BACKUPDONE | BF_NEW | BF_UTF8;
    b->typed_final_eol = 1;
    set_identity(b, real);
    return b;
  }
  set_identity(b, real);
  message("Load file: ", source);
  DiskFile *d = recovered ? disk_open_own(source) : disk_open(source);
  struct stat opened;
  // Known from the moment it is read: the file opened, not the name.
  if (d && !recovered && fstat(d->fd, &opened) == 0) {
    b->file_dev = (uint64_t)opened.st_dev;
    b->file_ino = (uint64_t)opened.st_ino;
  }
  if (d) b->bom = skip_bom(d);
  EditStats st;
  memset(&st, 0, sizeof st);
  int err = d ? edit_insert(b, 0, 0, &d->f, INS_RAW, &st, nullptr, nullptr) : undefinedfilename;
  drop_empty_last(b);
  b->flags = defaults | (recovered ? BF_MODIFIED : 0);
  buf_noteutf8(b);
  if (!real.ok) b->flags |= BF_BACKUPDONE | BF_NEW;
  if (real.ok && !(real.st.st_mode & S_IWUSR)) {
    message("WARNING: Readonly file: ", name);
    b->flags |= BF_READONLY;
    b->flags &= ~(uint32_t)BF_UNDO;
  }
  bool whole = d && !err && !d->error && !st.failed && !st.split &&
               (!real.ok || real.st.st_size <= INT32_MAX);
  if (!whole) refuse_saving(b, source);
  if (d) {
    note_kinds(b, st);
    set_final_eol(b, d);
  }
  disk_close(d);
  b->minline = b->lines;
  b->mincol = 0;
  b->changes = 0;
  return b;
}

int InsertFile(_BUFFER *b, int32_t line, int32_t col, const char *path, int32_t *eline,
               int32_t *ecol) {
  if (!b) return nobuffer;
  DiskFile *d = path ? disk_open(path) : nullptr;
  if (!d) return undefinedfilename;
  int err = buf_insertFile(b, line, col, &d->f, eline, ecol);
  if (!err && d->error) err = ioerror;
  disk_close(d);
  return err;
}

int32_t CopyToFile(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2, PS_FILE_Struct *f,
                   int cr) {
  if (!b || !f) return 0;
  int64_t n = write_range(b, l1, c1, l2, c2, f, cr ? "\r\n" : "\n", true);
  return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

namespace {

// The buffer's text as a save writes it, into an opened safe save.
int write_whole(_BUFFER *b, SafeSave_Struct *save, int eol) {
  SaveFile *out = (SaveFile *)qmalloc(sizeof(SaveFile), "Line Buffer");
  if (!out) return VMerror;
  memset(&out->f, 0, sizeof out->f);
  out->save = save;
  out->f.flags = PSF_NOREAD;
  out->f.buffer = out->f.current = out->f.end = out->window;
  out->f.flush = save_flush;
  out->f.handle = out;
  if (b->bom) put_bytes(&out->f, BOM, sizeof BOM);
  // A new file's empty last line, where the cursor goes after the last
  // line end typed, is that line end: it adds no line.
  bool typed_end = b->typed_final_eol && b->lines > 0 && buf_line(b, b->lines - 1)->length == 0 &&
                   (b->lines < 2 || !buf_line(b, b->lines - 2)->softwrap);
  write_range(b, 0, 0, typed_end ? b->lines - 1 : b->lines, 0, &out->f, eol_bytes(eol), !b->no_final_eol);
  save_flush(&out->f);
  qfree(out);
  return 0;
}

// A save leaves the buffer as a load of the file it wrote reads it: a text
// with no byte that is not UTF-8 is UTF-8 from then on, what is typed into
// it too. Cursors and regions move off the middle of a character.
void utf8_when_saved(_BUFFER *b) {
  buf_noteutf8(b);
  if (!(b->flags & BF_UTF8)) return;
  message("INFO: Saved without a byte that is not UTF-8, edited as UTF-8 from now on: ", b->name);
  auto whole = [b](_POS *p) {
    if (p->line >= 0 && p->line < b->lines)
      p->col = (int16_t)UTF8_Caret2Cursor(b, p->line, UTF8_Cursor2Caret(b, p->line, p->col));
  };
  for (_VIEW *v = b->views; v; v = v->next) {
    whole(&v->cursor);
    whole(&v->rstart);
    whole(&v->rend);
    Edit_Shell.ScrRefreshRect(v, 0, 0, 0, 0);
  }
}

}  // namespace

int Save_File(_BUFFER *b, int remove_autosave, int cr) {
  if (!b) return nobuffer;
  if (b->flags & (BF_NOSAVE | BF_READONLY)) return invalidaccess;
  if (!(b->flags & BF_MODIFIED)) return 0;
  std::string foreign = foreign_link(b->name);
  if (!foreign.empty()) {
    refuse_link(b, foreign, cr);
    return invalidfileaccess;
  }
  if (changed_on_disk(b, nullptr) && !ask_overwrite(b)) return invalidaccess;
  message("INFO: Saving modified file: ", b->name);
  SafeSave_Struct save;
  if (SafeSave_Open(&save, b->name) != 0) {
    int err = save.error;
    report("ERROR: Can't open file: ", b->name, err);
    SafeSave_Abort(&save);
    return err == EISDIR || err == EINVAL ? invalidaccess : undefinedfilename;
  }
  int eol = b->eol != EOL_UNKNOWN ? (int)b->eol : (cr ? (int)EOL_CRLF : (int)EOL_LF);
  if (write_whole(b, &save, eol) != 0) {
    SafeSave_Abort(&save);
    return VMerror;
  }
  if (SafeSave_Close(&save) != 0) {
    report("ERROR: Can't write file: ", b->name, save.error);
    SafeSave_Abort(&save);
    return ioerror;
  }
  if (!(b->flags & BF_BACKUPDONE)) {
    // A backup name another user took first never blocks the save; said
    // once, as the backup is tried once a buffer.
    if (Number_Of_Backups >= 0 && save.exists &&
        SafeSave_Backup(&save, choose_backup(save.target).c_str()) != 0)
      report("WARNING: Can't make the backup, saved without it: ", b->name, errno);
    b->flags |= BF_BACKUPDONE;
  }
  if (SafeSave_Commit(&save) != 0) {
    report("ERROR: Can't replace file: ", b->name, errno);
    return ioerror;
  }
  Sync_FileTimeSize(b);
  forget_answers(b);
  b->eol = (uint8_t)eol;
  b->flags &= ~(uint32_t)BF_MODIFIED;
  if (remove_autosave) Clean_AutoSave_File(b);
  if (!(b->flags & BF_UTF8)) utf8_when_saved(b);
  return 0;
}

int32_t SaveAll(int remove_autosave, int cr) {
  int32_t saved = 0;
  for (_BUFFER *b = BufList; b; b = b->next) {
    if ((b->flags & (BF_NOSAVE | BF_READONLY)) || !(b->flags & BF_MODIFIED)) continue;
    // Refused once, the same file on disk is not asked about on every tick.
    struct stat st;
    bool changed = changed_on_disk(b, &st);
    if ((changed || !foreign_link(b->name).empty()) && refused_before(b, st)) continue;
    if (Save_File(b, remove_autosave, cr) == 0) saved++;
    else message("ERROR: Can't save file: ", b->name);
  }
  return saved;
}

namespace {

// One recovery copy, readable by its user alone: 0, or the errno.
int write_copy(_BUFFER *b, const std::string &name, int eol) {
  SafeSave_Struct save;
  if (SafeSave_OpenPrivate(&save, name.c_str()) != 0 || write_whole(b, &save, eol) != 0 ||
      SafeSave_Close(&save) != 0 || SafeSave_Commit(&save) != 0) {
    int err = save.error ? save.error : EIO;
    SafeSave_Abort(&save);
    return err;
  }
  return 0;
}

bool wants_copy(const _BUFFER *b) {
  return !(b->flags & BF_NOSAVE) && (b->flags & BF_MODIFIED) && b->name[0] && b->name[0] != '*';
}

// The buffer's text in its autosave file, else in the user's own folder
// when the document's folder refuses it (gone, full, a folder in the way);
// where it went in *kept. False, said, when neither took it.
bool write_recovery_copy(_BUFFER *b, int cr, std::string *kept, int *refused) {
  *kept = AutoSave_FileName(b);
  *refused = 0;
  int eol = b->eol != EOL_UNKNOWN ? (int)b->eol : (cr ? (int)EOL_CRLF : (int)EOL_LF);
  int err = write_copy(b, *kept, eol);
  if (err) {
    report("WARNING: Can't write autosave file beside its file: ", kept->c_str(), err);
    *refused = err;
    std::string folder = recovery_folder(true);
    std::string there = folder.empty() ? "" : private_copy(b, folder);
    int again = there.empty() ? ENOENT : write_copy(b, there, eol);
    if (again) {
      report("ERROR: Can't write autosave file: ", there.empty() ? kept->c_str() : there.c_str(), again);
      *refused = again;
      return false;
    }
    *kept = there;
  }
  b->recovery_written = 1;
  return true;
}

}  // namespace

int32_t Write_Recovery_Copies(int cr) {
  int32_t written = 0;
  for (_BUFFER *b = BufList; b; b = b->next) {
    std::string kept;
    int refused;
    if (!wants_copy(b)) continue;
    if (!write_recovery_copy(b, cr, &kept, &refused)) {
      fprintf(stderr, "The unsaved text of %s could not be kept: %s\n", b->name, strerror(refused));
      continue;
    }
    // Told where, when the document's folder refused it.
    if (refused)
      fprintf(stderr, "The unsaved text of %s is kept in %s (its folder refused it: %s)\n", b->name,
              kept.c_str(), strerror(refused));
    message("INFO: Unsaved text kept in: ", kept.c_str());
    // The copy outlives the buffer: the next load offers it.
    b->autosave_kept = 1;
    written++;
  }
  return written;
}

int32_t Keep_Recovery_Copies(int cr) {
  int32_t written = 0;
  for (_BUFFER *b = BufList; b; b = b->next) {
    // Once a text: a copy that failed is tried again after the next edit,
    // not on every tick.
    if (!wants_copy(b) || b->recovery_changes == b->changes) continue;
    b->recovery_changes = b->changes;
    std::string kept;
    int refused;
    if (!write_recovery_copy(b, cr, &kept, &refused)) continue;
    // A copy of the text being edited: saving or closing the buffer
    // removes it, a crash leaves it for the next load.
    b->autosave_kept = 0;
    written++;
  }
  return written;
}

namespace {

// Compares the buffer's text, as it would be saved, with the file from its
// start. Answers true when they differ, with the first buffer position that
// differs and the file offset where the rest of the file starts.
bool first_difference(_BUFFER *b, DiskFile *d, int32_t *ml, int32_t *mc, int64_t *offset) {
  PS_FILE_Struct *f = &d->f;
  for (int32_t l = 0; l < b->lines; l++) {
    const _LINE *line = buf_line(b, l);
    *ml = l;
    for (int32_t i = 0; i < line->length; i++) {
      *mc = i;
      *offset = disk_taken(d);
      if (PS_getbyte(f) != line->text[i]) return true;
    }
    *mc = line->length;
    *offset = disk_taken(d);
    if (line->softwrap) {
      if (PS_getbyte(f) != ' ') return true;
      continue;
    }
    if (l == b->lines - 1 && b->no_final_eol) break;
    int c = PS_getbyte(f);
    bool ok;
    if (c == '\r') {
      int next = PS_getbyte(f);
      bool crlf = next == '\n';
      if (!crlf && next >= 0) f->current--;
      ok = b->eol == EOL_UNKNOWN || b->eol == (crlf ? EOL_CRLF : EOL_CR);
    } else {
      ok = c == '\n' && (b->eol == EOL_UNKNOWN || b->eol == EOL_LF);
    }
    if (!ok) return true;
  }
  *offset = disk_taken(d);
  if (b->lines > 0 && b->no_final_eol && !buf_line(b, b->lines - 1)->softwrap) {
    *ml = b->lines - 1;
    *mc = buf_line(b, b->lines - 1)->length;
  } else {
    *ml = b->lines;
    *mc = 0;
  }
  return PS_getbyte(f) >= 0;
}

}  // namespace

int Reload_Buffer(_BUFFER *b) {
  if (!b) return nobuffer;
  message("INFO: Reloading changed file: ", b->name);
  if (b->flags & BF_MODIFIED) {
    bool yes = ask(
        "The file `%s' has been changed on disk,\nand its buffer holds changes that are not "
        "saved.\n\nDo you want to reload the file ?",
        b->name, "Reload changed file");
    if (!yes) {
      Identity id = identity_of(b->name);
      if (id.ok) {
        b->declined_time = time_of(id.st);
        b->declined_ns = ns_of(id.st);
        b->declined_size = size_of(id.st);
        // The file seen and kept under the buffer's text: a save replaces
        // it unasked, when the name still leads as it did.
        if (id.link == (b->file_link != 0)) {
          b->file_dev = (uint64_t)id.st.st_dev;
          b->file_ino = (uint64_t)id.st.st_ino;
        }
      }
      return 0;
    }
  }
  DiskFile *d = disk_open(b->name);
  if (!d) return undefinedfilename;
  b->bom = skip_bom(d);
  int32_t ml = 0, mc = 0;
  int64_t offset = 0;
  if (!first_difference(b, d, &ml, &mc, &offset) && !d->error) {
    disk_close(d);
    Sync_FileTimeSize(b);
    return 0;
  }
  // The reload is one undo step of its own.
  const uint32_t flags = b->flags;
  Group_Undo(b);
  bool ok = !d->error && disk_seek(d, offset);
  if (ml < b->lines) buf_delete(b, ml, mc, b->lines, 0);
  EditStats st;
  memset(&st, 0, sizeof st);
  if (ok && PS_getbyte(&d->f) >= 0) {
    d->f.current--;
    if (edit_insert(b, ml, mc, &d->f, INS_RAW, &st, nullptr, nullptr) != 0) ok = false;
  }
  drop_empty_last(b);
  b->flags = flags;
  buf_noteutf8(b);
  Group_Undo(b);
  note_kinds(b, st);
  set_final_eol(b, d);
  if (!ok || d->error || st.failed || st.split) refuse_saving(b, b->name);
  disk_close(d);
  Sync_FileTimeSize(b);
  forget_answers(b);
  for (_VIEW *v = b->views; v; v = v->next) {
    if (v->cursor.line > ml || (v->cursor.line == ml && v->cursor.col > mc)) {
      v->cursor.line = ml;
      v->cursor.col = (int16_t)mc;
      Edit_Shell.update(v);
    }
  }
  return 1;
}

int32_t ReloadAll(void) {
  int32_t count = 0;
  for (_BUFFER *b = BufList; b; b = b->next) {
    if ((b->flags & BF_NOSAVE) || !b->name[0] || b->name[0] == '*') continue;
    Identity id = identity_of(b->name);
    if (!id.ok) {
      if (b->filetime != 0) message("ERROR: Can't access the file: ", b->name);
      continue;
    }
    if (same_identity(id.st, b->filetime, b->filetime_ns, b->filesize)) continue;
    if (same_identity(id.st, b->declined_time, b->declined_ns, b->declined_size)) continue;
    // Never read through a link another user made; said once.
    std::string foreign = foreign_link(b->name);
    if (!foreign.empty()) {
      message("WARNING: A link another user made, not reloaded: ", foreign.c_str());
      b->declined_time = time_of(id.st);
      b->declined_ns = ns_of(id.st);
      b->declined_size = size_of(id.st);
      continue;
    }
    if (Reload_Buffer(b) == 1) {
      Edit_Shell.InvalidateBuffer(b);
      count++;
    }
  }
  return count;
}

int Rename_Buffer(_BUFFER *b, const char *name) {
  if (!b || !name) return nobuffer;
  _BUFFER *other = Find_Buffer(name);
  if (other) {
    edit_move_to_front(other);
    return ioerror;
  }
  char *copy = edit_strdup(name);
  if (!copy) return VMerror;
  // The copy kept of the text goes with it: left under the old name, the
  // next load of that file would offer it.
  if (b->recovery_written) Clean_AutoSave_File(b);
  edit_index_remove(b);
  qfree(b->name);
  b->name = copy;
  edit_index_add(b);
  // The chooser asked about replacing the file of the new name: its
  // present state is what a save may replace.
  set_identity(b, identity_of(name));
  forget_answers(b);
  Edit_Shell.MakeWindowTitles();
  return 0;
}
