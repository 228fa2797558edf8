// The pages of a document, drawn by the program's page process into
// memory the page view shows (an engine's pages cross as a copy of their
// own, written again when the page asked changed); the notice on a page it
// could not draw, drawn here from its reason as text.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "appfont.h"
#include "bracket.h"
#include "draw.h"
#include "dvi.h"
#include "dvi_seams.h"
#include "dvinfo.h"
#include "enginecopy.h"
#include "fontmake.h"
#include "gstate.h"
#include "navigation.h"
#include "pageclient.h"
#include "pagedraw.h"
#include "pagewire.h"
#include "pageview.h"
#include "plat_args.h"
#include "psdriver.h"
#include "sandbox.h"
#include "radevor.h"
#include "window_shell.h"
#include "xrt.h"

namespace {

PageSession_Struct *Session = nullptr;

// What the page process holds: a rewrite of the file is another document.
struct Shown {
  const void *document = nullptr;
  std::string path;
  int64_t time = 0, size = 0;
  uint64_t inode = 0;
  bool operator==(const Shown &o) const {
    return document == o.document && path == o.path && time == o.time && size == o.size && inode == o.inode;
  }
};
Shown Held;
uint64_t Generation = 0;
// Fonts a page asked for are being made.
bool FontsAwaited = false;
// The engine's document the copy is of.
DVIEngineCopy_Struct Copy;
const void *CopyOf = nullptr;

// The document's outline is rebuilt only when what it holds changed: the
// entries a generation's headers added, or the document read again (an
// engine's run, while its page is drawn). For a document whose outline
// was built once, that waits until its pages have been quiet a moment:
// typing makes a generation a key, and no key waits for the outline.
struct OutlineLater : wxTimer {
  const void *built = nullptr;  // the document whose headers' outline came first
  const void *document = nullptr;
  std::string path;
  bool entries_due = false, reading_due = false;
  std::vector<DVIHeaderOutline_Entry> entries;
  void Notify() override;
};
OutlineLater *Later = nullptr;
const int kOutlineQuietMs = 500;
// The document's own reading of its outline (OpenDoc, the table of
// contents, the headers' entries kept).
void (*Read_Outline)(DVIFile_Struct *document) = nullptr;

void OutlineLater::Notify() {
  bool same = dvi && dvi == document && path == (dvi->path ? dvi->path : "");
  bool rebuilt = same && entries_due && DVI_KeepHeaderOutline(dvi, entries);
  if (same && reading_due && !rebuilt && Read_Outline) Read_Outline(dvi);
  entries_due = reading_due = false;
}

// The waiting rebuild of the document, or null when it is rebuilt now:
// its outline was never built (`first` marks it built), or no window runs
// to take the timer.
OutlineLater *later_for(const DVIFile_Struct *d, bool first) {
  if (!d || !Toolkit_Windows()) return nullptr;
  if (!Later) Later = new OutlineLater;
  if (Later->built != d) {
    if (first) {
      Later->Stop();
      Later->entries_due = Later->reading_due = false;
      Later->built = d;
    }
    return nullptr;
  }
  Later->document = d;
  Later->path = d->path ? d->path : "";
  Later->StartOnce(kOutlineQuietMs);
  return Later;
}

void keep_outline(const PageDrawResult_Struct &r) {
  std::vector<DVIHeaderOutline_Entry> entries;
  for (const PageOutline_Entry &e : r.header_outline) entries.push_back({e.level, e.title, e.destination});
  if (OutlineLater *later = later_for(dvi, true)) {
    later->entries = std::move(entries);
    later->entries_due = true;
    return;
  }
  DVI_KeepHeaderOutline(dvi, entries);
}

// The document's reading asks for its outline: while a page is drawn it
// waits as the headers' entries do.
void read_outline(DVIFile_Struct *d) {
  OutlineLater *later = In_Display_Paint > 0 ? later_for(d, false) : nullptr;
  if (later) later->reading_due = true;
  else if (Read_Outline) Read_Outline(d);
}

void end_session() {
  PageSession_Delete(Session);
  Session = nullptr;
  DVI_HeadersElsewhere = 0;
  DVI_EngineCopyRemove(&Copy);
  CopyOf = nullptr;
}

Shown shown_now() {
  Shown s;
  s.document = dvi;
  if (dvi && dvi->engine) {
    s.path = Copy.path;
    s.time = (int64_t)Copy.generation;
    return s;
  }
  s.path = dvi && dvi->path ? dvi->path : "";
  if (dvi) s.time = dvi->file_time, s.size = dvi->file_size, s.inode = dvi->file_inode;
  return s;
}

// The copy holds the page as the engine has it now: false when it cannot.
bool engine_pages(int32_t page) {
  if (CopyOf != dvi) {
    DVI_EngineCopyRemove(&Copy);
    CopyOf = dvi;
  }
  return DVI_EngineCopyUpTo(&Copy, dvi, page) != 0;
}

// The copy's special positions back to the engine's, where its links and
// marks are read; a link target likewise.
void engine_places(PageDrawResult_Struct *r) {
  for (std::array<int32_t, 8> &l : r->links) {
    int32_t at = DVI_EnginePlace(Copy.places, l[2]);
    if (at >= 0) l[2] = at;
  }
  for (auto &target : r->targets) target.first = DVI_EnginePlace(Copy.places, target.first);
}

// A page the window waits for. Under a paint no event may run (the
// toolkit is drawing the window): past a moment the page is drawn again
// after the paint. Outside one, after a moment a box
// says the page is being drawn and takes the user's events (the window's
// are held meanwhile, as an export's box holds them).
struct PageWait {
  int32_t page = 0;
  int64_t start = 0;
  Walled_Wait wait = WALLED_IN_PAINT;
  bool box = false, put_off = false;
};
PageWait Waiting;
// A page's code may take its second, longer on a busy machine.
const int64_t kPaintWaitMs = 3000, kDrawBoxMs = 1000;

bool page_going() {
  int64_t waited = PageWire_Now() - Waiting.start;
  if (Waiting.wait == WALLED_PUT_OFF) {
    Waiting.put_off = waited >= kPaintWaitMs;
    return !Waiting.put_off;
  }
  if (!Waiting.box) {
    if (waited < kDrawBoxMs || !Toolkit_Windows() || !wxEventLoopBase::GetActive()) return true;
    char title[48];
    snprintf(title, sizeof title, "Drawing page %d", (int)Waiting.page + 1);
    // Another job's box is up: the page waits for its limit.
    Waiting.box = WindowShell.Progress_StartJob(title) != 0;
    if (Waiting.box) WindowShell.Progress_Message("The page is being drawn; Cancel or Escape stops it", -1);
    return true;
  }
  return WindowShell.Progress_Going() != 0;
}

int antialias() {
  int on = 1;
  PS_getdevparam("Display", "Antialiasing", &on);
  return on;
}

}  // namespace

void RaDEvor_StartPages(void) {
  if (Session) return;
  Session = PageSession_New(PageProcess_Program(PageProcess_Name).c_str());
  DVI_HeadersElsewhere = Session != nullptr;
  DVISeams_Struct seams = DVI_GetSeams();
  if (seams.ReLoad_Outline != read_outline) {
    Read_Outline = seams.ReLoad_Outline;
    seams.ReLoad_Outline = read_outline;
    DVI_SetSeams(&seams);
  }
  static bool registered = false;
  if (!registered) registered = atexit(end_session) == 0;
}

void RaDEvor_EndPages(void) { end_session(); }

bool Walled_Pages(void) { return Session && dvi; }

pid_t Walled_Pid(void) { return Session ? PageSession_Pid(Session) : -1; }

int Walled_Export(const PageExport_Struct &e, PageExportResult_Struct *r) {
  // The process that draws the pages shown writes them, sparing the user
  // a start, while the file is still the one it read; a file rewritten
  // since, an engine's pages or fonts being made go to a fresh process.
  struct stat st;
  bool held = Session && dvi && !dvi->engine && !FontsAwaited && shown_now() == Held && dvi->path &&
              stat(dvi->path, &st) == 0 &&
              Held.time == (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec && Held.size == st.st_size &&
              Held.inode == (uint64_t)st.st_ino;
  int ok = held ? PageSession_Export(Session, e, r)
                : PageProcess_Export(PageProcess_Program(PageProcess_Name).c_str(), e, r);
  // The session's spare started before the fonts the pages asked for are
  // made: the export written again, and the next page, get fresh ones.
  if (Page_WantFonts(r->fonts)) FontsAwaited = true;
  return ok;
}

std::string Walled_DocumentPath(const DVIFile_Struct *d) {
  std::string path = d && d->path ? d->path : "";
  if (!path.empty() && path[0] != '/') path = plat_current_folder() + "/" + path;
  return path;
}

std::string Walled_DocumentFolder(const DVIFile_Struct *d) {
  char cwd[PATH_MAX];
  GetDVICwd(d, cwd, sizeof cwd);
  std::string folder = cwd;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder[0] != '/') folder = plat_current_folder() + "/" + folder;
  return folder;
}

namespace {
template <typename Request>
void settings(Request *q) {
  q->time_limit = PS_DocumentTimeLimit;
  // The system's paper, else the program's: the page process's walls keep
  // the system's paper files from it.
  q->paper[0] = PS_PaperWidth;
  q->paper[1] = PS_PaperHeight;
  DVI_SystemPaper(&q->paper[0], &q->paper[1]);
  q->margins[0] = LeftMarging;
  q->margins[1] = TopMarging;
  q->magnification = Current_Mag;
  q->show = (uint32_t)DVI_ShowMask();
}
}  // namespace

void Walled_Settings(PageExport_Struct *e) { settings(e); }
void Walled_Settings(PageDraw_Struct *d) { settings(d); }

namespace {
// A font the document's DVI defines and those its virtual fonts name.
void defined_font(const AppFont_Struct *f, std::set<std::string> *names, int depth) {
  if (!f || !f->name || depth > 8 || !names->insert(f->name).second || !f->vf_struct) return;
  for (int i = 0; i < APP_VF_FONTS; i++) defined_font(f->vf_struct[i].font, names, depth + 1);
}
}  // namespace

bool Page_WantFonts(const std::vector<std::string> &fonts) {
  // Only fonts the document uses, and only so many names in the program's
  // life, may start the font maker; one asked again is made again only
  // when its file went since.
  static std::set<std::string> asked;
  const size_t kAskedMax = 1024;
  std::set<std::string> defined;
  if (!fonts.empty() && dvi)
    for (const DVIFont_Struct *f = dvi->fonts; f; f = f->next) defined_font(f->font, &defined, 0);
  for (const std::string &font : fonts)
    if (defined.count(font) && (asked.count(font) || (asked.size() < kAskedMax && asked.insert(font).second)))
      DVI_FontsWant(font.c_str());
  return DVI_FontsPending() > 0;
}

int Walled_Draw(int32_t page, const PageBitmap_Struct &bitmap, PageDrawResult_Struct *r, Walled_Wait wait) {
  if (!Walled_Pages()) return 0;
  const int32_t start = iclock();
  // The engine's magnification, as the view's own drawing takes it.
  if (dvi->engine && dvi->engine->mag != dvi->mag) {
    dvi->mag = dvi->engine->mag;
    dvi->magnification = (float)(dvi->mag / 1000.0);
  }
  if (dvi->engine && !engine_pages(page)) {
    r->why = DVI_EngineCopyFailure();
    message("ERROR: The page process did not draw the page: ", r->why.c_str());
    return 0;
  }
  const int32_t copied = iclock();
  Shown now = shown_now();
  // Another document ends the process; the same one rewritten is read
  // again as a new generation.
  if (now.document != Held.document || now.path != Held.path) PageSession_Forget(Session);
  if (!(now == Held)) {
    Held = now;
    Generation++;
  }
  // A process keeps what its searches found missing: a fresh one finds
  // the fonts made since.
  if (FontsAwaited && DVI_FontsPending() == 0) {
    FontsAwaited = false;
    PageSession_Forget(Session);
  }
  PageDraw_Struct d;
  d.dvi_path = dvi->engine ? Copy.path : Walled_DocumentPath(dvi);
  if (dvi->engine) d.folder = Walled_DocumentFolder(dvi);
  d.page = page;
  d.zoom = dvinfo.zoom;
  d.width = bitmap.width;
  d.height = bitmap.height;
  d.paper_color = iColor(7);
  DVI_ColorTable(d.colors.data());
  d.antialias = antialias() != 0;
  d.window = true;
  // The window's limit while a paint lasts.
  Walled_Settings(&d);
  d.generation = Generation;
  if (wait != WALLED_IN_PAINT) d.going = page_going;
  Waiting = {page, PageWire_Now(), wait, false, false};
  const void *document = dvi;
  int drawn = PageSession_Draw(Session, d, bitmap, r);
  if (Waiting.box) WindowShell.Progress_End();
  Waiting.box = false;
  static const bool trace = getenv("TILVEX_TRACE") != nullptr;
  if (Waiting.put_off) {
    if (trace) fprintf(stderr, "radevor: page %d put off past the paint\n", (int)page + 1);
    return -1;
  }
  // The box's events may have brought another document: these records
  // are not its.
  if (dvi != document || !dvi) {
    *r = PageDrawResult_Struct();
    r->why = "the document changed while the page was drawn";
    return 0;
  }
  if (dvi->engine) engine_places(r);
  if (trace) {
    if (drawn)
      fprintf(stderr, "radevor: page %d drawn by the page process (walls %d) in %.1f ms, %.1f ms of them the copy\n",
              (int)page + 1, r->walls, iclock_ms(iclock() - start), iclock_ms(copied - start));
    else
      fprintf(stderr, "radevor: page %d not drawn by the page process%s: %s\n", (int)page + 1,
              r->process_failed ? " (it failed)" : "", r->why.c_str());
  }
  // Files of the document's folder the walls left out, said once a process.
  if (r->walls == SANDBOX_FULL && !r->walls_note.empty()) message("WARNING: More entries than the page process may read, in ", r->walls_note.c_str());
  if (Page_WantFonts(r->fonts)) FontsAwaited = true;
  // Names no program makes: said once, as the program's own pages say them.
  Page_WantFonts(r->lost_fonts);
  PS_DocumentTimeOuts += (uint32_t)r->timeouts;
  DVI_StoppedSkips += (uint32_t)r->skips;
  for (const auto &target : r->targets)
    if (target.first >= 0) DVI_SetMarkLink(dvi, target.first, target.second);
  if (r->header_outline_given) keep_outline(*r);
  if (r->stopped) message("The drawing of the page was stopped", "");
  else if (!drawn) message("ERROR: The page process did not draw the page: ", r->why.c_str());
  return drawn;
}

std::string Walled_Notice(const PageDrawResult_Struct &r) {
  if (r.stopped) return "The drawing of this page was stopped.";
  return (r.process_failed ? "This page's code stopped the page drawer: " : "This page could not be drawn: ") + r.why;
}

namespace {

// The notice's letters: printable ASCII as it is, anything else one '?'
// a character.
std::vector<uint8_t> plain_letters(const std::string &text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size() && out.size() < 400; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return out;
}

}  // namespace

void Draw_PageNotice(DrawContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height, const std::string &text) {
  static DrawFont *font = Draw_SystemFont("Helvetica");
  if (!ctx || width < 8 || height < 8) return;
  double size = width / 40.0 < 9 ? 9 : width / 40.0;
  double left = x + width / 12.0, right = x + width - width / 12.0;
  std::vector<uint8_t> letters = plain_letters(text);
  // Lines broken at spaces within the page's width.
  std::vector<std::vector<uint32_t>> lines(1);
  std::vector<uint32_t> word;
  double line_w = 0, word_w = 0, space = font ? Draw_GlyphAdvance(font, Draw_MacRomanGlyph(font, ' ')) * size / 1000 : 0;
  letters.push_back(' ');
  for (uint8_t c : letters) {
    if (!font) break;
    if (c != ' ') {
      uint32_t g = Draw_MacRomanGlyph(font, c);
      word.push_back(g);
      word_w += Draw_GlyphAdvance(font, g) * size / 1000;
      continue;
    }
    if (!lines.back().empty() && left + line_w + space + word_w > right) {
      lines.emplace_back();
      line_w = 0;
    }
    if (!lines.back().empty()) {
      lines.back().push_back(Draw_MacRomanGlyph(font, ' '));
      line_w += space;
    }
    lines.back().insert(lines.back().end(), word.begin(), word.end());
    line_w += word_w;
    word.clear();
    word_w = 0;
  }
  double top = y + height / 8.0, lead = size * 1.3;
  Draw_Save(ctx);
  Draw_SetColorAlpha(ctx, 1, 0.98, 0.8, 0.9);
  Draw_NewPath(ctx);
  Draw_MoveTo(ctx, left - size, top - size);
  Draw_LineTo(ctx, right + size, top - size);
  Draw_LineTo(ctx, right + size, top + lead * lines.size() + size / 2);
  Draw_LineTo(ctx, left - size, top + lead * lines.size() + size / 2);
  Draw_ClosePath(ctx);
  Draw_Fill(ctx, 0);
  Draw_SetColor(ctx, 0.4, 0.4, 0.4);
  for (size_t i = 0; font && i < lines.size(); i++) {
    if (lines[i].empty()) continue;
    Draw_Save(ctx);
    // The glyphs stand upright where y grows upward.
    Draw_Concat(ctx, 1, 0, 0, -1, left, top + lead * (double)(i + 1) - size * 0.3);
    Draw_SetFont(ctx, font, size);
    Draw_ShowGlyphs(ctx, lines[i].data(), (int)lines[i].size(), 0, 0);
    Draw_Restore(ctx);
  }
  Draw_Restore(ctx);
}
