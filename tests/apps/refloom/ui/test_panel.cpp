// The panel over copies of Debian's real .bib files: the list, the status
// text, type-ahead and search, the record editor with the settings file's
// colours and missing-field line, editing checked with bibtex, the round
// trip of every entry, the type choice, the keys and closing.
#include <errno.h>
#include <string.h>
#include <strings.h>

#include <filesystem>

#include <wx/srchctrl.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "appkit.h"
#include "findel_config.h"
#include "refloom_cp.h"
#include "refloom_dialogs.h"
#include "ui_test.h"
#include "xrt.h"

using rfltest::TempDir;

namespace {

// Writes every field a test looks at, one "name=value" line each.
const char kDumpStyle[] =
    "ENTRY { address author booktitle chapter edition editor howpublished institution\n"
    "  isbn journal key month note number organization pages publisher school series title\n"
    "  type volume year } {} {}\n"
    "FUNCTION {out} { swap$ duplicate$ empty$ { pop$ pop$ } { \"=\" swap$ * * write$ newline$ }\n"
    "  if$ }\n"
    "FUNCTION {dump} { \"@\" type$ * \"{\" * cite$ * write$ newline$\n"
    "  address \"address\" out author \"author\" out booktitle \"booktitle\" out\n"
    "  chapter \"chapter\" out edition \"edition\" out editor \"editor\" out\n"
    "  howpublished \"howpublished\" out institution \"institution\" out isbn \"isbn\" out\n"
    "  journal \"journal\" out key \"key\" out month \"month\" out note \"note\" out\n"
    "  number \"number\" out organization \"organization\" out pages \"pages\" out\n"
    "  publisher \"publisher\" out school \"school\" out series \"series\" out\n"
    "  title \"title\" out type \"type\" out volume \"volume\" out year \"year\" out\n"
    "  \"}\" write$ newline$ }\n"
    "FUNCTION {default.type} { dump }\n"
    "READ\n"
    "ITERATE {call.type$}\n";

// The dump of each entry, by key.
std::map<std::string, std::string> dumps(const std::string &bbl) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = bbl.find('@', at)) != std::string::npos) {
    size_t brace = bbl.find('{', at), end = bbl.find("\n}\n", at);
    if (brace == std::string::npos || end == std::string::npos) break;
    std::string key = bbl.substr(brace + 1, bbl.find('\n', brace) - brace - 1);
    out[key] = bbl.substr(at, end - at);
    at = end;
  }
  return out;
}

std::string dump_of(const std::string &dir, bool *skip) {
  rfltest::WriteFile(dir + "/dump.bst", kDumpStyle);
  int status = 0;
  return rfltest::Bibtex(dir, "db", "dump", skip, &status);
}

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    rui::reset_types();
    rui::use_standard_settings();
    xampl = rfltest::Kpsewhich("xampl.bib");
    if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed (texlive-base)";
    copy = dir.at("xampl.bib");
    rfltest::WriteFile(copy, rfltest::ReadFile(xampl));
  }
  void TearDown() override {
    Bib_SetWriteFunc(nullptr);
    rui::close_frame();
  }
  // The frame over the copy, its file modified and every write refused as
  // a full disk refuses it.
  MyFrame *open_unwritable() {
    MyFrame *frame = rui::open_frame(copy);
    frame->Panel->SetModifyed(0);
    Bib_SetWriteFunc([](int, const void *, size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    });
    return frame;
  }
  TempDir dir;
  std::string xampl, copy;
};

TEST_F(Panel, ListsEveryEntryAndShowsTheFirst) {
  MyFrame *frame = rui::open_frame(copy);
  Refloom *p = frame->Panel;
  ASSERT_EQ(1, p->BibCnt);
  int entries = 0;
  for (const Record_Struct *r = p->BibFiles[0]->Entries; r; r = r->Next) entries++;
  std::vector<std::string> rows = rui::rows(p);
  ASSERT_EQ((size_t)entries, rows.size());
  for (size_t i = 1; i < rows.size(); i++)
    EXPECT_LE(strcasecmp(rows[i - 1].c_str(), rows[i].c_str()), 0) << rows[i];
  EXPECT_EQ(wxString::Format("There are %d bibliography entries in 1 BIB files.", entries),
            frame->GetStatusBar()->GetStatusText(0));
  // The first row is shown: article-crossref, its own fields, then those
  // of whole-journal it lacks, greyed.
  EXPECT_EQ(0, p->ListWnd->GetSelection());
  ASSERT_NE(nullptr, p->CurEntry.Record);
  EXPECT_EQ("article-crossref (xampl)", rows[0]);
  EXPECT_EQ(copy, p->FileLabel->GetLabelText().utf8_string());
  EXPECT_EQ("article", p->TypeChoice->GetStringSelection());
  std::vector<std::string> shown = rui::record(p);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ("crossref=WHOLE-JOURNAL", shown[0]);
  EXPECT_NE(nullptr, p->CrossrefEntry);
  EXPECT_FALSE(p->FieldDeletes[0]->IsShown());  // its parent is there
  int own = p->CurEntry.Record->Count;
  EXPECT_GT((int)shown.size(), own);  // inherited rows follow
  EXPECT_FALSE(p->FieldDeletes[own]->IsThisEnabled());
  // The settings file's colours: mandatory, optional, marked, no field.
  // clang-format off
  struct Colour {
    const char *field;
    wxColour colour;
  } colours[] = {{"author", wxColour(0, 0, 128)},
                 {"pages", wxColour(0, 0, 255)},
                 {"crossref", wxColour(128, 0, 0)},
                 {"key", wxColour(0, 128, 0)}};
  // clang-format on
  for (const Colour &c : colours) {
    int r = rui::field_row(p, c.field);
    ASSERT_GE(r, 0) << c.field;
    EXPECT_EQ(c.colour, p->FieldLabels[r]->GetForegroundColour()) << c.field;
  }
  EXPECT_FALSE(p->DoneButton->IsShown());
  EXPECT_TRUE(rui::snapshot("list-mode.png"));
}

// A key of a megabyte is drawn as far as its row shows it: the whole text
// overflowed the text layout's coordinates and was drawn over the margin
// and the rows' left edge.
TEST_F(Panel, AHugeKeyStaysInItsRow) {
  std::string key(1 << 20, 'k');
  rfltest::WriteFile(dir.at("huge.bib"), "@misc{a, title={t}}\n@misc{" + key + ", title={u}}\n");
  MyFrame *frame = rui::open_frame(dir.at("huge.bib"));
  Refloom *p = frame->Panel;
  ASSERT_EQ(2u, rui::rows(p).size());
  std::string shot = dir.at("huge.png");
  ASSERT_TRUE(rui::snapshot(shot));
  wxImage image(shot, wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(image.IsOk());
  wxPoint at = p->ListWnd->GetScreenPosition();
  wxCoord row = p->ListWnd->Core.ItemHeight, margin = p->ListWnd->GetMargins().x;
  ASSERT_GT(margin, 2);
  // The unselected second row: nothing is drawn in its left margin.
  wxColour background = p->ListWnd->GetBackgroundColour();
  int inked = 0;
  for (int y = at.y + row + 2; y < at.y + 2 * row - 2; y++)
    for (int x = at.x + 3; x < at.x + margin - 1; x++)
      if (abs(image.GetRed(x, y) - background.Red()) > 60) inked++;
  EXPECT_EQ(0, inked) << "the huge key was drawn over the margin";
}

// A character typed into the entry list at a time (milliseconds).
void type_in_list(Refloom *p, int code, long time, bool shift = false, bool control = false) {
  wxKeyEvent e(wxEVT_CHAR);
  e.m_keyCode = code;
  e.m_shiftDown = shift;
  e.m_controlDown = control;
  e.SetTimestamp(time);
  e.SetEventObject(p->ListWnd);
  p->ListWnd->GetEventHandler()->ProcessEvent(e);
}

TEST_F(Panel, TypeAheadAndSearch) {
  MyFrame *frame = rui::open_frame(copy);
  Refloom *p = frame->Panel;
  auto type = [&](int code, long time, bool control = false) { type_in_list(p, code, time, false, control); };
  long t = 100000;
  for (char c : std::string("book-f")) type(c, t += 100);
  ASSERT_NE(nullptr, p->CurEntry.Record);
  EXPECT_STREQ("book-full", p->CurEntry.Record->Key);  // the selection event showed it
  EXPECT_EQ(p->ListWnd->GetSelection(), rui::row_of(p, "book-full"));
  EXPECT_EQ("book-f", frame->GetStatusBar()->GetStatusText(0));
  type('m', t += 2000);  // after a pause a new prefix begins
  EXPECT_STREQ("manual-full", p->CurEntry.Record->Key);
  type('I', t += 100, true);  // a key with Ctrl held is a command, not a search
  EXPECT_STREQ("manual-full", p->CurEntry.Record->Key);

  wxSearchCtrl *search = wxDynamicCast(frame->GetToolBar()->FindControl(ID_SEARCH), wxSearchCtrl);
  ASSERT_NE(nullptr, search);
  search->SetValue("Gnus");
  std::vector<std::string> rows = rui::rows(p);
  EXPECT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 10u);
  for (const std::string &row : rows) {
    const Record_Struct *r = p->ListWnd->Core.Index[(size_t)rui::row_of(p, row.substr(0, row.find(' ')))].Record;
    EXPECT_TRUE(Match_Entry(r, "Gnus")) << row;
  }
  search->SetValue("no such words anywhere");
  EXPECT_TRUE(rui::rows(p).empty());
  search->SetValue("");
  EXPECT_EQ((size_t)36, rui::rows(p).size());
}

// On a real file: keys typed with Shift (capitals, ':') go on with the
// type-ahead; after a search the fields beside the list are the selected
// row's entry (a click on that row, already selected, changes nothing).
TEST_F(Panel, TypeAheadWithCapitalsAndTheEntryASearchSelects) {
  std::string ancient =
      rfltest::Kpsewhich("archaeologie-bibancient.bib");
  if (ancient.empty()) GTEST_SKIP() << "archaeologie-bibancient.bib is not installed";
  std::string file = dir.at("ancient.bib");
  rfltest::WriteFile(file, rfltest::ReadFile(ancient));
  MyFrame *frame = rui::open_frame(file);
  Refloom *p = frame->Panel;
  long t = 100000;
  for (char c : std::string("Aristot:col")) type_in_list(p, c, t += 100, isupper((unsigned char)c) || c == ':');
  ASSERT_NE(nullptr, p->CurEntry.Record);
  EXPECT_STREQ("Aristot:col", p->CurEntry.Record->Key);
  EXPECT_EQ(p->ListWnd->GetSelection(), rui::row_of(p, "Aristot:col"));

  rui::select(p, "Colum");
  ASSERT_STREQ("Colum", p->CurEntry.Record->Key);
  wxSearchCtrl *search = wxDynamicCast(frame->GetToolBar()->FindControl(ID_SEARCH), wxSearchCtrl);
  ASSERT_NE(nullptr, search);
  search->SetValue("coloribus");
  ASSERT_EQ(std::vector<std::string>{"Aristot:col (ancient)"}, rui::rows(p));
  EXPECT_EQ(0, p->ListWnd->GetSelection());
  ASSERT_NE(nullptr, p->CurEntry.Record);
  EXPECT_STREQ("Aristot:col", p->CurEntry.Record->Key);
  // The search emptied again: the entry shown stays the one selected.
  search->SetValue("");
  EXPECT_EQ(p->ListWnd->GetSelection(), rui::row_of(p, "Aristot:col"));
  EXPECT_STREQ("Aristot:col", p->CurEntry.Record->Key);
  // Nothing found: no row, no entry beside it.
  search->SetValue("no such words anywhere");
  EXPECT_TRUE(rui::rows(p).empty());
  EXPECT_EQ(nullptr, p->CurEntry.Record);
  EXPECT_FALSE(p->FieldValues[0]->IsShown());
}

// Alt+E, a value changed, a field added, one removed, Done and Save: bibtex
// sees the changes and every other entry as it was.
TEST_F(Panel, EditCommitAndSaveAsBibtexSeesIt) {
  TempDir before, after;
  rfltest::WriteFile(before.at("db.bib"), rfltest::ReadFile(xampl));
  MyFrame *frame = rui::open_frame(copy);
  Refloom *p = frame->Panel;
  rui::select(p, "article-full");
  rui::key(frame, 'E', true);
  ASSERT_EQ(1, p->EditMode);
  EXPECT_FALSE(p->ListWnd->IsThisEnabled());
  EXPECT_TRUE(p->DoneButton->IsShown());
  EXPECT_EQ("", p->MissingText->GetLabelText());
  int title = rui::field_row(p, "title"), note = rui::field_row(p, "note");
  ASSERT_GE(title, 0);
  ASSERT_GE(note, 0);
  p->FieldValues[title]->ChangeValue("A Title Changed {\\TeX}");
  p->NewFieldCombo->ChangeValue("isbn");
  rui::command(p, ID_NEWFIELD);
  int isbn = rui::field_row(p, "isbn");
  ASSERT_GE(isbn, 0);
  p->FieldValues[isbn]->ChangeValue("0-201-13448-9");
  rui::click(p, ID_DELETEROW + note);
  EXPECT_EQ(-1, rui::field_row(p, "note"));
  EXPECT_NE(wxNOT_FOUND, p->NewFieldCombo->FindString("note"));  // offered again
  EXPECT_TRUE(rui::snapshot("edit-mode.png"));
  RUI_DIALOG(rui::command(p, ID_COMMIT),
             rui::Box(wxID_YES,
                      "\tmodified type: \tNO\n\tadded fields: \t1\n\tmodified fields: \t1\n"
                      "\tremoved fields: \t1\n",
                      "Commit of Bibliography Entry - Question"));
  EXPECT_EQ(0, p->EditMode);
  EXPECT_EQ(1, p->BibFiles[0]->Modified);
  EXPECT_TRUE(frame->GetToolBar()->GetToolEnabled(wxID_SAVE));
  rui::command(p, wxID_SAVE);
  EXPECT_EQ(0, p->BibFiles[0]->Modified);
  EXPECT_FALSE(frame->GetToolBar()->GetToolEnabled(wxID_SAVE));

  rfltest::WriteFile(after.at("db.bib"), rfltest::ReadFile(copy));
  bool skip = false;
  std::map<std::string, std::string> old_dump = dumps(dump_of(before.path, &skip));
  if (skip) GTEST_SKIP() << "bibtex is not installed";
  std::map<std::string, std::string> new_dump = dumps(dump_of(after.path, &skip));
  ASSERT_EQ(old_dump.size(), new_dump.size());
  ASSERT_GT(old_dump.size(), 30u);
  for (const auto &e : old_dump) {
    if (e.first == "article-full") continue;
    EXPECT_EQ(e.second, new_dump[e.first]) << e.first;
  }
  const std::string &edited = new_dump["article-full"];
  EXPECT_NE(std::string::npos, edited.find("\ntitle=A Title Changed {\\TeX}")) << edited;
  EXPECT_NE(std::string::npos, edited.find("\nisbn=0-201-13448-9")) << edited;
  EXPECT_EQ(std::string::npos, edited.find("\nnote=")) << edited;
  EXPECT_NE(std::string::npos, edited.find("\nauthor=L[eslie] A. Aamport")) << edited;
}

std::vector<std::string> real_bib_files(const std::string &xampl) {
  std::filesystem::path root = std::filesystem::path(xampl).parent_path().parent_path();
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".bib") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The commit's reckoning for every entry of every real file, as the record
// editor shows it: nothing added, changed or removed, and the entry it
// would make is the stored one, byte for byte.
TEST_F(Panel, EveryRealEntryCommitsUnchanged) {
  std::vector<std::string> files = real_bib_files(xampl);
  ASSERT_GT(files.size(), 1u);
  int entries = 0;
  for (const std::string &file : files) {
    BibFile_Struct *f = Load_BibFile(file.c_str());
    ASSERT_NE(nullptr, f) << file;
    for (const Record_Struct *r = f->Entries; r; r = r->Next, entries++) {
      std::vector<CommitRow> own;
      for (int32_t i = 0; i < r->Count && i < ROWS; i++)
        own.push_back({FieldTable[r->Fields[i].Field], CP_Text(r->Fields[i].Value)});
      CommitPlan plan = Plan_Commit(r, own);
      ASSERT_EQ(0, plan.added + plan.modified + plan.removed) << file << " " << r->Key;
      Record_Struct *made = Build_Committed(r, plan, r->Type);
      ASSERT_EQ(r->Count, made->Count) << r->Key;
      for (int32_t i = 0; i < r->Count; i++) {
        EXPECT_EQ(r->Fields[i].Field, made->Fields[i].Field) << r->Key;
        EXPECT_STREQ(r->Fields[i].Value, made->Fields[i].Value) << r->Key;
      }
      Free_Entry(made);
    }
    Free_BibFile(f);
  }
  EXPECT_GT(entries, 10000);
}

// Answers the load-messages box, which a real file read with errors may
// open (bibtex reports those errors too); any other box stays unexpected.
struct LoadMessagesAnswered : wxModalDialogHook {
  int shown = 0;
  LoadMessagesAnswered() { Register(); }
  ~LoadMessagesAnswered() override { Unregister(); }
  int Enter(wxDialog *dlg) override {
    if (!dynamic_cast<Refloom_Messages *>(dlg)) return wxID_NONE;
    shown++;
    return wxID_OK;
  }
  void Exit(wxDialog *) override {}
};

// Entries of every real file opened with Alt+E and left with Done, through
// the windows: no box opens but the load messages of a file read with
// errors, no file counts as modified, and a forced save writes what a save
// of the untouched file writes. The first entries of each file and those
// whose values cross lines, hold 8-bit bytes or macro references, or have
// more fields than rows.
TEST_F(Panel, RealEntriesLeftWithDoneUnchanged) {
  std::vector<std::string> files = real_bib_files(xampl);
  MyFrame *frame = rui::open_frame("");
  Refloom *p = frame->Panel;
  int entries = 0, edited_files = 0, n = 0;
  wxCommandEvent none;
  for (const std::string &file : files) {
    std::string name = dir.at("round" + std::to_string(n++) + ".bib");
    rfltest::WriteFile(name, rfltest::ReadFile(file));
    LoadMessagesAnswered messages;
    Parse_Command_Line(name.c_str(), "test");  // the file set is replaced
    ASSERT_EQ(1, p->BibCnt) << file;
    BibFile_Struct *f = p->BibFiles[0];
    if (messages.shown) {
      EXPECT_TRUE(f->ErrorCnt || f->WarningCnt || !p->LoadMessages.empty()) << file;
    }
    if (f->ReadOnly) continue;  // read with errors: never edited
    edited_files++;
    const QListBox &list = p->ListWnd->Core;
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < list.Count && rows.size() < 10; row++) {
      const Record_Struct *r = list.Index[(size_t)row].Record;
      bool odd = r->Count > ROWS;
      for (int32_t i = 0; i < r->Count; i++)
        for (const char *c = r->Fields[i].Value; *c; c++)
          odd |= *c == '\n' || *c == 0x02 || (unsigned char)*c >= 0x80;
      if (row < 5 || odd) rows.push_back(row);
    }
    for (int32_t row : rows) {
      p->ListWnd->SetSelection(row);
      p->OnEditEntry(none);
      ASSERT_EQ(1, p->EditMode) << file << " row " << row;
      p->OnCommitEntry(none);
      ASSERT_EQ(0, p->EditMode) << file << " row " << row;
      entries++;
    }
    EXPECT_EQ(0, f->Modified) << file;
    BibFile_Struct *fresh = Load_BibFile(name.c_str());
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(rfltest::SavedText(fresh), rfltest::SavedText(f)) << file;
    Free_BibFile(fresh);
  }
  EXPECT_GT(edited_files, 20);
  EXPECT_GT(entries, 150);
}

TEST_F(Panel, EighteenFieldsKeptAfterAnEdit) {
  std::string text = "@misc{big,\n";
  for (int i = 1; i <= 18; i++) text += wxString::Format("  f%02d = {v%d},\n", i, i).ToStdString();
  text += "}\n";
  std::string big = dir.at("big.bib");
  rfltest::WriteFile(big, text);
  MyFrame *frame = rui::open_frame(big);
  Refloom *p = frame->Panel;
  ASSERT_EQ(18, p->CurEntry.Record->Count);
  EXPECT_EQ(16u, rui::record(p).size());
  rui::key(frame, WXK_ESCAPE);  // Escape edits in list mode
  ASSERT_EQ(1, p->EditMode);
  p->FieldValues[3]->ChangeValue("changed");
  // A name among the fields past the rows is no new field either.
  p->NewFieldCombo->ChangeValue("f18");
  RUI_DIALOG(rui::command(p, ID_NEWFIELD),
             rui::Box(wxID_OK, "Field with specified key is already exists.", "Adding New Field"));
  RUI_DIALOG(rui::key(frame, WXK_ESCAPE),
             rui::Box(wxID_YES, "\tadded fields: \t0\n\tmodified fields: \t1\n\tremoved fields: \t0"));
  const Record_Struct *r = p->CurEntry.Record;
  ASSERT_EQ(18, r->Count);
  for (int i = 0; i < 18; i++) {
    EXPECT_EQ(wxString::Format("f%02d", i + 1), FieldTable[r->Fields[i].Field]);
    EXPECT_STREQ(i == 3 ? "changed" : wxString::Format("v%d", i + 1).c_str().AsChar(),
                 r->Fields[i].Value);
  }
}

// A stored byte the code page shows as a macro mark stays that byte; a
// typed character the code page lacks is refused at the commit.
TEST_F(Panel, CommitKeepsStoredBytesAndRefusesWhatTheCodePageLacks) {
  std::string bib = dir.at("bytes.bib");
  rfltest::WriteFile(bib, "@misc{m, title = {Quote \xab here\xbb}, note = {\xd0\xbb\xd0\xab}}\n");
  MyFrame *frame = rui::open_frame(bib);
  Refloom *p = frame->Panel;
  rui::key(frame, 'E', true);
  rui::key(frame, WXK_ESCAPE);  // nothing changed: no question
  EXPECT_EQ(0, p->EditMode);
  EXPECT_EQ(0, p->BibFiles[0]->Modified);
  EXPECT_STREQ("Quote \xab here\xbb", p->CurEntry.Record->Fields[0].Value);
  rui::key(frame, 'E', true);
  p->FieldValues[1]->ChangeValue(wxString::FromUTF8("\xe2\x82\xac and \xe6\x97\xa5"));
  RUI_DIALOG(rui::key(frame, WXK_ESCAPE),
             rui::Box(wxID_YES, "modified fields: \t1"),
             rui::Box(wxID_OK, "`note' holds the character"));
  EXPECT_EQ(1, p->EditMode);  // editing goes on
  EXPECT_STREQ("\xd0\xbb\xd0\xab", p->CurEntry.Record->Fields[1].Value);
  p->FieldValues[1]->ChangeValue(wxString::FromUTF8("\xe2\x82\xac"));  // in CP1252: 0x80
  RUI_DIALOG(rui::key(frame, WXK_ESCAPE), rui::Box(wxID_YES, "modified fields: \t1"));
  EXPECT_EQ(0, p->EditMode);
  EXPECT_STREQ("Quote \xab here\xbb", p->CurEntry.Record->Fields[0].Value);
  EXPECT_STREQ("\x80", p->CurEntry.Record->Fields[1].Value);
}

// A UTF-8 file is shown as UTF-8, what is typed into it is saved as UTF-8,
// and latex and bibtex read the saved file cleanly.
TEST_F(Panel, Utf8FileRoundTripsThroughLatex) {
  std::string bib = dir.at("utf.bib");
  rfltest::WriteFile(bib, "@book{gross,\n  author = {J\xc3\xbcrgen Stra\xc3\x9f"
                          "er},\n"
                          "  title = {Caf\xc3\xa9 und Gr\xc3\xb6\xc3\x9f"
                          "e},\n"
                          "  publisher = {Verlag},\n  year = 2001\n}\n");
  MyFrame *frame = rui::open_frame(bib);
  Refloom *p = frame->Panel;
  EXPECT_TRUE(UTF8_Selected);
  rui::select(p, "gross");
  rui::key(frame, 'E', true);
  ASSERT_EQ(1, p->EditMode);
  int title = rui::field_row(p, "title");
  ASSERT_GE(title, 0);
  EXPECT_EQ(wxString::FromUTF8("Caf\xc3\xa9 und Gr\xc3\xb6\xc3\x9f"
                               "e"),
            p->FieldValues[title]->GetValue());
  p->FieldValues[title]->SetFocus();
  p->FieldValues[title]->SetInsertionPointEnd();
  p->FieldValues[title]->WriteText(wxString::FromUTF8(" \xc3\xa0 \xc3\x86r\xc3\xb8 \xe2\x80\x94 \xc3\xbc"));
  RUI_DIALOG(rui::command(p, ID_COMMIT), rui::Box(wxID_YES, "modified fields: \t1"));
  ASSERT_EQ(0, p->EditMode);
  rui::command(p, wxID_SAVE);
  ASSERT_EQ(0, p->BibFiles[0]->Modified);
  std::string saved = rfltest::ReadFile(bib);
  EXPECT_TRUE(UTF8_Valid(saved.data(), saved.size()));
  EXPECT_NE(std::string::npos,
            saved.find("{Caf\xc3\xa9 und Gr\xc3\xb6\xc3\x9f"
                       "e \xc3\xa0 \xc3\x86r\xc3\xb8 \xe2\x80\x94 \xc3\xbc}"))
      << saved;
  EXPECT_NE(std::string::npos, saved.find("{J\xc3\xbcrgen Stra\xc3\x9f"
                                          "er}"))
      << saved;
  rui::close_frame();

  if (system("command -v latex > /dev/null 2>&1 && command -v bibtex > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "latex or bibtex is not installed";
  rfltest::WriteFile(dir.at("doc.tex"), "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n"
                                        "\\begin{document}\n\\cite{gross}\n\\bibliographystyle{plain}\n"
                                        "\\bibliography{utf}\n\\end{document}\n");
  std::string latex = "cd '" + dir.path + "' && latex -interaction=nonstopmode -halt-on-error doc > /dev/null 2>&1";
  EXPECT_EQ(0, system(latex.c_str()));
  EXPECT_EQ(0, system(("cd '" + dir.path + "' && bibtex doc > bibtex.out 2>&1").c_str()))
      << rfltest::ReadFile(dir.at("bibtex.out"));
  EXPECT_EQ(0, system(latex.c_str())) << rfltest::ReadFile(dir.at("doc.log"));
  std::string bbl = rfltest::ReadFile(dir.at("doc.bbl"));
  EXPECT_NE(std::string::npos, bbl.find("Caf\xc3\xa9 und Gr\xc3\xb6\xc3\x9f"
                                        "e \xc3\xa0 \xc3\x86r\xc3\xb8"))
      << bbl;
  std::string log = rfltest::ReadFile(dir.at("doc.log"));
  EXPECT_EQ(std::string::npos, log.find("Invalid UTF-8")) << log;
  EXPECT_EQ(std::string::npos, log.find("not set up for use with LaTeX")) << log;
}

TEST_F(Panel, SettingsTypesInFileOrder) {
  rui::use_settings("[Preamble]\nAppName=Refloom\n[Article]\n*=An article\n[Book]\n[*Hidden]\n"
                    "[String]\n");
  MyFrame *frame = rui::open_frame("");
  Refloom *p = frame->Panel;
  ASSERT_EQ(2u, p->TypeChoice->GetCount());
  EXPECT_EQ("Article", p->TypeChoice->GetString(0));
  EXPECT_EQ("Book", p->TypeChoice->GetString(1));
  EXPECT_TRUE(rui::rows(p).empty());
  EXPECT_EQ(nullptr, p->CurEntry.Record);
  EXPECT_EQ("file-name.bib", p->FileLabel->GetLabelText());
  EXPECT_EQ("(no comment)", p->MissingText->GetLabelText());
  EXPECT_EQ(300, p->GetSashPosition());
}

// More types than the table holds: the rest are left out with a message,
// and the choice holds those that fit.
TEST_F(Panel, TooManySettingsTypesAreLeftOutWithAMessage) {
  std::string settings = "[Preamble]\nAppName=Refloom\n";
  for (int i = 0; i < BIB_MAX_TYPES + 2; i++) settings += "[type" + std::to_string(i) + "]\n";
  rui::use_settings(settings);
  MyFrame *frame = nullptr;
  RUI_DIALOG(frame = rui::open_frame(""), rui::Expect<Refloom_Messages>(wxID_OK, [](Refloom_Messages *d) {
               std::string text = d->MessageText->GetValue().utf8_string();
               EXPECT_NE(std::string::npos, text.find("'type124' and the types after it are left out"))
                   << text;
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ((unsigned)BIB_MAX_TYPES - 4, frame->Panel->TypeChoice->GetCount());
  EXPECT_EQ("type123", frame->Panel->TypeChoice->GetString(BIB_MAX_TYPES - 5));
}

// A file loaded by a later command text brings a type the choice did not
// have: the choice grows and shows it.
TEST_F(Panel, LaterTypeIsShownAndSelected) {
  MyFrame *frame = rui::open_frame(copy);
  Refloom *p = frame->Panel;
  unsigned types = p->TypeChoice->GetCount();
  std::string other = dir.at("other.bib");
  rfltest::WriteFile(other, "@newtype{nt1, title = {X}}\n");
  Parse_Command_Line((copy + " " + other).c_str(), "Mirabel");
  rui::select(p, "nt1");
  EXPECT_EQ(types + 1, p->TypeChoice->GetCount());
  EXPECT_EQ("newtype", p->TypeChoice->GetStringSelection());
}

// The frame hands commands to the panel; one the panel does not take
// ends there, however it came.
TEST_F(Panel, CommandThePanelDoesNotTakeReturns) {
  MyFrame *frame = rui::open_frame(copy);
  wxCommandEvent stranger(wxEVT_MENU, wxID_NEW);
  frame->GetEventHandler()->ProcessEvent(stranger);
  wxQueueEvent(frame->Panel, new wxCommandEvent(wxEVT_MENU, 6015));
  rui::settle();
  // A taken one goes through: the Save tool reaches the panel's SaveAll.
  frame->Panel->SetModifyed(0);
  wxCommandEvent save(wxEVT_MENU, wxID_SAVE);
  frame->GetEventHandler()->ProcessEvent(save);
  EXPECT_EQ(0, frame->Panel->BibFiles[0]->Modified);
}

TEST_F(Panel, KeyTable) {
  // clang-format off
  struct Row {
    int key;
    bool alt, editing;
    int command;
  } rows[] = {
      {WXK_TAB, false, false, ID_EDITENTRY}, {WXK_TAB, false, true, 0},
      {WXK_RETURN, false, false, ID_CITE},   {WXK_RETURN, true, true, ID_CITE},
      {'A', true, false, ID_NEWENTRY},       {'a', true, true, ID_NEWFIELD},
      {'A', false, false, 0},                {'D', true, true, ID_REMOVEFIELD},
      {'N', true, false, ID_RENAMEENTRY},    {'E', true, true, ID_EDITFIELD},
      {WXK_ESCAPE, false, false, ID_EDITENTRY}, {WXK_ESCAPE, false, true, ID_COMMIT},
      {'S', true, true, ID_STRINGS},         {'P', true, false, ID_PREAMBLE},
      {'M', true, false, ID_MESSAGES},       {'Q', true, false, 0},
  };
  // clang-format on
  for (const Row &r : rows)
    EXPECT_EQ(r.command, CharHook_Command(r.key, r.alt, r.editing, nullptr)) << r.key;
  // Every key that reaches the frame clears the status text.
  MyFrame *frame = rui::open_frame(copy);
  frame->SetStatusText("something", 0);
  rui::key(frame, 'Q', true);
  EXPECT_EQ("", frame->GetStatusBar()->GetStatusText(0));
}

// The user's TOOLSIZE, as the settings dialog writes it, gives pictures four
// pixels larger; small or no values keep 16 and log nothing.
TEST_F(Panel, ToolbarSizeFollowsTheSetting) {
  struct Row {
    const char *value;
    int side;
  } rows[] = {{"16", 16}, {"", 16}, {"24", 28}, {"40", 44}};  // small first: the ring keeps lines
  for (const Row &r : rows) {
    ASSERT_EQ(0, KRVSetValue("Common", "TOOLSIZE", r.value)) << r.value;
    std::string line = r.side > 16 ? std::string("Refloom toolbar size: ") + r.value : "Refloom toolbar size:";
    MyFrame *frame = rui::open_frame(copy);
    ASSERT_NE(nullptr, frame->GetToolBar());
    EXPECT_EQ(wxSize(r.side, r.side), frame->GetToolBar()->GetToolBitmapSize()) << r.value;
    EXPECT_EQ(r.side > 16, rfltest::RingHas(line)) << r.value;
    rui::close_frame();
  }
  KRVSetValue("Common", "TOOLSIZE", "");
}

// The width of what a picture draws (its pixels at least half opaque).
int drawn_width(const wxImage &image) {
  int first = image.GetWidth(), last = -1;
  for (int y = 0; y < image.GetHeight(); y++)
    for (int x = 0; x < image.GetWidth(); x++) {
      bool seen = image.HasAlpha() ? image.GetAlpha(x, y) >= 128 : !(image.HasMask() && image.IsTransparent(x, y));
      if (seen) first = std::min(first, x), last = std::max(last, x);
    }
  return last - first + 1;
}

// The 16-pixel pictures are drawn at the tool size the setting asks for.
TEST_F(Panel, ToolPicturesAreScaledToTheSetting) {
  wxImage picture = Create_Image("list-add");
  ASSERT_TRUE(picture.IsOk()) << "the list-add picture is not found under Icon";
  int drawn16 = drawn_width(picture);
  ASSERT_GT(drawn16, 4);
  struct Row {
    const char *value;
    int side, picture;
  } rows[] = {{"", 16, 16}, {"24", 28, 24}, {"40", 44, 40}};
  for (const Row &r : rows) {
    ASSERT_EQ(0, KRVSetValue("Common", "TOOLSIZE", r.value)) << r.value;
    MyFrame *frame = rui::open_frame(copy);
    wxToolBarToolBase *tool = frame->GetToolBar()->FindById(ID_NEWENTRY);
    ASSERT_NE(nullptr, tool);
    wxImage shown = tool->GetNormalBitmap().ConvertToImage();
    EXPECT_EQ(wxSize(r.side, r.side), shown.GetSize()) << r.value;
    EXPECT_NEAR(drawn16 * r.picture / 16, drawn_width(shown), 2) << r.value;
    if (r.side == 28) {
      EXPECT_TRUE(rui::snapshot("toolbar-24.png"));
    }
    rui::close_frame();
  }
  KRVSetValue("Common", "TOOLSIZE", "");
}

TEST_F(Panel, RemovingEntries) {
  std::string bib = dir.at("three.bib");
  rfltest::WriteFile(bib,
                     "@misc{aa, crossref = {BB}, title = {A}}\n@misc{bb, title = {B}}\n"
                     "@misc{cc, title = {C}}\n");
  MyFrame *frame = rui::open_frame(bib);
  Refloom *p = frame->Panel;
  rui::select(p, "bb");
  RUI_DIALOG(rui::key(frame, 'D', true), rui::Box(wxID_YES, "bb (three)", "Removing Entry"),
             rui::Box(wxID_OK, "The entry `bb' can't be removed, because following entries:\n\n`aa'."));
  EXPECT_EQ(3u, rui::rows(p).size());
  rui::select(p, "cc");
  RUI_DIALOG(rui::key(frame, 'D', true), rui::Box(wxID_NO, "cc (three)"));
  EXPECT_EQ(0, p->BibFiles[0]->Modified);
  RUI_DIALOG(rui::key(frame, 'D', true), rui::Box(wxID_YES, "cc (three)"));
  EXPECT_EQ(2u, rui::rows(p).size());
  EXPECT_STREQ("bb", p->CurEntry.Record->Key);  // the last row went: the one before it
  rui::select(p, "aa");
  RUI_DIALOG(rui::key(frame, 'D', true), rui::Box(wxID_YES, "aa (three)"));
  rui::select(p, "bb");
  RUI_DIALOG(rui::key(frame, 'D', true), rui::Box(wxID_YES, "bb (three)"));
  // Nothing is left to show: the removed entry is not shown nor committed.
  EXPECT_TRUE(rui::rows(p).empty());
  EXPECT_EQ(nullptr, p->CurEntry.Record);
  EXPECT_FALSE(p->FieldLabels[0]->IsShown());
  rui::command(p, ID_COMMIT);
  rui::command(p, ID_EDITENTRY);
  EXPECT_EQ(0, p->EditMode);
  EXPECT_EQ(3, p->BibFiles[0]->Modified);
}

// A close that may be refused is refused while a file could not be saved;
// a forced close ends all the same.
TEST_F(Panel, CloseKeepsTheWindowWhenASaveFails) {
  MyFrame *frame = open_unwritable();
  RUI_DIALOG(frame->Close(), rui::Box(wxID_OK, copy, "Saving BIB files"));
  rui::settle();
  ASSERT_EQ(frame, wxTheFrame);
  EXPECT_FALSE(frame->IsBeingDeleted());
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->Modified);
  Bib_SetWriteFunc(nullptr);
  std::string before = rfltest::ReadFile(copy);
  frame->Close();
  wxTheFrame = nullptr;
  rui::settle();
  EXPECT_NE(before, rfltest::ReadFile(copy));  // saved on the way out
}

// Exit takes the same path as the close button: a file that can't be saved
// is named with the system's reason, No keeps the window, Yes gives the
// changes up.
TEST_F(Panel, ExitAsksBeforeDiscardingAFailedSave) {
  std::string before = rfltest::ReadFile(copy);
  MyFrame *frame = open_unwritable();
  wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
  RUI_DIALOG(frame->ProcessWindowEvent(exit),
             rui::Box(wxID_NO, copy + "\n\nClose Refloom and discard their changes?"));
  rui::settle();
  ASSERT_EQ(frame, wxTheFrame);
  EXPECT_FALSE(frame->IsBeingDeleted());
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->Modified);
  RUI_DIALOG(frame->ProcessWindowEvent(exit), rui::Box(wxID_YES, strerror(ENOSPC), "Saving BIB files"));
  Bib_SetWriteFunc(nullptr);
  EXPECT_TRUE(wxPendingDelete.Member(frame));
  wxTheFrame = nullptr;
  rui::settle();
  EXPECT_EQ(before, rfltest::ReadFile(copy));
}

// A save the user asks for that fails says which file and why, and keeps
// the changes; the next save that can be written writes them.
TEST_F(Panel, AnExplicitSaveThatFailsSaysSoAndKeepsTheChanges) {
  std::string before = rfltest::ReadFile(copy);
  MyFrame *frame = open_unwritable();
  RUI_DIALOG(rui::command(frame->Panel, wxID_SAVE),
             rui::Box(wxID_OK, "(" + std::string(strerror(ENOSPC)) + "):\n" + copy, "Saving BIB files"));
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->Modified);
  EXPECT_EQ(before, rfltest::ReadFile(copy));
  // The toolbar's Save, by way of the frame, says so too.
  wxCommandEvent tool(wxEVT_MENU, wxID_SAVE);
  RUI_DIALOG(frame->ProcessWindowEvent(tool), rui::Box(wxID_OK, copy, "Saving BIB files"));
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->Modified);
  Bib_SetWriteFunc(nullptr);
  {
    rui::Expecting no_box;
    rui::command(frame->Panel, wxID_SAVE);
  }
  EXPECT_EQ(0, frame->Panel->BibFiles[0]->Modified);
  EXPECT_NE(before, rfltest::ReadFile(copy));
}

TEST_F(Panel, ReadOnlyFileRefusesEditing) {
  std::string broken = dir.at("broken.bib");
  rfltest::WriteFile(broken, rfltest::ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/broken.bib"));
  MyFrame *frame = nullptr;
  RUI_DIALOG(frame = rui::open_frame(broken), rui::Expect<Refloom_Messages>(wxID_OK));
  Refloom *p = frame->Panel;
  ASSERT_EQ(1, p->BibFiles[0]->ReadOnly);
  rui::key(frame, 'E', true);
  EXPECT_EQ(0, p->EditMode);
  EXPECT_EQ("ERROR: You can't edit records in readonly BIB-file",
            frame->GetStatusBar()->GetStatusText(0));
  wxToolBar *bar = frame->GetToolBar();
  EXPECT_FALSE(bar->GetToolEnabled(ID_EDITENTRY));
  EXPECT_FALSE(bar->GetToolEnabled(ID_REMOVEENTRY));
  EXPECT_FALSE(bar->GetToolEnabled(ID_NEWENTRY));
  EXPECT_NE(nullptr, bar->FindById(ID_MESSAGES));
}

}  // namespace
