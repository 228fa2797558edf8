// The page view's mouse and marks under the virtual display, driven
// through toolkit mouse events on real LaTeX pages: the caret on a click,
// a drag selecting typeset text (ligatures as letters) onto the clipboard,
// links in view and edit mode, the track tool's zoom, measure label and
// snapshot, and misspelled words underlined on the page (screenshots
// saved for a person to look at).
#include <math.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <wx/clipbrd.h>
#include <wx/frame.h>

#include "dvi.h"
#include "dvinav.h"
#include "dvinfo.h"
#include "edit.h"
#include "edit_text.h"
#include "navigation.h"
#include "pagecache.h"
#include "pageview.h"
#include "radevor.h"
#include "radevor_env.h"
#include "radevor_seams.h"
#include "tools.h"

namespace {

using renv::settle;

const char *const kText =
    "\\documentclass{article}\n"
    "\\usepackage[hypertex]{hyperref}\n"
    "\\pagestyle{empty}\n"
    "\\begin{document}\n"
    "\\section{First}\\label{one}\n"
    "The office has a fluffy cat and a small\\\\\n"
    "garden where we sit in the sun.\n"
    "Teh qwzxv word is wrong.\n"
    "See section~\\ref{one} again.\n"
    "\\end{document}\n";

class Tools : public ::testing::Test {
 protected:
  static wxFrame *frame;
  static RaDEvor *view;
  static std::string path;
  void SetUp() override {
    ASSERT_TRUE(renv::start());
    if (!frame) {
      frame = new wxFrame(nullptr, wxID_ANY, "Page tools", wxPoint(0, 0), wxSize(900, 700));
      view = new RaDEvor(frame, 1, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), nullptr);
      frame->Show();
      settle();
      path = renv::typeset("pagetools", kText, "latex", "--src-specials=cr,par");
    }
    if (path.empty()) GTEST_SKIP() << "latex is not installed";
    Use_Display_Bitmap = Display_Bitmap_MaxSize = 1000000;
    Spell_Highlighting = 0;
    Show_HyperAnchors = 1;
    Set_DVIColor(8, 255, 255, 128);  // the selection is paper xor this
    Change_Focus_On_Click = 1;
    view->edit_mode = 1;
    ASSERT_NE(renv::open(path), nullptr);
    Clear_PageCache("test", 0);
    wxSize size = view->GetClientSize();
    renv::geometry(1.5f, size.x, size.y, 0, 0);
    DVIScrollUpdateBars(&dvinfo);
    Sel.active = 0;
    repaint();
  }
  void repaint() {
    view->Refresh(false);
    settle();
  }
  void mouse(wxEventType type, int x, int y, bool left = false, bool right = false,
             bool control = false, bool shift = false) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = left;
    e.m_rightDown = right;
    e.SetControlDown(control);
    e.SetShiftDown(shift);
    e.SetEventObject(view);
    view->ProcessWindowEvent(e);
  }
  // A left drag from one point to another (a click when they are equal).
  void left_drag(wxPoint a, wxPoint b, bool control = false, bool shift = false) {
    mouse(wxEVT_LEFT_DOWN, a.x, a.y, true, false, control, shift);
    if (a != b) mouse(wxEVT_MOTION, (a.x + b.x) / 2, (a.y + b.y) / 2, true, false, control, shift);
    if (a != b) mouse(wxEVT_MOTION, b.x, b.y, true, false, control, shift);
    mouse(wxEVT_LEFT_UP, b.x, b.y, false, false, control, shift);
  }
  void right_drag(wxPoint a, wxPoint b, bool control = false) {
    mouse(wxEVT_RIGHT_DOWN, a.x, a.y, false, true, control);
    if (a != b) mouse(wxEVT_MOTION, b.x, b.y, false, true, control);
    mouse(wxEVT_RIGHT_UP, b.x, b.y, false, false, control);
  }
  // The first stop point where the typeset text starts with `word`.
  static int32_t find(const std::string &word) {
    char text[128];
    for (int32_t k = 0; k < StopPointsCount; k++) {
      SelectedText(k, std::min(StopPointsCount, k + (int32_t)word.size()), text, sizeof text);
      if (strncmp(text, word.c_str(), word.size()) == 0) return k;
    }
    return -1;
  }
  // The middle of stop point k's character.
  static wxPoint at(int32_t k) {
    const StopPoint_Struct &p = StopPointsList[k];
    return wxPoint(p.pos.x + 2, p.pos.y - p.height / 3);
  }
  // Spelling marked on the pages against a dictionary of just these words.
  static void spell_with(std::initializer_list<const char *> known) {
    std::string words;
    for (const char *w : known) words += std::string("/") + w + " true def ";
    ASSERT_EQ(renv::run("/plain 64 dict def plain begin " + words +
                        "end plain /LookupWord { plain exch known } put plain setspelldict"),
              0);
    Spell_Highlighting = 1;
    Spell_Target = 2;
  }
  static std::string clipboard_text() {
    std::string out;
    if (wxTheClipboard->Open()) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) out = data.GetText().ToStdString(wxConvUTF8);
      wxTheClipboard->Close();
    }
    return out;
  }
};
wxFrame *Tools::frame = nullptr;
RaDEvor *Tools::view = nullptr;
std::string Tools::path;

TEST_F(Tools, AClickPlacesTheCaretOnTheWordAndItsSourceLine) {
  int32_t k = find("garden");
  ASSERT_GE(k, 0) << "the page's text was not found";
  left_drag(at(k + 2), at(k + 2));
  EXPECT_EQ(Sel.active, 0u);
  EXPECT_NEAR(Cur.stop, k + 2, 1);
  // The source line of the paragraph (from 1) that holds "garden".
  int32_t line = StopPointsList[Cur.stop].line;
  EXPECT_TRUE(line == 6 || line == 7) << line;
  EXPECT_EQ(Cur.line, line);
  settle();
  EXPECT_TRUE(view->caret.shown);
  EXPECT_NEAR(view->caret.x, StopPointsList[Cur.stop].pos.x - 1, 12);
}

TEST_F(Tools, TheClickedWordIsEditedInTheSourceBuffer) {
  // The document's source in a buffer, as the editor holds it.
  std::string tex = path.substr(0, path.size() - 4) + ".tex";
  _BUFFER *buffer = Create_Buffer(tex.c_str());
  ASSERT_NE(buffer, nullptr);
  buffer->flags = (uint32_t)Buffer_Defaults[3];
  int32_t l = 0, c = 0;
  buf_insert(buffer, 0, 0, (const uint8_t *)kText, (int32_t)strlen(kText), &l, &c);
  Group_Undo(buffer);
  AttachView(buffer, 0, 10);
  cwd = renv::folder();
  auto line = [&](int32_t i) {
    const _LINE *t = buf_line(buffer, i);
    return std::string((const char *)t->text, (size_t)t->length);
  };
  int32_t k = find("garden");
  ASSERT_GE(k, 0);
  left_drag(at(k + 2), at(k + 2));
  ASSERT_EQ(Cur.stop, k + 2);
  // The source cursor is where the clicked letter's source position lies
  // in the buffer.
  ASSERT_NE(View_Src, nullptr);
  EXPECT_EQ(View_Src->buffer, buffer);
  const StopPoint_Struct &p = StopPointsList[k + 2];
  int32_t bl = -1, bc = -1;
  ASSERT_TRUE(buf_searchLineCol(buffer, p.line - 1, p.column - 1, &bl, &bc));
  EXPECT_EQ(View_Src->cursor.line, bl);
  EXPECT_EQ(View_Src->cursor.col, bc);
  // Backspace and Delete on the page edit the buffer there, one letter each.
  std::string before = line(bl);
  int32_t changes = buffer->changes;
  wxKeyEvent back(wxEVT_KEY_DOWN);
  back.m_keyCode = WXK_BACK;
  back.SetEventObject(view);
  view->ProcessWindowEvent(back);
  EXPECT_GT(buffer->changes, changes);
  EXPECT_EQ(line(bl).size() + 1, before.size());
  EXPECT_EQ(line(bl), before.substr(0, (size_t)bc - 1) + before.substr((size_t)bc));
  repaint();
  Cur.stop = k + 1;
  before = line(bl);
  wxKeyEvent del(wxEVT_KEY_DOWN);
  del.m_keyCode = WXK_DELETE;
  del.SetEventObject(view);
  view->ProcessWindowEvent(del);
  EXPECT_EQ(line(bl).size() + 1, before.size());
  View = View_Src = nullptr;
  DestroyBuffer(buffer);
}

TEST_F(Tools, ADragSelectsTheTypesetTextAndCopiesItWithLigaturesAsLetters) {
  int32_t a = find("office"), b = find("small");
  ASSERT_GE(a, 0);
  ASSERT_GT(b, a);
  left_drag(at(a), at(b + 4));
  ASSERT_TRUE(Sel.active);
  EXPECT_EQ(Sel.start.stop, a);
  EXPECT_GE(Sel.end.stop, b + 3);
  char text[256];
  SelectedText(Sel.start.stop, Sel.end.stop, text, sizeof text);
  EXPECT_EQ(std::string(text).substr(0, 29), "office has a fluffy cat and a");
  ASSERT_EQ(Copy_SelectedText_To_Clipboard(), 1);
  EXPECT_EQ(clipboard_text().substr(0, 29), "office has a fluffy cat and a");
  // The marks are painted over the selected words.
  Picture shot = renv::screenshot(view, "tools_selection.png");
  const StopPoint_Struct &p = StopPointsList[a + 1];
  int tinted = 0;
  for (int x = p.pos.x; x < p.pos.x + 20; x++) {
    const uint8_t *px = &shot.rgb[3 * ((size_t)(p.pos.y - 2) * shot.width + x)];
    if (px[0] != px[1] || px[1] != px[2]) tinted++;
  }
  EXPECT_GT(tinted, 0) << "no selection mark under the selected text";
}

TEST_F(Tools, TheLineBreakOfASelectionIsALineEndOnTheClipboard) {
  int32_t a = find("small"), b = find("garden");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  if (StopPointsList[a].pos.y == StopPointsList[b].pos.y) GTEST_SKIP() << "one line only";
  Sel.active = 1;
  Sel.start.stop = a;
  Sel.end.stop = b + 6;
  char text[128];
  SelectedText(a, b + 6, text, sizeof text);
  EXPECT_STREQ(text, "small\r\ngarden");
}

TEST_F(Tools, ASelectionAcrossTwoSourceFilesIsRefused) {
  std::ofstream(renv::folder() + "/second.tex") << "Words from another file here.\n";
  std::string two = renv::typeset("twofiles",
                                  "\\documentclass{article}\\pagestyle{empty}\\begin{document}\n"
                                  "Words of the main file.\n\n\\input{second}\n\\end{document}\n",
                                  "latex", "--src-specials=cr,par");
  ASSERT_FALSE(two.empty());
  ASSERT_NE(renv::open(two), nullptr);
  Clear_PageCache("test", 0);
  repaint();
  int32_t a = find("main"), b = find("another");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_NE(StopPointsList[a].file, StopPointsList[b].file) << "one source file named";
  renv::messages().clear();
  left_drag(at(a), at(b + 2));
  EXPECT_EQ(Sel.active, 0u);
  EXPECT_EQ(Text_Tool.current, Text_Tool.anchor);
  EXPECT_TRUE(renv::posted("WARNING: Selection among different files is disabled"));
  EXPECT_EQ(Tool_Active, 0);
  EXPECT_FALSE(view->HasCapture());
  // Within one file the selection stands.
  left_drag(at(b), at(b + 5));
  EXPECT_EQ(Sel.active, 1u);
  // The viewer's variant selects on the page only: across the files too,
  // with both ends' source positions kept.
  RaDEvorVariant_Struct editor = RaDEvor_Variant;
  RaDEvor_Variant.source_selection = 0;
  renv::messages().clear();
  left_drag(at(a), at(b + 2));
  RaDEvor_Variant = editor;
  EXPECT_EQ(Sel.active, 1u);
  EXPECT_EQ(Sel.start.stop, a);
  EXPECT_EQ(Sel.end.stop, b + 2);
  EXPECT_EQ(Sel.start.file, StopPointsList[a].file);
  EXPECT_EQ(Sel.end.file, StopPointsList[b + 2].file);
  EXPECT_FALSE(renv::posted("WARNING: Selection among different files is disabled"));
}

TEST_F(Tools, ALinkRunsInViewModeAndPlacesTheCaretInEditMode) {
  ASSERT_GT(CurrDisp, 0) << "no link records on the page";
  const Display_Struct *link = nullptr;
  for (int32_t i = 0; i < CurrDisp; i++)
    if (Display[i].kind == 4 || Display[i].kind == 2) link = &Display[i];
  ASSERT_NE(link, nullptr) << CurrDisp << " records, the first of kind " << Display[0].kind;
  wxPoint p((link->x0 + link->x1) / 2, (std::min(link->y0, link->y1) + std::max(link->y0, link->y1)) / 2);
  char text[256];
  ASSERT_NE(InHyperLink(p.x, p.y, text, sizeof text), 0);
  mouse(wxEVT_MOTION, p.x, p.y);
  EXPECT_TRUE(view->GetCursor().IsSameAs(*Finger_Cursor));
  // Edit mode: the click places the caret, no jump.
  int32_t depth = BackStackPointer;
  left_drag(p, p);
  EXPECT_EQ(BackStackPointer, depth);
  // View mode: the click follows the link and records where it came from.
  view->edit_mode = 0;
  left_drag(p, p);
  settle();
  EXPECT_GT(BackStackPointer, depth) << "the link did not push the history";
  Pop_DVIState(1);
  EXPECT_EQ(BackStackPointer, depth);
  view->edit_mode = 1;
}

// A click on a link whose target is longer than 255 bytes hands on the
// whole target.
TEST_F(Tools, ALongLinkTargetIsFollowedWhole) {
  const std::string target = "http://example.org/" + std::string(300, 'q');
  std::string far = renv::typeset("longlink",
                                  "\\documentclass{article}\\usepackage[hypertex]{hyperref}\\begin{document}\n"
                                  "\\href{" +
                                      target + "}{Far away}.\n\\end{document}\n",
                                  "latex");
  ASSERT_FALSE(far.empty());
  ASSERT_NE(renv::open(far), nullptr);
  Clear_PageCache("test", 0);
  repaint();
  std::vector<char> text(4096);
  wxPoint p;
  bool found = false;
  for (int32_t i = 0; i < CurrDisp && !found; i++) {
    const Display_Struct &d = Display[i];
    if (d.kind != 4) continue;
    p = wxPoint((d.x0 + d.x1) / 2, (std::min(d.y0, d.y1) + std::max(d.y0, d.y1)) / 2);
    found = InHyperLink(p.x, p.y, text.data(), (int)text.size()) && strstr(text.data(), "qqqq");
  }
  ASSERT_TRUE(found) << "no record of the long link";
  ASSERT_EQ(renv::run("userdict begin /HyperShell { /.target exch def } def end"), 0);
  view->edit_mode = 0;
  left_drag(p, p);
  settle();
  view->edit_mode = 1;
  ASSERT_EQ(renv::run("userdict /.target get dup length == (" + target + ") eq =="), 0);
  std::string out = renv::printed();
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
  EXPECT_EQ(out, std::to_string(target.size()) + "true");
  renv::run("userdict /HyperShell undef userdict /.target undef clear");
}

TEST_F(Tools, TheTrackToolZoomsToARectangleAndMeasuresIt) {
  float zoom = dvinfo.zoom;
  // Control + right drag: zoom to the rectangle (at most 44 times).
  right_drag(wxPoint(100, 100), wxPoint(300, 250), true);
  EXPECT_NEAR(dvinfo.zoom / zoom, std::min(dvinfo.window_width / 200.0, dvinfo.window_height / 150.0),
              0.01);
  renv::geometry(zoom, dvinfo.window_width, dvinfo.window_height, 0, 0);
  repaint();
  right_drag(wxPoint(100, 100), wxPoint(101, 101), true);
  EXPECT_NEAR(dvinfo.zoom, zoom, 1e-6) << "a band narrower than 5 pixels does nothing";
  // Shift + left drag measures; the label shows while dragging.
  mouse(wxEVT_LEFT_DOWN, 100, 100, true, false, false, true);
  mouse(wxEVT_MOTION, 300, 200, true, false, false, true);
  settle();
  Picture shot = renv::screenshot(view, "tools_measure.png");
  mouse(wxEVT_LEFT_UP, 300, 200, false, false, false, true);
  int red = 0;
  for (int x = 100; x < 300; x++) {
    const uint8_t *px = &shot.rgb[3 * ((size_t)100 * shot.width + x)];
    if (px[0] > 180 && px[1] < 90 && px[2] < 90) red++;
  }
  EXPECT_GT(red, 40) << "no dashed band on the screen";
  char label[64];
  RectInfo(label, sizeof label, 200, 100);
  EXPECT_NE(strstr(label, MeasureUnit.name), nullptr) << label;
  // The label of a rectangle the size of the page is the page's size in pt.
  const DrawnPage_Struct &d = DrawnPage[0];
  RectInfo(label, sizeof label, d.x1 - d.x0, d.y1 - d.y0);
  double w = 0, h = 0;
  ASSERT_EQ(sscanf(label, "%lf x %lf", &w, &h), 2) << label;
  EXPECT_NEAR(w, d.width / 72.0 * MeasureUnit.per_inch, 0.6);
  EXPECT_NEAR(h, d.height / 72.0 * MeasureUnit.per_inch, 0.6);
  // A buffer too small is cut, never overrun.
  char tiny[6];
  EXPECT_LE(RectInfo(tiny, sizeof tiny, 200, 100), 5);
  EXPECT_EQ(strlen(tiny), 5u);
}

TEST_F(Tools, TheSnapshotPutsTheRectangleOnTheClipboardAsABitmap) {
  left_drag(wxPoint(60, 60), wxPoint(260, 160), true);
  ASSERT_TRUE(wxTheClipboard->Open());
  wxBitmapDataObject data;
  bool got = wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  ASSERT_TRUE(got);
  wxBitmap bitmap = data.GetBitmap();
  EXPECT_EQ(bitmap.GetWidth(), 200);
  EXPECT_EQ(bitmap.GetHeight(), 100);
}

TEST_F(Tools, TheHandToolScrollsWithThePointer) {
  renv::geometry(3.0f, dvinfo.window_width, dvinfo.window_height, 0, 0);
  repaint();
  int32_t x = dvinfo.slide_x, y = dvinfo.slide_y;
  right_drag(wxPoint(200, 300), wxPoint(180, 200));
  EXPECT_EQ(dvinfo.slide_y, y + 100);
  EXPECT_EQ(dvinfo.slide_x, x + 20);
  EXPECT_EQ(Tool_Active, 0);
  EXPECT_FALSE(view->HasCapture());
}

TEST_F(Tools, MisspelledWordsAreUnderlinedAndLigatureWordsAreNot) {
  // The correct words of the page, as a word list would answer them.
  ASSERT_NO_FATAL_FAILURE(spell_with({"First", "The", "office", "has", "a", "fluffy", "cat", "and", "small",
                                      "garden", "where", "we", "sit", "in", "the", "sun", "word", "is",
                                      "wrong", "See", "section", "again"}));
  WordCache_Reset();
  Clear_PageCache("spelling", 0);
  repaint();
  int32_t bad = find("qwzxv"), teh = find("Teh"), office = find("office"), fluffy = find("fluffy");
  ASSERT_GE(bad, 0);
  ASSERT_GE(office, 0);
  EXPECT_TRUE(StopPointsList[bad].flags & 1);
  EXPECT_TRUE(StopPointsList[teh].flags & 1);
  EXPECT_FALSE(StopPointsList[office].flags & 1);
  EXPECT_FALSE(StopPointsList[fluffy].flags & 1);
  EXPECT_FALSE(StopPointsList[find("garden")].flags & 1);
  Picture shot = renv::screenshot(view, "tools_spelling.png");
  auto red_below = [&](int32_t k) {
    const StopPoint_Struct &p = StopPointsList[k];
    int n = 0;
    for (int y = p.pos.y + 1; y <= p.pos.y + 4; y++)
      for (int x = p.pos.x; x < p.pos.x + 10; x++) {
        const uint8_t *px = &shot.rgb[3 * ((size_t)y * shot.width + x)];
        if (px[0] > 180 && px[1] < 80 && px[2] < 80) n++;
      }
    return n;
  };
  EXPECT_GT(red_below(bad), 0);
  EXPECT_EQ(red_below(office), 0);
  EXPECT_EQ(red_below(fluffy), 0);
  // The page's words again: the cache answers them all.
  int32_t cached = WordCache_Len;
  EXPECT_GT(cached, 0);
  WordCache_Reused = WordCache_Added = 0;
  Spell_StopPoints(nullptr, 0, StopPointsCount);
  EXPECT_GT(WordCache_Reused, 10);
  EXPECT_EQ(WordCache_Added, 0);
  EXPECT_TRUE(StopPointsList[bad].flags & 1);
  Spell_Highlighting = 0;
}

// At the zoom of a whole page the words of a line stand a pixel apart or
// less: words come from the DVI's glue, never from pixel gaps, are not cut
// at kerns, and maths is no word.
TEST_F(Tools, SpellingTakesWholeWordsFromTheDVIAtAnyZoom) {
  std::string small = renv::typeset(
      "spellzoom",
      "\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n"
      "The \\textbf{Project} doesn't stop here, and all words of every line stay whole.\n"
      "Teh qwzxv word is wrong. AVAWAY Toy yoyo.\n\n"
      "Maths $x + y = z$ and $e^{i\\pi}$ is not marked.\n\\end{document}\n");
  ASSERT_FALSE(small.empty());
  ASSERT_NO_FATAL_FAILURE(spell_with({"The", "Project", "doesn't", "stop", "here", "and", "all", "words", "of",
                                      "every", "line", "stay", "whole", "word", "is", "wrong", "AVAWAY", "Toy",
                                      "yoyo", "Maths", "not", "marked"}));
  HandleAbbrevs = 1;
  for (float zoom : {0.25f, 0.4f, 1.5f}) {
    SCOPED_TRACE(zoom);
    ASSERT_NE(renv::open(small), nullptr);
    WordCache_Reset();
    Clear_PageCache("spelling", 0);
    wxSize size = view->GetClientSize();
    renv::geometry(zoom, size.x, size.y, 0, 0);
    DVIScrollUpdateBars(&dvinfo);
    repaint();
    ASSERT_GE(find("qwzxv"), 0);
    EXPECT_EQ(renv::marked_letters(), "Tehqwzxv");
  }
  Spell_Highlighting = 0;
}

}  // namespace
