// The engine's files over edit buffers: inputs read from buffers line by
// line, outputs written into read-only buffers in versions and committed
// on close, TeX errors recorded against the console, and the engine told
// where a buffer changed.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "dvi.h"
#include "dvinav.h"
#include "edit.h"
#include "edit_shell.h"
#include "engine.h"
#include "exec.h"
#include "findel.h"
#include "findel_search.h"
#include "opstack.h"
#include "platform.h"
#include "xrt.h"

TeXError_Struct TeXError[TEX_ERRORS_MAX];
int32_t TeXErrorCount;
int32_t TeXErrorBar, SyncPreviewBar;
std::string TeXingState;
int32_t Engine_CaretIndex = -1;
int32_t Engine_HostTicks;

namespace {

const char *const LaTeX_Files[] = {"cls", "clo", "sty", "fd", "tfm", nullptr};
const char Preamble_Terminator[] = "\\begin{document}";
const char Console[] = "* Console *";

// Buffer flags of the engine's outputs.
const uint32_t TeXOutputFlag = 0x2000;    // written by the engine
const uint32_t TeXCommittedFlag = 0x800;  // a committed output

enum { PLACE_SOURCES = 20,
       PLACE_WORKING = 30 };
const int32_t Working_Tabs_Max = 50;  // tabs of the engine's outputs

void log(const char *text, const char *detail, int32_t level = 1) {
  KRVMessage(text, detail ? detail : "", level);
}

bool absolute(const char *name) { return name[0] == '/'; }

// TeX names that buffers keep: the engine's name record may not outlive the open.
const char *kept_name(const char *name) {
  static std::set<std::string> names;
  return names.insert(name).first->c_str();
}

std::string completed(const char *name) {
  if (name[0] == '*' || absolute(name)) return name;
  return cwd + name;
}

// Names as filenamecmp compares them: ASCII case and '\\' against '/'.
int same_name(const char *a, const char *b) {
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : (c == '\\' ? '/' : c); };
  for (; *a && *b; a++, b++)
    if (fold((unsigned char)*a) != fold((unsigned char)*b)) return 1;
  return *a || *b ? -1 : 0;
}

// The buffer of a name as the engine gives it (relative to cwd), found
// through the buffers' index: a run may write thousands of outputs.
_BUFFER *find_buffer(const char *name) {
  if (!name) return nullptr;
  std::string full = name;
  if (!full.empty() && full[0] != '*' && !absolute(name) && !cwd.empty())
    full = cwd + (cwd.back() == '/' || cwd.back() == '\\' ? "" : "/") + full;
  return Find_Buffer_By(full.c_str(), same_name);
}

bool in_list(const _BUFFER *buffer) { return Buffer_IsLive(buffer) != 0; }

_BUFFER *load_buffer(const char *name) { return Load_File(completed(name).c_str()); }

// Whether a file comes into an edit buffer whole: its size, its lines and
// each line's length within the buffers' limits. One past them is left to
// TeX, which reads it whole from the file, where a buffer would hold it cut
// and stop the host with its boxes. The answer is kept while the file
// stays as it was.
enum Fit { FITS,
           TOO_LARGE,
           TOO_LONG,
           UNREADABLE };

Fit scan_fit(int fd) {
  static char chunk[1 << 16];
  int64_t lines = 1, length = 0;
  bool cr = false;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return UNREADABLE;
    if (n == 0) return FITS;
    for (ssize_t i = 0; i < n; i++) {
      char c = chunk[i];
      if (c == '\n' && cr) {
        cr = false;
        continue;
      }
      cr = c == '\r';
      if (c == '\n' || c == '\r') {
        length = 0;
        if (++lines > BUF_MAXLINES) return TOO_LONG;
      } else if (++length > LINE_SEGMENT) {
        return TOO_LONG;
      }
    }
  }
}

Fit buffer_fit(const std::string &path) {
  struct Known {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    Fit fit;
  };
  static std::map<std::string, Known> known;
  int fd = plat_open_regular(path.c_str());
  if (fd < 0) return UNREADABLE;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return UNREADABLE;
  }
  auto at = known.find(path);
  if (at != known.end() && at->second.dev == st.st_dev && at->second.ino == st.st_ino &&
      at->second.size == st.st_size && at->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      at->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
    close(fd);
    return at->second.fit;
  }
  Fit fit = st.st_size > BUF_MAXFILE ? TOO_LARGE : scan_fit(fd);
  close(fd);
  known[path] = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, fit};
  return fit;
}

void attach(_BUFFER *b, int32_t placement) {
  if (b->views) return;
  _VIEW *v = AttachView(b, 0, 10);
  if (v) Edit_Shell.AttachWindow(v, 0, 0, 10, 10, placement);
}

void bind(TeXFile_Struct *file, _BUFFER *b, int32_t position) {
  file->buffer = b;
  file->served = 1;
  file->position = position;
}

// The buffer's end as a position and its character count.
void buffer_end(const _BUFFER *b, int32_t *line, int32_t *col) {
  *line = b->lines > 0 ? b->lines - 1 : 0;
  *col = b->lines > 0 ? buf_line(b, *line)->length : 0;
}

int32_t char_count(const _BUFFER *b) {
  int32_t line, col;
  buffer_end(b, &line, &col);
  return buf_dist(b, 0, 0, line, col);
}

// Cuts the buffer after `position` characters.
void cut_at(_BUFFER *b, int32_t position) {
  int32_t line = 0, col = 0, eline, ecol;
  buf_shift(b, 0, 0, position, &line, &col);
  buffer_end(b, &eline, &ecol);
  if (line < eline || (line == eline && col < ecol)) buf_delete(b, line, col, eline, ecol);
}

void views_to_end(_BUFFER *b) {
  int32_t line, col;
  buffer_end(b, &line, &col);
  for (_VIEW *v = b->views; v; v = v->next) {
    v->cursor.line = line;
    v->cursor.col = (int16_t)col;
    v->scroll.line = v->vislines <= line ? line - v->vislines + 1 : 0;
  }
}

void clear_lines(_BUFFER *b) {
  if (b->lines > 0) buf_DeleteLines(b, 0, b->lines);
}

// A document may write thousands of files: beyond the first tabs of the
// working files they are listed in the messages, each once, and kept as
// buffers that an open by name shows.
void attach_working(_BUFFER *b) {
  if (b->views) return;
  int32_t tabs = 0;
  for (const _BUFFER *o = BufList; o; o = o->next)
    if (o->views && (o->flags & (TeXOutputFlag | TeXCommittedFlag))) tabs++;
  if (tabs >= Working_Tabs_Max) {
    static std::set<std::string> listed;
    if (listed.insert(b->name).second) log("INFO: Working file, not opened as a tab: ", b->name);
    return;
  }
  attach(b, PLACE_WORKING);
}

// A target that lies in another window's notebook than its source moves
// to the working files; one without a view gets one there.
void place_copy(const _BUFFER *source, _BUFFER *target) {
  if (target->views && source->views && target->views->window && source->views->window &&
      target->views->window != source->views->window) {
    _VIEW *v = target->views;
    Edit_Shell.DetachWindowEx(v);
    if (IsViewAttached(v)) DetachView(v);
  }
  attach_working(target);
}

// Commits and re-versions may write only into engine outputs or new
// buffers: never over a source the user edits.
bool writable_copy(const _BUFFER *b) {
  return (b->flags & (TeXOutputFlag | TeXCommittedFlag)) || ((b->flags & BF_NEW) && b->lines == 0);
}

std::string versioned(const char *name, int32_t version) {
  if (version < 0) return name;
  char suffix[16];
  snprintf(suffix, sizeof suffix, "_%d", (int)version);
  return std::string(name) + suffix;
}

// The console line an error is recorded against: the last one, or the one
// before when the last is empty and not the first.
int32_t last_console_line(const _BUFFER *b) {
  int32_t last = b->lines - 1;
  if (last > 0 && buf_line(b, last)->length == 0) last--;
  return last;
}

void drop_errors_from(int32_t console_line) {
  while (TeXErrorCount > 0 && TeXError[TeXErrorCount - 1].console_line >= console_line)
    TeXErrorCount--;
}

std::string optimal_name(const char *name) {
  if (!cwd.empty() && strncmp(name, cwd.c_str(), cwd.size()) == 0) return name + cwd.size();
  return name;
}

// The time the engine's calls into the host take, for the trace.
struct HostClock {
  int32_t start = Engine_TraceClock();
  ~HostClock() {
    uint32_t took = (uint32_t)Engine_TraceClock() - (uint32_t)start;
    Engine_HostTicks = (int32_t)((uint32_t)Engine_HostTicks + took);
  }
};

}  // namespace

static_assert(KERNSET_OUTPUT_LINES <= BUF_MAXLINES,
              "the engine hands over no output a buffer cannot hold");

int IsBufferableFile(const char *name) {
  if (!name || absolute(name)) return 0;
  const char *dot = strrchr(name, '.');
  if (!dot) return 1;
  for (int i = 0; LaTeX_Files[i]; i++)
    if (strcasecmp(dot + 1, LaTeX_Files[i]) == 0) return 0;
  return 1;
}

int TeXOpenInput_Proc(TeXFile_Struct *file) {
  HostClock clock;
  const char *name = file->name->name;
  log("TeX Openning: ", name, 1);
  log("INFO: TeX Openning: ", name, 2);
  _BUFFER *b = find_buffer(name);
  if (b) {
    log("Openning file from buffer: ", b->name);
    if (b->texname && strcasecmp(b->texname, name) != 0) {
      log("INFO: Source file: ", b->name);
      log("Fixed name from:   ", b->texname);
      log("           to:     ", name);
    }
  } else {
    if (!IsBufferableFile(name)) return 0;
    // A FIFO or a device in the file's place is no text to serve: TeX,
    // which reads regular files only, says so itself.
    struct stat st;
    if (stat(completed(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      log("WARNING: not a regular file, not read: ", completed(name).c_str());
      return 0;
    }
    Fit fit = buffer_fit(completed(name));
    // Named as TeX names it: a message holds 100 characters.
    if (fit == TOO_LARGE) {
      char text[80];
      snprintf(text, sizeof text, "WARNING: Over %lld MiB, no buffer, left to TeX: ", (long long)(BUF_MAXFILE >> 20));
      log(text, name);
      return 0;
    }
    if (fit == TOO_LONG) {
      log("INFO: Longer than a buffer holds, left to TeX: ", name);
      return 0;
    }
    b = load_buffer(name);
    if (!b) {
      log("WARNING: can't load buffer: ", completed(name).c_str());
      return 0;
    }
    b->flags |= BF_TEXSOURCE;
    attach(b, PLACE_SOURCES);
  }
  b->texname = kept_name(name);
  bind(file, b, 0);
  return 1;
}

namespace {

// The engine may keep its state from here on: the line before the
// physical line i ends the preamble.
void note_preamble_end(const _BUFFER *b, int32_t i) {
  const int32_t n = (int32_t)sizeof Preamble_Terminator - 1;
  if (i <= 0) return;
  const _LINE *before = buf_line(b, i - 1);
  if (before->length >= n && memcmp(before->text, Preamble_Terminator, (size_t)n) == 0) {
    char text[256];
    int32_t m = before->length < 255 ? before->length : 255;
    memcpy(text, before->text, (size_t)m);
    text[m] = 0;
    log("INFO: Adding Save state after: ", text);
    Set_SaveState(2);
  }
}

}  // namespace

int TeXInput_Proc(TeXFile_Struct *file, char *destination, int32_t capacity) {
  HostClock clock;
  if (file->stream == 's') {
    log("WARNING:  input_line(stdin,...) -> returns EMPTY line", "");
    return -1;
  }
  _BUFFER *b = (_BUFFER *)file->buffer;
  if (!b || !in_list(b)) return 0;
  int32_t i = file->position;
  if (i < 0 || i >= b->lines) {
    log("TeX input_line returns: ", "EOF");
    return -1;
  }
  note_preamble_end(b, i);
  int32_t count = 0;
  while (i < b->lines) {
    const _LINE *l = buf_line(b, i++);
    int32_t room = capacity - count - 2;  // the blank and the NUL
    if (room < 0) break;
    int32_t piece = l->length < room ? l->length : room;
    memcpy(destination + count, l->text, (size_t)piece);
    count += piece;
    destination[count++] = ' ';
    destination[count] = 0;
    if (!l->softwrap || count + 2 > capacity) break;
  }
  file->position = i;
  return count;
}

// The lines as TeXInput_Proc gives them, in one call: the engine's copy of
// a long file costs the GUI thread one pass over the lines, not a call a line.
int64_t TeXInputText_Proc(TeXFile_Struct *file, char *destination, int64_t capacity) {
  HostClock clock;
  _BUFFER *b = (_BUFFER *)file->buffer;
  if (file->stream == 's' || !b || !in_list(b) || file->position < 0) return -1;
  int64_t length = 0;
  for (int32_t i = file->position; i < b->lines; i++) {
    const _LINE *l = buf_line(b, i);
    length += l->length + (l->softwrap && i + 1 < b->lines ? 1 : 2);
  }
  if (length > capacity || !destination) return length;
  char *at = destination;
  for (int32_t i = file->position; i < b->lines; i++) {
    const _LINE *l = buf_line(b, i);
    if (i == file->position || !buf_line(b, i - 1)->softwrap) note_preamble_end(b, i);
    memcpy(at, l->text, (size_t)l->length);
    at += l->length;
    *at++ = ' ';
    if (!l->softwrap || i + 1 == b->lines) *at++ = '\n';
  }
  file->position = b->lines;
  return length;
}

const char *TeXInputExists_Proc(const char *name) {
  _BUFFER *b = find_buffer(name);
  if (!b) return nullptr;
  if (name[0] == '*' || absolute(name)) return b->texname ? b->texname : b->name;
  size_t n = cwd.size();
  return strlen(b->name) > n ? b->name + n : b->name;
}

int TeXFileReVersion_Proc(const char *name, int32_t from, int32_t to, int32_t remove) {
  HostClock clock;
  log("INFO: File ReVersion of: ", name);
  std::string source_name = versioned(name, from), target_name = versioned(name, to);
  _BUFFER *source = find_buffer(source_name.c_str());
  _BUFFER *target = find_buffer(target_name.c_str());
  if (source) {
    if (target && !writable_copy(target)) {
      log("WARNING: not an output of TeX, left as it is: ", target->name);
      return 1;
    }
    if (!target) target = load_buffer(target_name.c_str());
    if (!target) {
      log("WARNING: can't create buffer: ", target_name.c_str());
      return 1;
    }
    target->flags = (target->flags & ~(uint32_t)BF_UNDO) | BF_NOSAVE | BF_READONLY;
    clear_lines(target);
    buf_dup(source, target);
    target->flags |= TeXOutputFlag;
    place_copy(source, target);
  } else if (remove && target && writable_copy(target)) {
    DestroyBuffer(target);
  }
  return 1;
}

int TeXOpenOutput_Proc(TeXFile_Struct *file, int32_t position) {
  HostClock clock;
  const char *name = file->name->name;
  if (file->name->version == 1) TeXFileReVersion_Proc(name, -1, 0, 1);
  std::string vname = versioned(name, file->name->version);
  _BUFFER *b = find_buffer(vname.c_str());
  if (b && !writable_copy(b)) {
    log("WARNING: can't create buffer: ", vname.c_str());
    return 0;
  }
  if (b) {
    cut_at(b, position);
    views_to_end(b);
  } else {
    // No window: the engine commits each version as it writes it, and a
    // window made and closed again for each of thousands of outputs
    // would hold the host for minutes. The committed buffer gets one.
    b = load_buffer(vname.c_str());
    if (!b) {
      log("WARNING: can't create buffer: ", vname.c_str());
      return 0;
    }
  }
  bind(file, b, position);
  file->bound = 2;
  b->flags = (b->flags & ~(uint32_t)(BF_MODIFIED | BF_UNDO)) | BF_NOSAVE | BF_READONLY |
             TeXOutputFlag;
  return 1;
}

int TeXOutput_Proc(TeXFile_Struct *file, const char *text, int32_t length) {
  HostClock clock;
  _BUFFER *b;
  if (file->bound == 1) {
    const char *name = file->stream == 's' ? Console : file->name->name;
    b = file->stream == 's' ? Find_Buffer(Console) : find_buffer(name);
    if (!b) {
      log("ERROR: Can't find buffer: ", name);
      return 0;
    }
    bind(file, b, char_count(b));
    file->bound = 2;
    b->flags = (b->flags & ~(uint32_t)BF_UNDO) | BF_NOSAVE | BF_READONLY | TeXOutputFlag;
  } else {
    b = (_BUFFER *)file->buffer;
    if (!b || !in_list(b)) return 0;
  }
  if (length > 0) {
    // Past a buffer's lines the text is refused here, with a message, not
    // with the editor's box: the engine's work never opens a modal box.
    int64_t lines = b->lines > 0 ? b->lines : 1;
    for (const char *at = text; (at = (const char *)memchr(at, '\n', (size_t)(text + length - at)));
         at++)
      lines++;
    if (lines > BUF_MAXLINES) {
      static std::set<std::string> said;
      if (said.insert(b->name).second)
        log("WARNING: TeX output longer than a buffer holds, not loaded: ", b->name);
      return 0;
    }
    int32_t line, col, eline, ecol;
    buffer_end(b, &line, &col);
    buf_insert(b, line, col, (const uint8_t *)text, length, &eline, &ecol);
  }
  file->position += length;
  b->flags &= ~(uint32_t)BF_MODIFIED;
  views_to_end(b);
  return 1;
}

int TeXOutputSeek_Proc(TeXFile_Struct *file, int32_t position) {
  HostClock clock;
  _BUFFER *b = (_BUFFER *)file->buffer;
  if (file->bound != 2 || !b || !in_list(b)) return 0;
  if (file->position > position) {
    int32_t line = 0, col = 0, eline, ecol;
    buf_shift(b, 0, 0, position, &line, &col);
    cut_at(b, position);
    buffer_end(b, &eline, &ecol);
    int32_t count = char_count(b);
    if (eline != line || ecol != col || count != position) {
      char text[160];
      snprintf(text, sizeof text, "%d,%d -> Seek(%p,%d) -> %d,%d (Pos=%d)", (int)line, (int)col,
               (void *)file, (int)position, (int)eline, (int)ecol, (int)count);
      log("ERROR: TeXOutputSeek_Proc: ", text);
    }
    file->position = position;
    b->flags &= ~(uint32_t)BF_MODIFIED;
    views_to_end(b);
  }
  if (file->stream == 's' && b->lines > 0) {
    drop_errors_from(last_console_line(b));
    if (TeXErrorCount == 0) ShowTeXErrorBar(0);
  }
  return 1;
}

int TeXOutputClose_Proc(TeXFile_Struct *file, int32_t commit) {
  HostClock clock;
  const char *name = file->name ? file->name->name : "";
  log("INFO: TeX Close: ", name);
  _BUFFER *copy = (_BUFFER *)file->buffer;
  if (file->stream == 's' || file->bound != 2 || !copy || !in_list(copy)) return 0;
  if (!commit) return 1;
  _BUFFER *b = find_buffer(name);
  if (b && !writable_copy(b)) {
    // A document that writes the name of an open source would wipe it.
    log("WARNING: TeX output refused, the buffer is a source: ", b->name);
    return 0;
  }
  if (!b) b = load_buffer(name);
  if (!b) {
    log("WARNING: can't create buffer: ", name);
    return 0;
  }
  b->flags = (b->flags & ~(uint32_t)BF_UNDO) | BF_NOSAVE;
  clear_lines(b);
  buf_dup(copy, b);
  place_copy(copy, b);
  b->flags |= TeXCommittedFlag | BF_READONLY;
  Buffer = b;
  if (b->views) View = b->views;
  PS_exec_Custom("$FileClosed");
  return 1;
}

int Error_Hook_Proc(const char *name, int32_t line, int32_t column) {
  HostClock clock;
  char text[96];
  snprintf(text, sizeof text, "INFO: TeXError line=%d, col=%d, file=", (int)line, (int)column);
  log(text, name);
  _BUFFER *console = Find_Buffer_By(Console, strcmp);
  if (!console || console->lines < 1) return 0;
  int32_t at = last_console_line(console);
  buf_line(console, at)->marker = 14;
  drop_errors_from(at);
  _BUFFER *source = find_buffer(name);
  if (!source) log("WARNING: Can't find buffer: ", name);
  if (TeXErrorCount < TEX_ERRORS_MAX) TeXError[TeXErrorCount++] = {at, source, line, column};
  if (TeXErrorCount > 0) ShowTeXErrorBar(1);
  return 1;
}

void Engine_Notice(const char *text) {
  if (text) KRVMessage("WARNING: ", text, 4);
}

void State_Notifier(const char *text) {
  TeXingState = text ? text : "";
}

int Localize_TeX_Processor(void) {
  KRVSetStateNotifier(State_Notifier);
  Engine_DVI = DVIBUF_Init(1);
  Set_Input_Procs(TeXOpenInput_Proc, TeXInput_Proc);
  if (Engine_SetInputTextProc) Engine_SetInputTextProc(TeXInputText_Proc);
  if (Engine_SetNoticeProc) Engine_SetNoticeProc(Engine_Notice);
  Enable_StdIn_Redirection(1);
  Set_InputExists_Proc(TeXInputExists_Proc);
  Set_Output_Procs(TeXOpenOutput_Proc, TeXOutput_Proc);
  Set_OutputSeek_Proc(TeXOutputSeek_Proc);
  Set_OutputClose_Proc(TeXOutputClose_Proc);
  Enable_StdOut_Redirection(1);
  Set_FileReVersion_Proc(TeXFileReVersion_Proc);
  if (!Set_Error_Hook(Error_Hook_Proc)) log("WARNING: TeX Error Hook ", "isn't setup");
  Engine_InstallSeams();
  Engine_LocalizeAsync();
  return 1;
}

void Sync_DVI(DVIFile_Struct *document, int clear_fonts) {
  DVIBUF_Struct *mirror = DVIBuf_Ptr();
  if (!document || !mirror || !Engine_DVI) return;
  log("INFO: Sync_DVI - ", clear_fonts ? "ClearFonts" : "Progressive");
  // An engine that holds fewer pages than the document showed has changed
  // the pages from there on (a settled reference, a file it watches): their
  // pictures and the fonts it may have numbered anew go.
  int32_t pages = mirror->pages > 0 ? mirror->pages : 0;
  bool dropped = document->engine == mirror && pages < document->pages;
  if (dropped && !clear_fonts) {
    char text[48];
    snprintf(text, sizeof text, "%d of %d", (int)pages, (int)document->pages);
    log("INFO: Sync_DVI - pages changed from ", text);
  }
  document->pages = pages;
  document->page_offsets = mirror->page_offsets;
  document->page_numbers = mirror->page_numbers;
  document->color_stacks = mirror->color_stacks;
  document->backgrounds = mirror->backgrounds;
  bool fonts_freed = false;
  if ((clear_fonts || dropped) && document->engine == mirror)
    fonts_freed = DVI_DropFontsFrom(document, Engine_DVI->font_mark) != 0;
  if (dropped && !clear_fonts) {
    // With the first page (its headers) and every font as they were, a
    // later page the run made again byte for byte keeps its picture.
    if (pages >= 1 && !fonts_freed)
      Edit_Shell.Recheck_PageCache(pages);
    else
      Edit_Shell.Clear_PageCache("Sync_DVI/Changed", pages);
    Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
  }
  if (!clear_fonts) Update_All();
}

_BUFFER *TeXFile_Buffer(int32_t position) {
  if (position == 0) {
    log("WARNING-TeXFile_Buffer: ", "TeXFile == 0");
    return nullptr;
  }
  char name[PATH_MAX];
  if (!Get_Source_File(position, name, sizeof name)) return nullptr;
  return find_buffer(name);
}

void ShowTeXErrorBar(int flag) {
  if (flag == TeXErrorBar) return;
  TeXErrorBar = flag;
  PS_PushBoolean(flag);
  PS_exec_Custom("$ToggleTeXErrorBar");
}

void ShowSyncPreview(int flag) {
  if (flag == SyncPreviewBar || Engine_CaretIndex < -1) return;
  SyncPreviewBar = flag;
  PS_PushBoolean(flag);
  PS_exec_Custom("$ToggleSyncPreviewBar");
}

void InvalidateBuffer(_BUFFER *b) {
  if (!TeXIsReady) {
    log("WARNING-InvalidatePages: ", "Kernset is yet not ready.");
    return;
  }
  if (!b || b->minline >= b->lines) return;
  log("INFO: Modifications on buffer ", b->name);
  log("      TeXname = ", b->texname ? b->texname : "(NULL)");
  int32_t line = buf_computeline(b, b->minline) + 1;
  std::string name = b->texname ? b->texname : optimal_name(b->name);
  InvalidatePages(name.c_str(), line);
  b->minline = b->lines;
  b->mincol = 0;
  // Off the GUI thread the pages shown stay until the new ones are made.
  DVIBUF_Struct *mirror = DVIBuf_Ptr();
  if (dvi && mirror && dvi->engine == mirror && !Engine_Async()) {
    Sync_DVI(dvi, 1);
    Edit_Shell.Clear_PageCache("InvalidateBuffer/Pages", dvi->pages);
    Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
  }
}

void Engine_InstallEditShell(void) {
  Edit_Shell.InvalidateBuffer = InvalidateBuffer;
  Edit_Shell.RestartTeX = RestartTeX;
  Edit_Shell.Sync_DVI = [](int32_t clear_fonts) { Sync_DVI(dvi, clear_fonts); };
  Edit_Shell.DVI_PageCount = []() -> int32_t { return dvi ? dvi->pages : 0; };
}
