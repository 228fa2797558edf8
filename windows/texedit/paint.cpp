// Painting the source window: each row touched by the update region gets
// its line's classes from the line parser, the selection and X region on
// top, its margin and marker, its text run by run in the highlight colours
// and its line-end mark; an identical row is copied from the line cache,
// a bitmap row per record, most recently used first.
#include <stdio.h>
#include <string.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "celltext.h"
#include "edit.h"
#include "edit_text.h"
#include "findel.h"
#include "window_shell.h"
#include "texedit.h"
#include "xrt.h"

namespace {

// The attribute of a cell: bits 7-2 a colour, bits 1-0 the background
// (0 window, 1 X region, 2 or 3 selection).
const uint8_t kPlain = 0x40;     // colour 16 on the window
// 0x4A is 18 * 4 + 2. It replaces the whole attribute, so selected text loses its highlight
// colour.
const uint8_t kSelected = 0x4A;  // colour 18 on colour 19
// Cannot clash with a real attribute: the highest class gives 23 * 4 = 92, or 93 inside the X
// region.
const uint32_t kNoAttr = 255;

// clang-format off
const unsigned char MarkerRGB[16][3] = {
    {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
    {255, 0, 255},   {128, 0, 0},   {0, 128, 0},   {0, 0, 128},   {128, 128, 0}, {0, 128, 128},
    {128, 0, 128},   {128, 255, 0}, {255, 0, 0},   {0, 255, 0}};
// clang-format on
const char *const MarkerText[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                    "8", "9", "a", "b", "c", "d", "!", "?"};

// The attribute in force in the context during one RAW_Paint_Line.
uint32_t cfi = kNoAttr;
// Shared by all rows of a paint and indexed by the line's cell column, not the screen column.
// Paint fills it from the left scroll column on, so earlier entries may be stale.
uint8_t Attrs[HL_BUFSIZE];

// A class the colour table lacks is drawn in the text colour; a class of
// 64 or more never reaches the background bits.
uint8_t class_attr(uint8_t cls) { return (uint8_t)((cls <= 23 ? cls : 16) * 4); }

const wxColour &background(uint32_t attr) {
  return wxHLColor[(attr & 3) == 0 ? 17 : ((attr & 3) == 1 ? 21 : 19)];
}

// Control characters would move the text off its cells.
wxUniChar cell_char(uint32_t c) {
  // Each cell holds one 16-bit unit, so half of a surrogate pair cannot be drawn as its character
  // and shows as the replacement character.
  if (c < 0x20 || c == 0x7F) return ' ';
  if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
  return c;
}

void Text_Out(CellText &out, int x, int y, const uint8_t *bytes, int count) {
  // One cell a byte: an 8-bit code page has no multibyte form to read.
  wxString text;
  text.reserve((size_t)count);
  for (int i = 0; i < count; i++) text += cell_char(bytes[i]);
  out.Draw(x, y, count, text);
}

// Here a cell is one UTF-16 unit, which keeps the count in step with the attributes.
void Text_OutW(CellText &out, int x, int y, const uint16_t *units, int count) {
  wxString text;
  text.reserve((size_t)count);
  for (int i = 0; i < count; i++) text += cell_char(units[i]);
  out.Draw(x, y, count, text);
}

// The right and bottom edges are exclusive, and both x values come before the y values.
struct XRECT {
  int x0, x1, y0, y1;
};

// Relies on the transparent pen set by Paint, since a visible pen would add a border. The brush is
// left transparent afterwards.
void Fill_Rect(wxDC &dc, const XRECT &r, const wxBrush &brush) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  dc.SetBrush(brush);
  dc.DrawRectangle(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
}

// Sets only the half that changed: going from 0x40 to 0x41 touches the background alone, from 0x40
// to 0x4A both. Passing kNoAttr as the old value forces both.
void select_attr(wxDC &dc, uint32_t a, uint32_t was) {
  if (was == kNoAttr || a / 4 != was / 4) dc.SetTextForeground(wxHLColor[(a / 4) % 24]);
  if (was == kNoAttr || (a & 3) != (was & 3)) dc.SetTextBackground(background(a));
}

// Draws cells from..to in runs of equal attributes, stops at `columns`, and answers the number of
// cells drawn. Attributes 40 40 4A 4A 4A 40 become three draws: cells 0-1, 2-4 and 5. On return
// cfi holds the last run's attribute, or kNoAttr when nothing was drawn, and the caller uses it to
// colour what follows on the row.
int RAW_Paint_Line(CellText &out, int x, int y, int columns, const PSOBJ_Struct &text,
                   const uint8_t *attrs, int from, int to) {
  wxDC &dc = out.DC();
  cfi = kNoAttr;
  int n = to - from;
  if (n < 1 || columns < 1) return 0;
  int type = PS_TYPE(text);
  int i = 0, start = 0;
  auto draw = [&](int a, int b) {
    if (b <= a) return;
    int at = x + a * CellWidth;
    if (type == PST_STRING)
      Text_Out(out, at, y, text.value.s + from + a, b - a);
    else if (type == PST_UNICODESTRING)
      Text_OutW(out, at, y, text.value.us + from + a, b - a);
  };
  for (; i < n && i < columns; i++) {
    uint8_t a = attrs[from + i];
    if (a == cfi) continue;
    // The finished run must go out before the new colours are selected, because drawing takes the
    // colours set in the DC. At the first cell the run is still empty and nothing is drawn.
    draw(start, i);
    select_attr(dc, a, cfi);
    cfi = a;
    start = i;
  }
  draw(start, i);
  return i;
}

}  // namespace

// ---- the line cache ----

void TeXEdit::Cache_Free() {
  // The records only point into the two stores, so the three arrays go together. In
  // Cache_BeginPaint this runs before the cache DC is made, so the bitmap is not selected anywhere
  // when it is deleted.
  if (m_cacheLines) {
    delete[] m_cacheLines;
    delete[] m_charStore;
    delete[] m_attrStore;
    m_cacheLines = nullptr;
    m_charStore = nullptr;
    m_attrStore = nullptr;
    m_cacheCols = m_cacheRows = m_cacheCount = 0;
  }
  if (m_cacheBitmap) {
    delete m_cacheBitmap;
    m_cacheBitmap = nullptr;
    m_cacheCellWidth = m_cacheCellHeight = 0;
  }
  m_cacheUsed = m_cacheFree = -1;
}

namespace {
// Puts every record on the free list and empties the used list. With 3 records the chain is 2, 1,
// 0 and the head is 2.
void chain_free(CacheLine *lines, int count, int32_t *free_head, int32_t *used_head) {
  for (int i = 0; i < count; i++) lines[i].next = i - 1;
  *free_head = count - 1;
  *used_head = -1;
}
}  // namespace

// Readies the cache for one paint and must be paired with Cache_EndPaint. Cached rows are pixels,
// so a change in the grid, the cell size, the font or the colours discards them all.
void TeXEdit::Cache_BeginPaint(wxDC &) {
  if (!iCache_Enabled) return;
  wxSize client = GetClientSize();
  int cols = client.x / CellWidth, rows = client.y / CellHeight;
  if (m_cacheLines && (cols != m_cacheCols || rows != m_cacheRows ||
                       m_cacheFontGen != wxTextFont_Count || m_cacheCellWidth != CellWidth ||
                       m_cacheCellHeight != CellHeight || m_cacheColorGen != HLColor_Count))
    Cache_Free();
  // A window smaller than one cell gets no cache DC; Paint_Line then draws straight to its target.
  if (cols < 1 || rows < 1) return;
  if (!m_cacheLines) {
    // At least 5 records exist, so the search for a record to evict finds one with a predecessor.
    // Running out within a paint does no harm, because each row is copied to its target before the
    // next is drawn.
    int count = rows + 4;
    m_cacheLines = new CacheLine[count];
    m_charStore = new uint16_t[(size_t)count * cols];
    m_attrStore = new uint8_t[(size_t)count * cols];
    for (int i = 0; i < count; i++) {
      m_cacheLines[i] = CacheLine{0, 0, m_charStore + (size_t)i * cols,
                                  m_attrStore + (size_t)i * cols, -1, 0, 0};
    }
    m_cacheCols = cols;
    m_cacheRows = rows;
    m_cacheCount = count;
    m_cacheFontGen = wxTextFont_Count;
    chain_free(m_cacheLines, count, &m_cacheFree, &m_cacheUsed);
  }
  if (!m_cacheBitmap) {
    // One bitmap row for each record. A new bitmap holds no drawn rows, so all records return to
    // the free list.
    m_cacheBitmap = new wxBitmap(m_cacheCols * CellWidth, m_cacheCount * CellHeight);
    m_cacheCellWidth = CellWidth;
    m_cacheCellHeight = CellHeight;
    m_cacheColorGen = HLColor_Count;
    chain_free(m_cacheLines, m_cacheCount, &m_cacheFree, &m_cacheUsed);
  }
  m_cacheDC = new wxMemoryDC(*m_cacheBitmap);
  m_cacheDC->SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  m_cacheDC->SetFont(wxTextFont);
  m_cacheDC->SetPen(*wxTRANSPARENT_PEN);
  m_cacheDC->SetBrush(wxBrush(wxColour(255, 0, 0)));
  // Keeps a reference to the cache DC and must be deleted before it.
  m_cacheText = new CellText(*m_cacheDC);
}

void TeXEdit::Cache_EndPaint() {
  if (!iCache_Enabled || !m_cacheDC) return;
  delete m_cacheText;
  m_cacheText = nullptr;
  m_cacheDC->SetBrush(wxNullBrush);
  m_cacheDC->SetPen(wxNullPen);
  // Frees the bitmap from this DC so that the next paint can select it into a new one.
  m_cacheDC->SelectObject(wxNullBitmap);
  delete m_cacheDC;
  m_cacheDC = nullptr;
}

// Looks for a record with the same type, length, attributes and characters, draws one if there is
// none, then copies its pixels to the target. The line number is not part of the match, so equal
// lines share a record, while selecting text leads to a different one.
int TeXEdit::Paint_Line(CellText &out, int x, int y, int columns, const PSOBJ_Struct &text,
                        const uint8_t *attrs, int from, int) {
  int length = text.length;
  if (!iCache_Enabled) return RAW_Paint_Line(out, x, y, columns, text, attrs, from, length);
  if (!m_cacheCols || !m_cacheRows || !m_cacheBitmap || !m_cacheDC) {
    char detail[96];
    snprintf(detail, sizeof detail, "width=%d, height=%d, bitmap=%lx", (int)m_cacheCols,
             (int)m_cacheRows, (unsigned long)(uintptr_t)m_cacheBitmap);
    KRVMessage("ERROR: TeXEdit::Paint_Line Cache not allocated: ", detail, 5);
    return RAW_Paint_Line(out, x, y, columns, text, attrs, from, length);
  }
  // With 80 cache columns, a line of 200 cells scrolled by 10 is matched on 80 cells, and a line
  // of 50 on 40.
  int count = m_cacheCols < length - from ? m_cacheCols : length - from;
  if (count < 1) return 0;
  uint8_t kind = (uint8_t)PS_TYPE(text);
  bool wide = kind == PST_UNICODESTRING;
  int prev = -1, at = m_cacheUsed;
  for (; at >= 0; prev = at, at = m_cacheLines[at].next) {
    const CacheLine &c = m_cacheLines[at];
    if (c.kind != kind || c.length != count || memcmp(c.attrs, attrs + from, (size_t)count))
      continue;
    bool same = true;
    if (wide) {
      same = memcmp(c.chars, text.value.us + from, 2 * (size_t)count) == 0;
    } else {
      // Bytes are stored widened to 16 bits, so they cannot be compared as a block.
      for (int i = 0; i < count && same; i++) same = c.chars[i] == text.value.s[from + i];
    }
    if (same) break;
  }
  if (at >= 0) {
    if (prev >= 0) {
      // Moves the hit to the front of the used list. With the list 4, 2, 0 and a hit on 0, record
      // 2 becomes the tail, 0 points to 4, and the order is 0, 4, 2. A hit at the head needs no
      // move.
      m_cacheLines[prev].next = m_cacheLines[at].next;
      m_cacheLines[at].next = m_cacheUsed;
      m_cacheUsed = at;
    }
  } else {
    at = m_cacheFree;
    if (at >= 0) {
      m_cacheFree = m_cacheLines[at].next;
    } else {
      // Evict the least recently used record.
      int before = -1, last = m_cacheUsed;
      // The list is singly linked, so the walk remembers the record before the tail in order to
      // cut the tail off.
      while (last >= 0 && m_cacheLines[last].next >= 0) {
        before = last;
        last = m_cacheLines[last].next;
      }
      if (before < 0) {
        KRVMessage("ERROR: too small cache ...", "", 5);
        return 0;
      }
      m_cacheLines[before].next = -1;
      at = last;
    }
    m_cacheLines[at].next = m_cacheUsed;
    m_cacheUsed = at;
    CacheLine &c = m_cacheLines[at];
    c.kind = kind;
    c.length = (uint16_t)count;
    memcpy(c.attrs, attrs + from, (size_t)count);
    if (wide) {
      memcpy(c.chars, text.value.us + from, 2 * (size_t)count);
    } else {
      for (int i = 0; i < count; i++) c.chars[i] = text.value.s[from + i];
    }
    // A record's pixels stay at the row of its index; use only changes its place in the list.
    int row = at * CellHeight;
    m_cacheDC->DrawRectangle(0, row, columns * CellWidth, CellHeight);
    c.painted = RAW_Paint_Line(*m_cacheText, 0, row, columns, text, attrs, from, length);
    // Kept with the pixels because a later hit skips RAW_Paint_Line and could not find out the
    // last run's attribute.
    c.lastAttr = cfi;
    m_cacheMisses++;
  }
  const CacheLine &c = m_cacheLines[at];
  wxDC &dc = out.DC();
  dc.Blit(x, y, count * CellWidth, CellHeight, m_cacheDC, 0, at * CellHeight);
  // Later drawing on the row goes on in the colours of its last run.
  cfi = c.lastAttr;
  // The colours were selected on the cache DC, if at all, so both are set afresh on the target.
  if (cfi != kNoAttr) select_attr(dc, cfi, kNoAttr);
  return c.painted;
}

// ---- the paint ----

namespace {

struct Span {
  bool exists = false;
  _POS start{}, end{};
  bool visible(int32_t top, int32_t lines) const {
    return exists && end.line >= top && start.line < top + lines;
  }
};

// Strict, so a selection or region whose ends are equal does not exist.
bool before(const _POS &a, const _POS &b) {
  return a.line < b.line || (a.line == b.line && a.col < b.col);
}

// A byte column as a cell column (UTF-8 display counts characters).
int32_t cells(_BUFFER *b, int32_t line, int32_t col) {
  return UTF8_Cursor2Caret(b, line, col);
}

double since(int32_t base) { return iclock_ms(iclock() - base); }

void clock_line(const char *head, _VIEW *v) {
  if (!Clock_Show) return;
  char text[96];
  snprintf(text, sizeof text, "%g ms (m_view=%lx)", since(Clock_Base), (unsigned long)(uintptr_t)v);
  KRVMessage(head, text, 3);
}

}  // namespace

void TeXEdit::OnPaint(wxPaintEvent &) {
  // Must be made on every call, even when the window is too small to draw, or the update region
  // stays invalid and paint events keep coming.
  wxPaintDC dc(this);
  clock_line("INFO: TeXEdit::OnPaint Start in ", m_view);
  if (Clock_Show) {
    for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
      char text[96];
      wxRect r = it.GetRect();
      snprintf(text, sizeof text, "x=%d..%d, y=%d..%d", r.x, r.x + r.width, r.y, r.y + r.height);
      KRVMessage("INFO: TeXEdit::OnPaint update rect ", text, 3);
    }
  }
  // Rows are composed in a bitmap of the window's size and go to the
  // window in one copy: on X11 every copy from a bitmap to a window costs
  // far more than the copies between bitmaps.
  wxRect box = GetUpdateRegion().GetBox();
  wxSize size = GetClientSize();
  if (size.x < 1 || size.y < 1) return;
  // A new bitmap's pixels are undefined, but only the box that Paint has just drawn is copied to
  // the window.
  if (!m_back || m_back->GetSize() != size) {
    delete m_back;
    m_back = new wxBitmap(size);
  }
  wxMemoryDC back(*m_back);
  Paint(back, box);
  dc.Blit(box.x, box.y, box.width, box.height, &back, box.x, box.y);
  clock_line("INFO: TeXEdit::OnPaint Ends in ", m_view);
}

// Draws each touched row in layers: ground, margin strip, marker, text, then line-end mark. The
// parser reads global state, so Buffer and Spell_Highlighting are changed for the loop and
// restored after it. Without a view or buffer only the caret is drawn.
void TeXEdit::Paint(wxDC &dc, const wxRect &box) {
  _VIEW *v = m_view;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
  wxBrush back(wxHLColor[17]), strip(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  wxBrush xtint;
  _BUFFER *b = v ? v->buffer : nullptr;
  if (!v || !b) {
    KRVMessage("ERROR: ", v ? "NO buffer associated with view" : "NO data associated with window", 3);
  } else {
    int32_t saved_spell = Spell_Highlighting;
    if (!(Spell_Target & 1)) Spell_Highlighting = 0;
    // The parser reads a line in its buffer's mode: the current buffer's.
    _BUFFER *current = Buffer;
    Buffer = b;
    bool hilite = !(b->flags & BF_NOHILITE) && Highlighting == 1;
    dc.SetFont(wxTextFont);
    clock_line("INFO: TeXEdit::OnPaint ScrUpdateViewSize in ", v);
    int limit = ScrUpdateViewSize(v);
    // Records the scroll position and selection that this paint shows.
    v->pscroll = v->scroll;
    v->prstart = v->rstart;
    v->prend = v->rend;
    int32_t top = v->scroll.line, left = v->scroll.col;

    int x1 = box.x + box.width, y1 = box.y + box.height;
    // The first row is rounded down and the end rounded up and exclusive. With cells 16 high, a
    // box from 20 to 50 gives rows 1 to 3.
    int first = box.y / CellHeight, last = (y1 + CellHeight - 1) / CellHeight;
    Span sel, xr;
    sel.exists = before(v->rstart, v->rend);
    sel.start = v->rstart;
    sel.end = v->rend;
    xr.exists = before(v->xstart, v->xend);
    xr.start = v->xstart;
    xr.end = v->xend;
    bool sel_visible = sel.visible(top, v->vislines), x_visible = xr.visible(top, v->vislines);
    if (xr.exists) xtint = wxBrush(wxHLColor[21]);

    Cache_BeginPaint(dc);
    CellText out(dc);
    clock_line("INFO: TeXEdit::OnPaint Start Loop in ", v);
    for (int r = first; r < last; r++) {
      int32_t row_start = iclock();
      int y = r * CellHeight;
      int32_t line = top + r;
      bool exists = line >= 0 && line < b->lines;
      const _LINE *l = exists ? buf_line(b, line) : nullptr;
      PSOBJ_Struct text = PS_MakeObj(PST_STRING);
      text.length = 0;
      int len = 0;
      if (l && l->length > 0) {
        uint8_t *classes = hilite ? Parse_TeXLine(l->text, l->length, left, 0, &text)
                                  : Parse_TXTLine(l->text, l->length, left, 0, &text);
        // Counts display cells and can differ from the line's byte length, so it is read only
        // after the parser has filled the text.
        len = text.length;
        // A line the parser cannot take is drawn plain.
        for (int i = left; i < len; i++) Attrs[i] = classes && hilite ? class_attr(classes[i]) : kPlain;
      }
      // The end line is left out: the space after the text is tinted only where the region runs on
      // into the next line.
      bool in_x = x_visible && xr.start.line <= line && line < xr.end.line;
      const wxBrush &row_brush = in_x ? xtint : back;
      // Starts ScrMargin pixels before the text's end, and the text drawn later covers the
      // overlap. With 12 cells, left 2 and cells 8 wide it is 80. It is negative when the line
      // ends left of the view, and the whole row is then filled.
      int bx = (len - left) * CellWidth;
      Fill_Rect(dc, XRECT{bx > 0 ? bx : 0, x1, y, y + CellHeight}, row_brush);
      Fill_Rect(dc, XRECT{0, ScrMargin, y, y + CellHeight}, row_brush);
      int strip_right = ScrMargin - MarginGap;
      bool x_whole = x_visible && xr.start.line <= line && line <= xr.end.line &&
                     (line != xr.start.line || xr.start.col <= 0) &&
                     (line != xr.end.line || line == xr.start.line || xr.end.col > 0);
      if (x_whole) {
        Fill_Rect(dc, XRECT{0, strip_right, y, y + CellHeight}, xtint);
        // Keeps a one-pixel edge in the strip's own colour between tint and text.
        Fill_Rect(dc, XRECT{strip_right - 1, strip_right, y, y + CellHeight}, strip);
      } else {
        Fill_Rect(dc, XRECT{0, strip_right, y, y + CellHeight}, strip);
      }
      if (l) {
        int m = l->marker & 15;
        // A line that continues a soft-wrapped one gets a short bar, unless it has a marker of its
        // own. The bar is at least one pixel wide in a narrow strip.
        if (m == 0 && line > 0 && buf_line(b, line - 1)->softwrap) {
          dc.SetBrush(wxBrush(wxHLColor[22]));
          dc.DrawRectangle(3, y + CellHeight / 2 - 1, strip_right - 3 - 3 > 0 ? strip_right - 6 : 1, 3);
          dc.SetBrush(*wxTRANSPARENT_BRUSH);
        } else if (m > 0) {
          // Markers 14 and 15 use their table colour as ink on yellow. The others use it as the
          // fill with the complement as ink, so marker 1 is cyan on red.
          bool warn = m >= 14;
          wxColour fill = warn ? wxColour(255, 255, 0)
                               : wxColour(MarkerRGB[m][0], MarkerRGB[m][1], MarkerRGB[m][2]);
          wxColour ink = warn ? wxColour(MarkerRGB[m][0], MarkerRGB[m][1], MarkerRGB[m][2])
                              : wxColour(255 - fill.Red(), 255 - fill.Green(), 255 - fill.Blue());
          dc.SetBrush(wxBrush(fill));
          dc.DrawRoundedRectangle(1, y, strip_right - 2, CellHeight, 4);
          dc.SetBrush(*wxTRANSPARENT_BRUSH);
          dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
          dc.SetTextForeground(ink);
          wxSize t = dc.GetTextExtent(MarkerText[m]);
          if (warn)
            dc.DrawText(MarkerText[m], 1, y);
          else
            dc.DrawText(MarkerText[m], (strip_right - t.x - 2) / 2 + 1, y + (CellHeight - t.y + 1) / 2);
          // Restored because the text drawn later needs its background painted.
          dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
        }
      }
      // Equality is let in so that an empty line, or one ending exactly at the left edge, still
      // gets its line-end mark.
      if (left <= len && l) {
        int32_t sstart = 0, send = len;
        if (x_visible && xr.start.line <= line && line <= xr.end.line) {
          int32_t from = line == xr.start.line ? xr.start.col : 0;
          int32_t to = line == xr.end.line ? xr.end.col : len;
          // Changes only the background bits, so 0x40 becomes 0x41 and the text colour stays. The
          // selection comes second and overwrites this where the two overlap.
          for (int32_t i = from > left ? from : left; i < to && i < len; i++) Attrs[i] |= 1;
        }
        if (sel_visible && sel.start.line <= line && line <= sel.end.line) {
          // The selection is kept in byte columns and Attrs is indexed by cells, hence the
          // conversion. Lines between the two ends are selected from 0 to len.
          sstart = line == sel.start.line ? cells(b, line, sel.start.col) : 0;
          send = line == sel.end.line ? cells(b, line, sel.end.col) : len;
          for (int32_t i = sstart > left ? sstart : left; i < send && i < len; i++) Attrs[i] = kSelected;
        }
        int drawn = len > left ? Paint_Line(out, ScrMargin, y, limit, text, Attrs, left, len) : 0;
        // Without text Paint_Line is not called, and cfi would still hold the attribute of an
        // earlier row.
        if (len <= left) cfi = kNoAttr;
        if (b->flags & BF_SOFTWRAP) {
          int32_t mark = l->softwrap ? LinewrapMark : LinebreakMark;
          if (mark) {
            // The mark continues the background of the last cell, with two exceptions. A selection
            // that ends at the line's end does not include the mark, and one that starts there
            // does.
            wxColour under = cfi == kNoAttr ? wxHLColor[17] : background(cfi);
            if (sel_visible && line == sel.end.line && send == len) under = wxHLColor[17];
            else if (sel_visible && line == sel.start.line && sstart == len) under = wxHLColor[19];
            dc.SetTextForeground(wxHLColor[22]);
            dc.SetTextBackground(under);
            // Marks in the C1 range show as the characters of the Windows
            // code page (133 the ellipsis), not as invisible controls.
            // clang-format off
            static const uint16_t c1[32] = {
                0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
            // clang-format on
            uint16_t unit = (uint16_t)mark;
            if (unit >= 0x80 && unit < 0xA0) unit = c1[unit - 0x80];
            Text_OutW(out, ScrMargin + drawn * CellWidth, y, &unit, 1);
          }
        }
      } else if (!exists && line == b->lines) {
        static const char eof[] = "<EOF>";
        // Scrolled right by 2, the row shows OF>; from 5 on nothing is left of it.
        int cut = left < 5 ? left : 5;
        dc.SetTextForeground(wxHLColor[22]);
        dc.SetTextBackground(wxHLColor[17]);
        Text_Out(out, ScrMargin, y, (const uint8_t *)eof + cut, 5 - cut);
      }
      if (Clock_Show > 1) {
        char t[128];
        snprintf(t, sizeof t, "%g ms, d=%g, Row=%d, (m_view=%lx)", since(Clock_Base), since(row_start), r,
                 (unsigned long)(uintptr_t)v);
        KRVMessage("INFO: TeXEdit::OnPaint Loop in ", t, 3);
      }
    }
    clock_line("INFO: TeXEdit::OnPaint End Loop in ", v);
    Cache_EndPaint();
    Spell_Highlighting = saved_spell;
    Buffer = current;
  }
  // Comes last so that it lies over the text, and goes to the target only, so cached rows never
  // contain a caret.
  if (m_caret[0]) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(250, 0, 64, 150)));
    dc.DrawRectangle(m_caret[1], m_caret[2], m_caret[3], m_caret[4]);
  }
}
