// Hyperlinks under the mouse, jumps to link targets, the view history
// (back stack), the current document, the outline built by "OpenDoc" and
// the page status.
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "bracket.h"
#include "dict.h"
#include "dvinav_seams.h"
#include "dvinfo.h"
#include "edit_shell.h"
#include "exec.h"
#include "gstate.h"
#include "navigation.h"
#include "opstack.h"
#include "page_seams.h"
#include "pageview.h"
#include "pdfw_hyper.h"
#include "restrict.h"
#include "xrt.h"

HyperLink_Struct HyperLink = {};
int DVI_HeadersElsewhere = 0;
// While this is null there is no history: Push_DVIState, Pop_DVIState and Forward_DVIState all
// turn back at once.
DVIState_Struct *BackStack = nullptr;
// The entries in use, and so the index of the next free one: 0 to MaxBackStack.
int32_t BackStackPointer = 0;

namespace {

int32_t lo(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t hi(int32_t a, int32_t b) { return a > b ? a : b; }

// A host procedure looked up before any document code can shadow it.
bool host_procedure(const char *name, PSOBJ_Struct *out) {
  int32_t key = PS_LookUp_Name(name, -1);
  if (key <= 0) return false;
  PS_Dict_Struct *where = PS_where(key);
  PSOBJ_Struct *value = where ? PS_dictvalue(where, key) : nullptr;
  if (!value) return false;
  *out = *value;
  return true;
}

// A procedure body is run element by element. Handed over as one element, it would only be pushed,
// as PostScript does with a procedure it meets inside a program; anything else is run as a program
// of one object.
int run_object(PSOBJ_Struct call) {
  bool body = (PS_TYPE(call) == PST_ARRAY || PS_TYPE(call) == PST_PACKEDARRAY) &&
              (call.type & PSA_EXEC);
  return body ? Execute_PS_Array(call.value.a, call.length, nullptr)
              : Execute_PS_Array(&call, 1, nullptr);
}

}  // namespace

int DVINav_HostKnown(const char *name) {
  PSOBJ_Struct call;
  return host_procedure(name, &call);
}

// A name that is not found answers 0, just as a clean run does; DVINav_HostKnown tells them apart.
// An error is handled here and still returned.
int DVINav_RunHost(const char *name) {
  PSOBJ_Struct call;
  if (!host_procedure(name, &call)) return 0;
  int code = run_object(call);
  if (code) PS_handleerror(code);
  return code;
}

// Runs the host's DVIPageFault with the path, the page and the reason on the stack, in the
// document's own dictionary and the restricted state. The early return stands before
// PS_EnterRestrictedFor, so that entering and leaving stay paired.
void DVI_PageFault(DVIFile_Struct *d, int32_t page, PSOBJ_Struct reason) {
  PSOBJ_Struct call;
  if (!host_procedure("DVIPageFault", &call)) return;
  char folder[PATH_MAX];
  GetDVICwd(d, folder, sizeof folder);
  PS_EnterRestrictedFor(folder, nullptr);
  DVI_UseDocument(d, 0);
  PS_Bracket_Struct bracket = {-1, 0, 0, {}, 0, 0};
  // The dictionary is missing when PS_BeginDocument failed. The bracket is ended only where it was
  // begun, while the restricted state is left either way.
  if (PS_DocumentDict() && PS_BeginPage(&bracket) == 0) {
    PS_PushString(d && d->path ? d->path : "", 1);
    PS_PushI(page);
    PS_PushObj(&reason);
    int code = run_object(call);
    if (code) PS_handleerror(code);
    PS_EndBracket(&bracket);
  }
  PS_LeaveRestricted();
}

namespace {
// The document the present dictionary was begun for; null when beginning it failed, so a later
// call for a document tries again.
DVIFile_Struct *DocumentOwner;
}  // namespace

// Keeps the dictionary while the same document asks again and fresh is 0. Otherwise the old
// dictionary and the state of its specials end together before the new one begins, so nothing one
// document defined reaches the next.
void DVI_UseDocument(DVIFile_Struct *d, int fresh) {
  if (!fresh && d == DocumentOwner && PS_DocumentDict()) return;
  if (PS_DocumentDict()) {
    PS_EndDocument();
    Special_EndDocument();
  }
  DocumentOwner = PS_BeginDocument() == 0 ? d : nullptr;
}

// Answers the kind of the first item in the list that holds the point, so an earlier item wins
// where two overlap; 0 means none. The text is emptied first and stays empty on a miss.
int32_t InHyperLink(int32_t x, int32_t y, char *text, int size) {
  if (text && size > 0) text[0] = 0;
  if (!Display) return 0;
  for (int32_t i = 0; i < CurrDisp && i < DISPLAY_MAX; i++) {
    const Display_Struct &item = Display[i];
    if (item.kind == 0 || item.kind == 6) continue;
    // The corners may come in either order and the edges count: with x0 = 50 and x1 = 20, every x
    // from 20 to 50 is inside.
    if (x < lo(item.x0, item.x1) || x > hi(item.x0, item.x1) || y < lo(item.y0, item.y1) ||
        y > hi(item.y0, item.y1))
      continue;
    // A mark's link comes before the special's own text. With neither the text is empty, yet the
    // kind is still answered.
    if (const char *mark = text && size > 0 ? DVI_MarkLink(dvi, item.id) : nullptr)
      snprintf(text, (size_t)size, "%s", mark);
    else if (text && size > 0 && !DVI_Special_Text(dvi, nullptr, item.id, text, size))
      text[0] = 0;
    return item.kind;
  }
  return 0;
}

// A miss is stored too, as kind 0 with an empty text, so the link of an earlier position does not
// linger.
int32_t SaveHyperLink(int32_t x, int32_t y) {
  HyperLink.kind = (uint32_t)InHyperLink(x, y, HyperLink.text, sizeof HyperLink.text);
  return (int32_t)HyperLink.kind;
}

// Only looks the label up; the view and the history stay as they are. -1 when it is not found.
int32_t HyperLabel_Page(const char *label, int approximate) {
  DVIFind_Struct record = {};
  record.pattern = label;
  return DVI_Search_Label(dvi, &record, approximate) ? record.page : -1;
}

int Goto_Label(const char *label) {
  message("INFO: Goto_Label = ", label);
  DVIFind_Struct record = {};
  record.pattern = label;
  if (!DVI_Search_Label(dvi, &record, 0)) {
    message("ERROR: Goto_Label - Not found label = ", label);
    return 0;
  }
  // Only once the label is found, so a failed jump leaves no entry, and before Jump_To, so the
  // entry holds the view being left.
  Push_DVIState();
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.Jump_To) s.Jump_To(record.page, record.x, record.y);
  return 1;
}

namespace {

// The views Back left, latest last: Forward returns to them; a new view
// pushed on the back stack drops them.
std::vector<DVIState_Struct> ForwardStack;

// Holds the document by pointer only; page, zoom, slide and sizes come from dvinfo, not from the
// document's own fields.
DVIState_Struct current_state() {
  DVIState_Struct e = {};
  e.document = dvi;
  e.page = dvinfo.page;
  e.zoom = dvinfo.zoom;
  e.slide_x = dvinfo.slide_x;
  e.slide_y = dvinfo.slide_y;
  e.page_width = dvinfo.page_width;
  e.page_height = dvinfo.page_height;
  e.slide_width = dvinfo.slide_width;
  e.slide_height = dvinfo.slide_height;
  return e;
}

// Leaves ForwardStack alone and does not test BackStack; both are up to the caller.
void push_state() {
  if (BackStackPointer >= MaxBackStack) {
    // A full stack loses its oldest view: the others move down one place and the new one takes the
    // last.
    memmove(BackStack, BackStack + 1, sizeof(DVIState_Struct) * (MaxBackStack - 1));
    BackStackPointer = MaxBackStack - 1;
  }
  BackStack[BackStackPointer++] = current_state();
}

void restore_state(const DVIState_Struct &e) {
  DVIFile_Struct *shown = dvi;
  // dvi and dvinfo must change together: Set_DVI writes dvinfo's page and zoom into whichever
  // document is current, and would otherwise give this one the other's page.
  dvi = e.document;
  dvinfo.page = e.page;
  dvinfo.zoom = e.zoom;
  dvinfo.slide_x = e.slide_x;
  dvinfo.slide_y = e.slide_y;
  dvinfo.slide_width = e.slide_width;
  dvinfo.slide_height = e.slide_height;
  dvinfo.page_width = e.page_width;
  dvinfo.page_height = e.page_height;
  if (e.document) e.document->current_page = e.page;
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.SetScrollRanges) s.SetScrollRanges();
  // Folder and outline belong to the document, so moving between views of one document skips them.
  // An open_state other than 0 also keeps Nav_ReLoad_Outline from running StartDoc.
  if (e.document && e.document != shown) {
    Set_DVI_Directory(e.document);
    e.document->open_state = 2;
    ReLoad_Outline(e.document);
  }
  New_Page("Pop_DVIState");
  if (s.SetScrollRanges) s.SetScrollRanges();
}

}  // namespace

void Push_DVIState(void) {
  if (!BackStack || !dvi) return;
  push_state();
  ForwardStack.clear();
}

// With restore 0 the latest entry is only dropped: the view stays and nothing goes to the forward
// views.
void Pop_DVIState(int restore) {
  if (!BackStack || BackStackPointer <= 0) {
    message("WARNING: ", "No records in history stack");
    return;
  }
  DVIState_Struct e = BackStack[--BackStackPointer];
  if (!restore) return;
  if (dvi) {
    // The page the document shows, also before the view has drawn it.
    DVIState_Struct left = current_state();
    left.page = dvi->current_page;
    ForwardStack.push_back(left);
  }
  restore_state(e);
}

int Forward_DVIState(void) {
  if (!BackStack || ForwardStack.empty()) return 0;
  DVIState_Struct e = ForwardStack.back();
  ForwardStack.pop_back();
  // push_state and not Push_DVIState, which would clear the remaining forward views. After views
  // A, B and C, Back shows B and keeps C; Forward then puts B on the back stack again and shows C.
  if (dvi) push_state();
  restore_state(e);
  return 1;
}

// Walks the tree in reading order, each node before its children and then its next sibling. For
// each one the level, title and destination are pushed and the procedure is run; the first nonzero
// code ends the whole walk, through all levels.
int EnumOutlineTree(int32_t level, Outline_Struct *node, PSOBJ_Struct procedure, int trace) {
  for (; node; node = node->next) {
    if (trace) message("Outline: ", node->dest ? node->dest : "");
    PS_PushI(level);
    // A UTF-16BE title (with its byte-order mark) shows its Latin-1 part.
    std::string title;
    const uint8_t *t = node->title;
    // The bytes FE FF 00 41 04 10 give "A?": a unit whose high byte is not zero becomes a question
    // mark, and an odd last byte is dropped.
    if (node->length >= 2 && t[0] == 0xFE && t[1] == 0xFF) {
      for (uint32_t i = 2; i + 1 < node->length; i += 2)
        title += t[i] == 0 ? (char)t[i + 1] : '?';
    } else {
      title.assign((const char *)t, node->length);
    }
    PS_PushString(title.c_str(), 1);
    PS_PushString(node->dest ? node->dest : "", 1);
    int code = run_object(procedure);
    if (code) return code;
    if (node->child) {
      code = EnumOutlineTree(level + 1, node->child, procedure, trace);
      if (code) return code;
    }
  }
  return 0;
}

// Saves page and zoom into the document being left before loading those of the new one. The answer
// is the previous document, so a caller can switch for a while and then switch back, as
// Nav_ReLoad_Outline does.
DVIFile_Struct *Set_DVI(DVIFile_Struct *document) {
  DVIFile_Struct *previous = dvi;
  if (previous) {
    previous->current_page = dvinfo.page;
    previous->zoom = dvinfo.zoom;
  }
  dvi = document;
  if (document) {
    dvinfo.page = document->current_page;
    dvinfo.zoom = document->zoom;
  }
  return previous;
}

// Without a root the pane is emptied too: else a document without
// bookmarks would show those of the one before it.
void Refresh_Outline(void) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (s.FillOutline) s.FillOutline();
}

namespace {

// The header entries a page process gave, and the document they are of.
struct KeptOutline {
  const DVIFile_Struct *document = nullptr;
  std::string path;
  std::vector<DVIHeaderOutline_Entry> entries;
};
// Entries of one document at a time; keeping those of another replaces them.
KeptOutline Kept;

const std::vector<DVIHeaderOutline_Entry> &kept_for(const DVIFile_Struct *d) {
  static const std::vector<DVIHeaderOutline_Entry> none;
  // The path is compared as well as the pointer, so a different document at the same address does
  // not get these entries.
  bool same = d && Kept.document == d && Kept.path == (d->path ? d->path : "");
  return same && DVI_HeadersElsewhere ? Kept.entries : none;
}

// After OpenDoc's own, as the headers' appendoutline added them there.
void append_kept(const DVIFile_Struct *d) {
  DVINavSeams_Struct s = DVINav_GetSeams();
  for (const DVIHeaderOutline_Entry &e : kept_for(d)) {
    const std::string &t = e.title;
    // The even length makes sure every unit has its second byte. FE FF 00 41 gives the one unit
    // 0x0041; without the mark each byte is a unit by itself.
    bool unicode = t.size() >= 2 && t.size() % 2 == 0 && (uint8_t)t[0] == 0xFE && (uint8_t)t[1] == 0xFF;
    std::vector<uint16_t> units;
    for (size_t i = unicode ? 2 : 0; i < t.size(); i += unicode ? 2 : 1)
      units.push_back(unicode ? (uint16_t)((uint8_t)t[i] << 8 | (uint8_t)t[i + 1]) : (uint8_t)t[i]);
    s.Add_Outline(e.level, units.data(), (int32_t)units.size(), unicode, e.destination.c_str(), 0);
  }
}

}  // namespace

int DVI_KeepHeaderOutline(DVIFile_Struct *d, const std::vector<DVIHeaderOutline_Entry> &entries) {
  if (!d) return 0;
  // Compared before Kept is replaced, since kept_for reads Kept; the reload comes after, since it
  // appends the new entries. Entries that are the same again cause no reload.
  bool changed = kept_for(d) != entries;
  Kept = {d, d->path ? d->path : "", entries};
  if (changed) Nav_ReLoad_Outline(d);
  return changed;
}

// The document's headers run in a header bracket in the restricted state:
// what they define lands in the document dictionary, never on the stacks
// the host's own procedures see.
void Nav_ReLoad_Outline(DVIFile_Struct *d) {
  message("INFO: Reload_Outline ...", "");
  if (!d) return;
  DVINavSeams_Struct s = DVINav_GetSeams();
  // Emptied before OpenDoc runs, or a reload would add the entries a second time.
  s.Reset_Outline();
  DVI_DocumentInfo(d);
  FoundText = DVIFind_Struct{};
  // Makes d current while the outline is built; the last line of the function puts the previous
  // document back.
  DVIFile_Struct *previous = Set_DVI(d);
  PSOBJ_Struct open_doc;
  if (host_procedure("OpenDoc", &open_doc)) {
    // The engine's magnification wins, and both fields follow it: a mag of 1440 gives 1.44.
    if (d->engine && d->engine->mag != d->mag) {
      d->mag = d->engine->mag;
      d->magnification = (float)(d->mag / 1000.0);
    }
    char folder[PATH_MAX];
    GetDVICwd(d, folder, sizeof folder);
    PS_EnterRestrictedFor(folder, nullptr);
    PS_Bracket_Struct bracket = {-1, 0, 0, {}, 0, 0};
    // Fresh, so the headers do not meet definitions left from an earlier load of the same
    // document.
    DVI_UseDocument(d, 1);
    if (PS_DocumentDict() && PS_BeginHeader(&bracket) == 0) {
      // The operands for OpenDoc, from the bottom up: open state, mark, the literal header texts,
      // the header string, the page count, the magnification and the path. The host's procedure
      // takes them by place, so their order must stay.
      PS_PushI(d->open_state);
      // Made here, never through names the bracket's document dictionary
      // could define.
      PSOBJ_Struct mark = PS_MakeObj(PST_MARK);
      // The number of header texts varies; the mark shows where they begin.
      PS_PushObj(&mark);
      // Each text with its terminating zero, as the record stores it.
      // The page process runs them, never this program.
      bool here = !DVI_HeadersElsewhere;
      for (DVIHeader_Struct *h = here ? d->literal_headers : nullptr; h; h = h->next) {
        // A text that is missing, empty or longer than 65535 bytes, PostScript's usual limit for a
        // string, goes in as an empty string, so there is still one operand for each header.
        int32_t n = h->text && h->size > 0 && h->size <= 65535 ? h->size : 0;
        PS_PushBytesCopy((const uint8_t *)(n ? h->text : ""), n);
      }
      PS_PushString(here && d->headers ? d->headers : "", 1);
      PS_PushI(d->pages);
      PS_Push((float)(d->mag / 1000.0));
      PS_PushString(d->path ? d->path : "", 1);
      message("INFO: Before OpenDoc ", GC.driver ? "GC.Dev != NULL" : "GC.Dev == NULL");
      uint32_t timeouts = PS_DocumentTimeOuts;
      int code = run_object(open_doc);
      if (code) PS_handleerror(code);
      message("INFO: After OpenDoc ", GC.driver ? "GC.Dev != NULL" : "GC.Dev == NULL");
      PS_EndBracket(&bracket);
      // Stopped by the time limit, the outline would be a part of itself.
      if (PS_DocumentTimeOuts != timeouts) s.Reset_Outline();
    }
    PS_LeaveRestricted();
  }
  // Outside the OpenDoc branch, so the kept entries also appear when the host has no OpenDoc or
  // its outline was reset after a timeout.
  append_kept(d);
  Refresh_Outline();
  // Run once the bracket and the restricted state are left, while d is still the current document.
  if (d->open_state == 0) DVINav_RunHost("StartDoc");
  Set_DVI(previous);
}

void Page_Changed(void) {
  if (dvi) DVINav_RunHost("UpdatePageCommands");
}

// The page counts from 0 and is shown from 1. Page 4 of 10 reads " 5 / 10" when its TeX number is
// 5 too, and " 1(5) / 10" when that number is 1. A page out of range gets a star, as " *(11) / 10"
// for page 10. A plus after the total stands for `more`.
void DVI_PageStatus(const DVIFile_Struct *d, int32_t page, int more, char *out, int size) {
  if (page >= 0 && page < d->pages) {
    int32_t count0 = d->page_numbers ? d->page_numbers[page] : page + 1;
    if (count0 == page + 1)
      snprintf(out, (size_t)size, " %d / %d%s", (int)page + 1, (int)d->pages, more ? "+" : "");
    else
      snprintf(out, (size_t)size, " %ld(%d) / %d%s", (long)count0, (int)page + 1, (int)d->pages,
               more ? "+" : "");
  } else {
    snprintf(out, (size_t)size, " *(%d) / %d", (int)page + 1, (int)d->pages);
  }
}

// Shows whatever dvinfo.page says, so the caller sets that first. The status text comes before the
// host's UpdatePageCommands, and the redraw is asked for last.
void New_Page(const char *who) {
  char line[160];
  snprintf(line, sizeof line, "%s: %d", who ? who : "", (int)dvinfo.page);
  message("INFO: New_Page ", line);
  DVINavSeams_Struct s = DVINav_GetSeams();
  if (dvi) {
    char status[96];
    DVI_PageStatus(dvi, dvinfo.page, dvi->engine && DVINav_EngineState() != 0, status,
                   sizeof status);
    if (s.SetBarText) s.SetBarText(1000, 306, status);
  }
  SrcInfo_Pre = SrcInfo_Post = -1;
  Page_Changed();
  if (Edit_Shell.DVIRefreshRect) Edit_Shell.DVIRefreshRect(0, 0, 0, 0);
}
