// The dialogs driven as a user drives them: controls set, OK or Cancel
// pressed, every box answered; the model and the saved files checked, with
// bibtex where it reads the result. Each dialog leaves a screenshot.
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "appkit.h"
#include "refloom_dialogs.h"
#include "ui_test.h"

using rfltest::TempDir;
using rui::Box;
using rui::Expect;

namespace {

const Record_Struct *entry(const BibFile_Struct *f, const char *key) {
  return rfltest::Entry(f, key);
}

// Gives each test its own directory and fresh settings. The directory is a member, so it outlives
// TearDown and the files are still there while the frame closes.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    rui::reset_types();
    rui::use_standard_settings();
    // PFile and SFile are globals in which the preamble and strings dialogs keep their chosen file
    // between openings, so a choice made in one test would carry over into the next.
    PFile = 0;
    SFile = -1;
  }
  // Tests that loop over cases close the frame themselves, so this also runs when no frame is
  // open.
  void TearDown() override { rui::close_frame(); }
  // Opens the frame over files written from texts ("name" -> text).
  Refloom *open(const std::vector<std::pair<std::string, std::string>> &files) {
    // The paths are joined with blanks and without quotes. Their order is the order of BibFiles:
    // the first text becomes BibFiles[0]. Opening again in the same test writes the files anew, so
    // edits from an earlier case are gone.
    std::string command;
    for (const auto &f : files) {
      rfltest::WriteFile(dir.at(f.first), f.second);
      command += dir.at(f.first) + " ";
    }
    return rui::open_frame(command)->Panel;
  }
  TempDir dir;
};

// --- new entry ---------------------------------------------------------

struct NewEntryCase {
  const char *why;
  const char *key;
  // The test passes only boxes[0] on, so a case can hold one answer at most.
  std::vector<std::pair<int, std::string>> boxes;  // answers, in order
  const char *created;                             // the key made, or null
};

TEST_F(Dialogs, NewEntryKeys) {
  // clang-format off
  const NewEntryCase cases[] = {
      {"a blank is dropped", "two words", {}, "twowords"},
      {"a brace asks, then the key is clean", "bad{key",
       {{wxID_OK, "The key includes invalid characters."}}, "badkey"},
      {"a duplicate in the file in other case", "ALPHA",
       {{wxID_OK, "Specified Key is already present in the BIB file."}}, nullptr},
      {"a duplicate in another file, Yes", "gamma",
       {{wxID_YES, "Specified Key is already present in another BIB files."}}, "gamma"},
      {"a duplicate in another file, No", "gamma",
       {{wxID_NO, "Specified Key is already present in another BIB files."}}, nullptr},
      {"an empty key", " ", {{wxID_OK, "Please enter key of the new bibliography entry."}}, nullptr},
  };
  // clang-format on
  for (const NewEntryCase &c : cases) {
    // Names the case in a failure, since the checks below are shared by the whole table.
    SCOPED_TRACE(c.why);
    Refloom *p = open({{"a.bib", "@misc{alpha, title = {A}}\n"},
                       {"b.bib", "@misc{gamma, title = {G}}\n"}});
    rui::select(p, "alpha");
    bool brace = strchr(c.key, '{') != nullptr;
    // Runs while the dialog is open. It ends with OK only if the case is meant to create an entry
    // and the dialog did close.
    auto act = [&](Refloom_NewEntry *d) {
      EXPECT_EQ(2u, d->FileChoice->GetCount());
      EXPECT_EQ(0, d->FileChoice->GetSelection());  // the current file
      EXPECT_EQ("misc", d->TypeChoice->GetStringSelection());
      EXPECT_TRUE(d->CrossrefCheck->IsEnabled());
      d->KeyText->ChangeValue(c.key);
      bool closed = rui::press(d, wxID_OK);
      // The first OK brings up the box and leaves the cleaned key in the text control, "bad{key"
      // becoming "badkey". The dialog stays open, so it takes a second OK to accept that key.
      if (brace) {
        EXPECT_FALSE(closed);
        EXPECT_EQ("badkey", d->KeyText->GetValue());
        closed = rui::press(d, wxID_OK);
      }
      // A refused key can leave the dialog open, and it must be closed before the command can
      // return.
      if (!closed) closed = rui::press(d, wxID_CANCEL);
      return closed && c.created ? wxID_OK : wxID_CANCEL;
    };
    Expect<Refloom_NewEntry> dialog(wxID_OK, act);
    // The expected boxes are arguments of the macro, so a case without a box needs a call of its
    // own.
    if (c.boxes.empty())
      RUI_DIALOG(rui::command(p, ID_NEWENTRY), dialog);
    else
      RUI_DIALOG(rui::command(p, ID_NEWENTRY), dialog, Box(c.boxes[0].first, c.boxes[0].second));
    if (c.created) {
      const Record_Struct *made = p->BibFiles[0]->Entries;
      EXPECT_STREQ(c.created, made->Key);  // the first entry of its file
      // Modified counts changes, so 1 means that creating the entry was recorded once.
      EXPECT_EQ(1, p->BibFiles[0]->Modified);
      EXPECT_STREQ(c.created, p->CurEntry.Record->Key);  // shown
    } else {
      EXPECT_EQ(0, p->BibFiles[0]->Modified);
    }
    // The next case opens a new frame over rewritten files, so this one has to go first.
    rui::close_frame();
  }
}

// The steps build on each other: a new entry becomes the shown one, and the next dialog starts
// from it. That is why "bare" lands in the second file without a file being chosen: "art" was just
// made there.
TEST_F(Dialogs, NewEntryFieldsTypesAndCrossref) {
  Refloom *p = open({{"a.bib", "@misc{alpha, title = {A}}\n@misc{child, crossref = {alpha}}\n"},
                     {"b.bib", "@misc{gamma, title = {G}}\n"}});
  // The mandatory fields of the type's section, empty.
  rui::select(p, "gamma");
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_OK, [](Refloom_NewEntry *d) {
               EXPECT_EQ(1, d->FileChoice->GetSelection());
               d->KeyText->ChangeValue("art");
               d->TypeChoice->SetStringSelection("article");
               EXPECT_TRUE(rui::snapshot("dialog-new-entry.png", d));
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  const Record_Struct *art = entry(p->BibFiles[1], "art");
  ASSERT_NE(nullptr, art);
  EXPECT_EQ(4, art->Count);  // author, title, journal, year
  // A row reads as name, '=' and value, so nothing after the '=' shows that the field was made
  // empty.
  EXPECT_EQ("author=", rui::record(p)[0]);
  // A type without a section: no fields.
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_OK, [](Refloom_NewEntry *d) {
               d->KeyText->ChangeValue("bare");
               d->TypeChoice->SetStringSelection("misc");  // no mandatory fields
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  EXPECT_EQ(0, entry(p->BibFiles[1], "bare")->Count);
  // The crossref box: the entry goes to the current entry's file whatever
  // the file choice says, with the one field crossref.
  rui::select(p, "alpha");
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_OK, [](Refloom_NewEntry *d) {
               d->KeyText->ChangeValue("kid");
               // Picks the second file on purpose. With the crossref box ticked the entry must
               // still land in the file of alpha, the entry it refers to, which is BibFiles[0].
               d->FileChoice->SetSelection(1);
               d->CrossrefCheck->SetValue(true);
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  const Record_Struct *kid = entry(p->BibFiles[0], "kid");
  ASSERT_NE(nullptr, kid);
  ASSERT_EQ(1, kid->Count);
  // A field stores an index into FieldTable, not its name.
  EXPECT_STREQ("crossref", FieldTable[kid->Fields[0].Field]);
  EXPECT_STREQ("alpha", kid->Fields[0].Value);
  // Disabled when the shown entry has a crossref itself.
  rui::select(p, "child");
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_CANCEL, [](Refloom_NewEntry *d) {
               EXPECT_FALSE(d->CrossrefCheck->IsEnabled());
               return wxID_CANCEL;
             }));
}

TEST_F(Dialogs, NewEntryWithoutEntryAndTwoFilesOfOneName) {
  // The two directories must exist before open() writes files into them.
  mkdir(dir.at("one").c_str(), 0755);
  mkdir(dir.at("two").c_str(), 0755);
  Refloom *p = open({{"one/refs.bib", "@misc{r1, title = {1}}\n"},
                     {"two/refs.bib", "@misc{r2, title = {2}}\n"}});
  // Clears the shown entry by hand, as opening the files may have selected one.
  p->CurEntry = {nullptr, -1};
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_OK, [](Refloom_NewEntry *d) {
               EXPECT_FALSE(d->CrossrefCheck->IsEnabled());  // no entry shown
               // The labels leave out directory and extension, so both files read "refs". The
               // dialog therefore has to go by the position in the list; a lookup by label would
               // find the first file for either choice.
               EXPECT_EQ("refs", d->FileChoice->GetString(0));
               EXPECT_EQ("refs", d->FileChoice->GetString(1));
               d->FileChoice->SetSelection(1);
               d->KeyText->ChangeValue("r3");
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  EXPECT_EQ(nullptr, entry(p->BibFiles[0], "r3"));
  EXPECT_NE(nullptr, entry(p->BibFiles[1], "r3"));  // the one chosen
}

TEST_F(Dialogs, NewEntryCrossrefOffOnAReadOnlyFile) {
  rfltest::WriteFile(dir.at("broken.bib"),
                     rfltest::ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/broken.bib"));
  rfltest::WriteFile(dir.at("a.bib"), "@misc{alpha, title = {A}}\n");
  MyFrame *frame = nullptr;
  // Loading the broken file brings up the messages dialog before open_frame returns, so the call
  // itself runs inside RUI_DIALOG and the frame is assigned there.
  RUI_DIALOG(frame = rui::open_frame(dir.at("broken.bib") + " " + dir.at("a.bib")),
             Expect<Refloom_Messages>(wxID_OK));
  Refloom *p = frame->Panel;
  // The rest of the test depends on this: if the file had loaded as writable, the disabled
  // crossref box below would have no reason.
  ASSERT_EQ(1, p->BibFiles[0]->ReadOnly);
  rui::select(p, p->BibFiles[0]->Entries->Key);
  RUI_DIALOG(rui::command(p, ID_NEWENTRY), Expect<Refloom_NewEntry>(wxID_CANCEL, [](Refloom_NewEntry *d) {
               EXPECT_FALSE(d->CrossrefCheck->IsEnabled());
               // Read-only files are left out of the list, so a position in it need not match the
               // index in BibFiles: position 0 here is BibFiles[1].
               EXPECT_EQ(1u, d->FileChoice->GetCount());  // the writable file alone
               return wxID_CANCEL;
             }));
}

// --- rename entry --------------------------------------------------------

TEST_F(Dialogs, RenameEntryKeys) {
  // clang-format off
  struct Case {
    const char *why, *typed;
    // Zero, with a null box text, when no box is expected.
    int box_answer;
    const char *box;
    // Whether OK closes the dialog. This is separate from the key changing: an empty key closes it
    // and leaves the entry as it was.
    bool closes;
    const char *key_after;
  } cases[] = {
      {"case alone is a duplicate", "SMITH99", wxID_OK, "Specified New Key is already present in the BIB file.", false, "smith99"},
      {"unchanged stays open", "smith99", 0, nullptr, false, "smith99"},
      {"empty closes unchanged", "", wxID_OK, "Please enter new key for the bibliography entry.", true, "smith99"},
      {"blanks are dropped", " new key ", 0, nullptr, true, "newkey"},
      {"a key of another file, No", "other", wxID_NO, "already present in another BIB files", false, "smith99"},
      {"a key of another file, Yes", "other", wxID_YES, "already present in another BIB files", true, "other"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // One reference stands before smith99 in the same file and in other case, one after it, and
    // one in another file. Together they show how far a rename reaches.
    Refloom *p = open({{"a.bib", "@misc{early, crossref = {SMITH99}}\n@misc{smith99, title = {S}}\n"
                                 "@misc{late, crossref = {smith99}}\n"},
                       {"b.bib", "@misc{other, crossref = {smith99}}\n"}});
    rui::select(p, "smith99");
    auto act = [&](Refloom_RenameEntry *d) {
      // A rename changes the key alone, so file and type are shown but cannot be chosen.
      EXPECT_FALSE(d->FileChoice->IsEnabled());
      EXPECT_FALSE(d->TypeChoice->IsEnabled());
      EXPECT_EQ("smith99", d->KeyText->GetValue());
      d->KeyText->ChangeValue(c.typed);
      bool closed = rui::press(d, wxID_OK);
      EXPECT_EQ(c.closes, closed);
      // The test cancels a dialog that OK left open, so that the key command can return.
      if (!closed) rui::press(d, wxID_CANCEL);
      return closed ? wxID_OK : wxID_CANCEL;
    };
    if (c.box)
      RUI_DIALOG(rui::key(wxTheFrame, 'N', true), Expect<Refloom_RenameEntry>(wxID_OK, act),
                 Box(c.box_answer, c.box, "Renaming Entry"));
    else
      RUI_DIALOG(rui::key(wxTheFrame, 'N', true), Expect<Refloom_RenameEntry>(wxID_OK, act));
    // The entry under test is the second in its file, and a rename does not move it.
    const Record_Struct *r = p->BibFiles[0]->Entries->Next;
    EXPECT_STREQ(c.key_after, r->Key);
    // Typing " new key " gives "newkey": the first entry's crossref changes from "SMITH99" to
    // "newkey", and the other two still read "smith99". Where the key stays, the first one keeps
    // its capitals too. BibTeX expects a parent to stand after its children, which is the order of
    // the one reference that follows.
    bool renamed = strcmp(c.key_after, "smith99") != 0;
    // The earlier crossref follows (its case did not matter); the later one
    // and the other file's keep the old key.
    EXPECT_STREQ(renamed ? c.key_after : "SMITH99", p->BibFiles[0]->Entries->Fields[0].Value);
    EXPECT_STREQ("smith99", r->Next->Fields[0].Value);
    EXPECT_STREQ("smith99", p->BibFiles[1]->Entries->Fields[0].Value);
    rui::close_frame();
  }
}

// Renaming a parent in a copy of xampl.bib: bibtex then resolves the
// child's crossref to the new key and the child inherits the journal.
TEST_F(Dialogs, RenameParentBibtexFollows) {
  std::string xampl = rfltest::Kpsewhich("xampl.bib");
  if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed";
  // Works on a copy in the test's directory, so the installed file is not touched by the save.
  Refloom *p = open({{"db.bib", rfltest::ReadFile(xampl)}});
  rui::select(p, "whole-journal");
  RUI_DIALOG(rui::command(p, ID_RENAMEENTRY), Expect<Refloom_RenameEntry>(wxID_OK, [](Refloom_RenameEntry *d) {
               d->KeyText->ChangeValue("gnats-journal");
               EXPECT_TRUE(rui::snapshot("dialog-rename-entry.png", d));
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  EXPECT_STREQ("gnats-journal", p->CurEntry.Record->Key);
  rui::command(p, wxID_SAVE);
  std::string saved = rfltest::ReadFile(dir.at("db.bib"));
  EXPECT_NE(std::string::npos, saved.find("crossref = {gnats-journal}"));
  // The opening brace makes one search cover both places the old key could remain: the head of the
  // parent entry and a crossref value in braces.
  EXPECT_EQ(std::string::npos, saved.find("{whole-journal"));
  // Only the child is cited: its crossref must find the parent to inherit.
  rfltest::WriteFile(dir.at("cite.aux"), "\\citation{article-crossref}\n\\bibdata{db}\n\\bibstyle{plain}\n");
  // bibtex runs inside the directory because cite.aux names the database without a path. Its
  // console output is dropped, as the results are read from cite.bbl and cite.blg.
  std::string cmd = "cd '" + dir.path + "' && bibtex cite > /dev/null 2>&1";
  // Comes after the checks on the saved file, so those run even where bibtex is not installed.
  if (system("command -v bibtex > /dev/null 2>&1") != 0) GTEST_SKIP() << "bibtex is not installed";
  // The low byte of the wait status is nonzero if the shell was ended by a signal or could not be
  // started. The exit code sits one byte higher: an exit of 2 is 0x200 and gives 0 here. Whether
  // the crossref resolved is judged from the log and the bibliography below.
  EXPECT_EQ(0, system(cmd.c_str()) & 0xff);
  std::string bbl = rfltest::ReadFile(dir.at("cite.bbl")), blg = rfltest::ReadFile(dir.at("cite.blg"));
  EXPECT_EQ(std::string::npos, blg.find("bad cross reference")) << blg;
  EXPECT_EQ(std::string::npos, blg.find("empty journal")) << blg;
  EXPECT_NE(std::string::npos, bbl.find("\\bibitem{article-crossref}")) << bbl;
  EXPECT_NE(std::string::npos, bbl.find("G-Animal's} Journal")) << bbl;  // inherited
}

// --- field dialogs -------------------------------------------------------

TEST_F(Dialogs, FieldValueAndName) {
  Refloom *p = open({{"a.bib", "@article{alpha, author = {A. U. Thor}, title = {Old}}\n"}});
  MyFrame *frame = wxTheFrame;
  // The same key does two things: here it turns edit mode on, and once a value has the focus it
  // opens the dialog for that field.
  rui::key(frame, 'E', true);
  ASSERT_EQ(1, p->EditMode);
  int title = rui::field_row(p, "title");
  p->FieldValues[title]->SetFocus();
  // Lets the focus change take effect before Focused_Row is asked for it; the dialog opens for
  // that row.
  rui::settle();
  ASSERT_EQ(title, p->Focused_Row());
  RUI_DIALOG(rui::key(frame, 'E', true), Expect<Refloom_EditField>(wxID_OK, [](Refloom_EditField *d) {
               EXPECT_EQ("title", d->NameLabel->GetLabelText());
               EXPECT_EQ("Old", d->ValueText->GetValue());
               d->ValueText->ChangeValue("New {Title}");
               EXPECT_TRUE(rui::snapshot("dialog-edit-field.png", d));
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  EXPECT_EQ("New {Title}", p->FieldValues[title]->GetValue());
  // The dialog writes only to the box in the panel. The record keeps "Old" until edit mode is left
  // and the question there is answered with Yes.
  EXPECT_STREQ("Old", p->CurEntry.Record->Fields[1].Value);  // not before the commit
  // Cancel leaves the box as it was.
  p->FieldValues[title]->SetFocus();
  // The focus is set again after the first dialog, since the key acts on the focused row.
  rui::settle();
  RUI_DIALOG(rui::key(frame, 'E', true), Expect<Refloom_EditField>(wxID_CANCEL, [](Refloom_EditField *d) {
               d->ValueText->ChangeValue("dropped");
               return rui::press(d, wxID_CANCEL) ? wxID_CANCEL : wxID_OK;
             }));
  EXPECT_EQ("New {Title}", p->FieldValues[title]->GetValue());
  // A new name differing only in case is refused; one of the add-field
  // choices is taken.
  int author = rui::field_row(p, "author");
  p->FieldValues[author]->SetFocus();
  rui::settle();
  // Makes sure that the panel offers "journal", because the rename dialog is expected to offer the
  // same choices.
  ASSERT_NE(wxNOT_FOUND, p->NewFieldCombo->FindString("journal"));
  RUI_DIALOG(rui::key(frame, 'N', true),
             Expect<Refloom_RenameField>(wxID_OK, [](Refloom_RenameField *d) {
               EXPECT_FALSE(d->OldNameText->IsEnabled());
               EXPECT_EQ("author", d->OldNameText->GetValue());
               EXPECT_NE(wxNOT_FOUND, d->NewNameCombo->FindString("journal"));
               d->NewNameCombo->ChangeValue("Author");
               // "Author" matches the existing "author" without regard to case, so the box appears
               // and the dialog stays open for another name.
               EXPECT_FALSE(rui::press(d, wxID_OK));
               d->NewNameCombo->ChangeValue("journal");
               EXPECT_TRUE(rui::snapshot("dialog-rename-field.png", d));
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }),
             Box(wxID_OK, "Field with specified key is already exists.", "Renaming Field"));
  EXPECT_EQ("journal", p->Row_Name(author));
  // A renamed field counts twice, as author removed and journal added. The new title is the one
  // modified field.
  RUI_DIALOG(rui::key(frame, WXK_ESCAPE),
             Box(wxID_YES, "\tadded fields: \t1\n\tmodified fields: \t1\n\tremoved fields: \t1"));
  rui::command(p, wxID_SAVE);
  std::string saved = rfltest::ReadFile(dir.at("a.bib"));
  // The value moves with the name: journal now holds what author held.
  EXPECT_NE(std::string::npos, saved.find("\tjournal = {A. U. Thor}")) << saved;
  EXPECT_NE(std::string::npos, saved.find("\ttitle = {New {Title}}")) << saved;
  EXPECT_EQ(std::string::npos, saved.find("author")) << saved;
}

// --- preamble ------------------------------------------------------------

TEST_F(Dialogs, PreambleLinesAreParts) {
  rfltest::WriteFile(dir.at("broken.bib"),
                     rfltest::ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/broken.bib"));
  rfltest::WriteFile(dir.at("db.bib"), "@misc{alpha, title = {A}}\n");
  rfltest::WriteFile(dir.at("c.bib"), "@PREAMBLE{ \"\\def\\c{C}\" }\n@misc{gamma, title = {G}}\n");
  MyFrame *frame = nullptr;
  // The order on the command line fixes the positions used below: db.bib is 0, the read-only
  // broken.bib 1 and c.bib 2.
  RUI_DIALOG(frame = rui::open_frame(dir.at("db.bib") + " " + dir.at("broken.bib") + " " + dir.at("c.bib")),
             Expect<Refloom_Messages>(wxID_OK));
  Refloom *p = frame->Panel;
  PFile = 0;
  // A line with an unbalanced brace keeps the dialog open with the text,
  // at OK and when switching files; then two good lines are stored.
  RUI_DIALOG(rui::key(frame, 'P', true), Expect<Refloom_Preamble>(wxID_OK, [&](Refloom_Preamble *d) {
               // Unlike the new entry dialog, this one also lists the read-only file, whose
               // preamble can be looked at.
               EXPECT_EQ(3u, d->FileChoice->GetCount());
               EXPECT_EQ(0, d->FileChoice->GetSelection());
               d->PreambleText->ChangeValue("\\def\\a{A}\n\\def\\b{B");
               // Four boxes follow in this order: the syntax error at this OK, the question about
               // changes and the same error at the first switch, then the question alone at the
               // second switch, when the text is good.
               EXPECT_FALSE(rui::press(d, wxID_OK));
               EXPECT_EQ("\\def\\a{A}\n\\def\\b{B", d->PreambleText->GetValue());
               d->FileChoice->SetSelection(2);
               // SetSelection sends no event, so the choice event a user's click would cause is
               // made by hand, with the id of the control.
               wxCommandEvent pick(wxEVT_CHOICE, 6001);
               pick.SetInt(2);
               d->GetEventHandler()->ProcessEvent(pick);
               // Yes to storing the changes fails on the bad line, so the switch is undone: PFile,
               // the selection and the text are as before.
               EXPECT_EQ(0, PFile);  // still on its file
               EXPECT_EQ(0, d->FileChoice->GetSelection());
               EXPECT_EQ("\\def\\a{A}\n\\def\\b{B", d->PreambleText->GetValue());
               // The read-only file's preamble is shown disabled.
               d->FileChoice->SetSelection(1);
               d->PreambleText->ChangeValue("\\def\\a{A}\n\\def\\b{B}");
               pick.SetInt(1);
               d->GetEventHandler()->ProcessEvent(pick);
               // This time Yes stores the two lines in db.bib, and only then does the dialog move
               // on to the second file.
               EXPECT_EQ(1, PFile);
               EXPECT_FALSE(d->PreambleText->IsEnabled());
               EXPECT_TRUE(rui::snapshot("dialog-preamble.png", d));
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }),
             Box(wxID_OK, "\\def\\b{B\n:Unbalanced braces", "Editing Preamble - Syntax Error"), Box(wxID_YES, "There are changes in current preamble text."), Box(wxID_OK, "\\def\\b{B\n:Unbalanced braces"), Box(wxID_YES, "There are changes in current preamble text."));
  // Each line is stored with a newline after it, the last one too, though the typed text had none
  // there.
  EXPECT_STREQ("\\def\\a{A}\n\\def\\b{B}\n", p->BibFiles[0]->Preamble);
  // The store is counted once; the failed attempts before it leave no trace.
  EXPECT_EQ(1, p->BibFiles[0]->Modified);
  EXPECT_EQ(1, PFile);  // the dialog reopens there
  rui::command(p, wxID_SAVE);
  std::string saved = rfltest::ReadFile(dir.at("db.bib"));
  // On saving, each line becomes a braced part of its own, joined with '#'. That is why a brace
  // may not stay open across lines.
  EXPECT_NE(std::string::npos, saved.find("@PREAMBLE{{\\def\\a{A}}\n\t# {\\def\\b{B}} }")) << saved;
  // Adds one for a first match and one for a second after it, so 1 means exactly one @PREAMBLE.
  // With no match at all, npos + 1 wraps to 0, the second search fails as well and the sum is 0.
  EXPECT_EQ(1, (int)(saved.find("@PREAMBLE") != std::string::npos) +
                   (int)(saved.find("@PREAMBLE", saved.find("@PREAMBLE") + 1) != std::string::npos));
  bool skip = false;
  int status = 0;
  std::string bbl = rfltest::Bibtex(dir.path, "db", "plain", &skip, &status);
  if (skip) GTEST_SKIP() << "bibtex is not installed";
  // BibTeX joins the parts without anything between them, so the two definitions stand side by
  // side.
  EXPECT_NE(std::string::npos, bbl.find("\\def\\a{A}\\def\\b{B}")) << bbl;
}

// --- strings ---------------------------------------------------------------

// The strings dialog's three buttons, enabled or not, and what A does there.
void expect_editable(Refloom_Strings *d, bool editable) {
  // These are the button ids: the tests below send 6003 to add a string and 6004 to remove one.
  for (int id : {6003, 6004, 6005}) EXPECT_EQ(editable, d->FindWindow(id)->IsEnabled()) << id;
}
// Sends the key straight to the control's handler, with the control as the event's source, so it
// does not depend on which window has the focus. What the key triggers is queued, so callers run
// ProcessPendingEvents before they look at the result.
void type_letter(wxWindow *target, int code) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = code;
  key.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(key);
}

TEST_F(Dialogs, StringsAddEditDelete) {
  rfltest::WriteFile(dir.at("broken.bib"),
                     rfltest::ReadFile(std::string(getenv("REFLOOM_FIXTURES")) + "/broken.bib"));
  // alpha uses abc, so deleting that string later must bring up a question.
  rfltest::WriteFile(dir.at("db.bib"), "@STRING{abc = {Alphabet}}\n@STRING{xyz = {Ending}}\n"
                                       "@misc{alpha, title = abc}\n");
  MyFrame *frame = nullptr;
  RUI_DIALOG(frame = rui::open_frame(dir.at("db.bib") + " " + dir.at("broken.bib")),
             Expect<Refloom_Messages>(wxID_OK));
  Refloom *p = frame->Panel;
  SFile = 0;
  // Runs inside the strings dialog. The add and edit steps open a second dialog on top, handled by
  // the two lambdas further down, and each step relies on the list the one before it left.
  auto act = [&](Refloom_Strings *d) -> int {
    EXPECT_EQ("Months", d->Choice->GetString(0));
    EXPECT_EQ("*All Files*", d->Choice->GetString(1));
    // Two rows come before the files, so SFile is the position minus 2: Months is -2, all files -1
    // and db.bib, at position 2, is 0.
    EXPECT_EQ(2, d->FileOffset);
    EXPECT_FALSE(d->FindWindow(wxID_OK)->IsEnabled());  // no value to insert into
    EXPECT_EQ(2u, d->List->GetCount());
    EXPECT_EQ("abc = Alphabet", d->List->GetString(0));
    expect_editable(d, true);
    // Add: letters typed into the new string's boxes stay there.
    d->List->SetSelection(0);
    wxCommandEvent add(wxEVT_BUTTON, 6003);
    // Returns only after the editing dialog has closed, so the new row can be checked at once.
    d->GetEventHandler()->ProcessEvent(add);
    EXPECT_EQ(3u, d->List->GetCount());
    // The new string goes to the end of the list, and its key " d e f " has lost its blanks.
    EXPECT_EQ("def = {Defined} here", d->List->GetString(2));
    // Edit with the key E, Delete with D: on the first row.
    d->List->SetSelection(0);
    type_letter(d->List, 'E');
    // The letter only queues the command. Without this call the editing dialog would not have
    // opened before the row is checked.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ("abc = Changed", d->List->GetString(0));
    type_letter(d->List, 'D');
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(2u, d->List->GetCount());
    EXPECT_EQ("xyz = Ending", d->List->GetString(0));
    EXPECT_TRUE(rui::snapshot("dialog-strings.png", d));
    // All files, the predefined set and the read-only file: nothing to edit,
    // and the keys only ring.
    for (int pos : {1, 3, 0}) {
      d->Choice->SetSelection(pos);
      // No position is stored in this event, so the dialog has to read the selection from the
      // control itself.
      wxCommandEvent pick(wxEVT_CHOICE, 6001);
      d->GetEventHandler()->ProcessEvent(pick);
      expect_editable(d, false);
      // The letter must not open an editing dialog where strings cannot be changed.
      type_letter(d->List, 'A');
      wxTheApp->ProcessPendingEvents();
    }
    EXPECT_EQ("jan = January", d->List->GetString(0));  // the set, last shown
    // Position 0 less the offset of 2.
    EXPECT_EQ(-2, SFile);
    return rui::press(d, wxID_CANCEL) ? wxID_CANCEL : wxID_OK;
  };
  auto add = [](Refloom_Strings_Edit *e) {
    EXPECT_EQ("Creating New String Entry", e->GetTitle());
    EXPECT_TRUE(e->KeyText->IsEnabled());
    // A, D and E are commands in the list of strings but must be plain letters in these boxes.
    // Capitals go to the key and small letters to the value, so both forms are tried.
    for (int letter : {'A', 'D', 'E'}) type_letter(e->KeyText, letter);
    for (int letter : {'a', 'd', 'e'}) type_letter(e->ValueText, letter);
    wxTheApp->ProcessPendingEvents();  // no Add, Delete or Edit was queued
    e->KeyText->ChangeValue("abc");
    // "abc" is already in this file, so a box appears and the dialog stays open for another key.
    EXPECT_FALSE(rui::press(e, wxID_OK));  // taken
    e->KeyText->ChangeValue(" d e f ");
    e->ValueText->ChangeValue("{Defined} here");
    EXPECT_TRUE(rui::snapshot("dialog-string-edit.png", e));
    return rui::press(e, wxID_OK) ? wxID_OK : wxID_CANCEL;
  };
  auto edit = [](Refloom_Strings_Edit *e) {
    EXPECT_EQ("Editing the String Entry", e->GetTitle());
    // The key is fixed while editing; only the value can change.
    EXPECT_FALSE(e->KeyText->IsEnabled());
    EXPECT_EQ("Alphabet", e->ValueText->GetValue());
    // The two bytes are the opening mark of an abbreviation as the user sees it. With no closing
    // mark the value is refused. The literal is split because the 'b' of "broken" would count as a
    // hex digit.
    e->ValueText->ChangeValue(wxString::FromUTF8("\xc2\xab"
                                                 "broken"));
    EXPECT_FALSE(rui::press(e, wxID_OK));
    e->ValueText->ChangeValue("Changed");
    return rui::press(e, wxID_OK) ? wxID_OK : wxID_CANCEL;
  };
  // The expectations stand in the order in which the windows open, not in which they close: the
  // strings dialog comes first and stays open under the others. It ends with Cancel, yet the model
  // keeps the changes, because each one is made as its own step ends.
  RUI_DIALOG(rui::key(frame, 'S', true), Expect<Refloom_Strings>(wxID_CANCEL, act),
             Expect<Refloom_Strings_Edit>(wxID_OK, add),
             Box(wxID_OK, "String with the same key is already defined in this BIB-file.", "Editing Strings"),
             Expect<Refloom_Strings_Edit>(wxID_OK, edit),
             Box(wxID_OK, "Wrong string syntax:\n\nUnclosed abbreviation"),
             Box(wxID_YES, "The string `abc' is used by:\n\n\talpha\n"));
  const Macro_Struct *m = p->BibFiles[0]->Macros;
  ASSERT_NE(nullptr, m);
  // With abc deleted, xyz is first and the added def follows it.
  EXPECT_STREQ("xyz", m->Name);
  ASSERT_NE(nullptr, m->Next);
  EXPECT_STREQ("def", m->Next->Name);
  EXPECT_STREQ("{Defined} here", m->Next->Value);
  EXPECT_EQ(nullptr, m->Next->Next);
  // One each for the add, the edit and the delete.
  EXPECT_EQ(3, p->BibFiles[0]->Modified);
}

// Insert puts a reference at the caret of the focused value; committed and
// saved it is the macro, and bibtex expands it.
TEST_F(Dialogs, StringsInsertAMacroReference) {
  Refloom *p = open({{"db.bib", "@article{alpha, author = {A. Writer}, title = {T},\n"
                                "  journal = {J}, year = 2011, month = {AB}}\n"}});
  MyFrame *frame = wxTheFrame;
  rui::key(frame, 'E', true);
  int month = rui::field_row(p, "month");
  p->FieldValues[month]->SetFocus();
  // Puts the caret between the A and the B, which is where the reference has to appear.
  p->FieldValues[month]->SetInsertionPoint(1);
  rui::settle();
  RUI_DIALOG(rui::key(frame, 'S', true), Expect<Refloom_Strings>(wxID_OK, [](Refloom_Strings *d) {
               EXPECT_TRUE(d->FindWindow(wxID_OK)->IsEnabled());
               // SetUp left SFile at -1, the value for all files; with a single file loaded the
               // dialog changes it to that file.
               EXPECT_EQ(0, SFile);  // one file loaded: its own strings
               d->Choice->SetSelection(0);
               wxCommandEvent pick(wxEVT_CHOICE, 6001);
               d->GetEventHandler()->ProcessEvent(pick);
               d->List->SetSelection(0);
               EXPECT_EQ("jan = January", d->List->GetStringSelection());
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  // The reference is shown as the name between two angle marks. The literal is cut before "B",
  // which would otherwise be read as part of the hex escape.
  EXPECT_EQ(wxString::FromUTF8("A\xc2\xab"
                               "jan\xc2\xbb"
                               "B"),
            p->FieldValues[month]->GetValue());
  // The focus is back on the value, so typing can go on after the insertion.
  EXPECT_EQ(p->FieldValues[month], wxWindow::FindFocus());
  RUI_DIALOG(rui::key(frame, WXK_ESCAPE), Box(wxID_YES, "modified fields: \t1"));
  rui::command(p, wxID_SAVE);
  std::string saved = rfltest::ReadFile(dir.at("db.bib"));
  // On saving, the text is cut at the reference: the pieces around it go into braces and the name
  // stands bare, so BibTeX reads it as a macro.
  EXPECT_NE(std::string::npos, saved.find("\tmonth = {A} # jan # {B}")) << saved;
  bool skip = false;
  int status = 0;
  std::string bbl = rfltest::Bibtex(dir.path, "db", "plain", &skip, &status);
  if (skip) GTEST_SKIP() << "bibtex is not installed";
  // The file defines no jan itself; plain.bst does, as "January".
  EXPECT_NE(std::string::npos, bbl.find("AJanuaryB 2011")) << bbl;
}

// The strings of a real file are listed as it writes them (xampl.bib's
// "ACM", not "acm"), and a save writes them so.
TEST_F(Dialogs, StringsKeepTheNamesAsWritten) {
  std::string xampl = rfltest::Kpsewhich("xampl.bib");
  if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed";
  Refloom *p = open({{"xampl.bib", rfltest::ReadFile(xampl)}});
  SFile = 0;
  // Collected inside the dialog and checked after it, when the list control is gone.
  std::vector<std::string> listed;
  RUI_DIALOG(rui::key(wxTheFrame, 'S', true), Expect<Refloom_Strings>(wxID_CANCEL, [&](Refloom_Strings *d) {
               for (unsigned i = 0; i < d->List->GetCount(); i++)
                 listed.push_back(d->List->GetString(i).utf8_string());
               return rui::press(d, wxID_CANCEL) ? wxID_CANCEL : wxID_OK;
             }));
  ASSERT_EQ(3u, listed.size());
  // Finding the text at position 0 means that the row begins with it. The " = " keeps STOC from
  // matching STOC-key.
  EXPECT_EQ(0u, listed[0].find("STOC-key = ")) << listed[0];
  EXPECT_EQ(0u, listed[1].find("ACM = ")) << listed[1];
  EXPECT_EQ(0u, listed[2].find("STOC = ")) << listed[2];
  // Nothing was edited, so the flag is set by hand to have the file written again.
  p->BibFiles[0]->Modified = 1;
  rui::command(p, wxID_SAVE);
  std::string saved = rfltest::ReadFile(dir.at("xampl.bib"));
  EXPECT_NE(std::string::npos, saved.find("ACM = ")) << saved.substr(0, 2000);
  // BibTeX ignores the case of string names, so a changed name would still work there; only the
  // text of the file shows it.
  EXPECT_EQ(std::string::npos, saved.find("acm = ")) << saved.substr(0, 2000);
}

// --- load messages -------------------------------------------------------

TEST_F(Dialogs, LoadMessagesHeadlinesAndCounts) {
  Refloom *p = open({{"a.bib", "@misc{alpha, title = {A}}\n"}, {"b.bib", "@misc{beta, title = {B}}\n"}});
  // clang-format off
  struct Case {
    // One number for each of the two files. The table covers singular and plural, and a case with
    // both kinds, where the errors decide the headline and its colour.
    int errors[2], warnings[2];
    // Messages of the load as a whole that belong to no opened file. The last case shows that such
    // an error sets the headline even when both files count none.
    const char *load;
    const char *headline;
    wxColour colour;
    const char *lines[2];
  } cases[] = {
      {{0, 0}, {0, 0}, "", "There is no any messages related with loading BIB-files", wxColour(0, 0, 128),
       {"a.bib':\n\n", "b.bib':\n\n"}},
      {{0, 0}, {1, 3}, "", "There are warnings in loading BIB files", wxColour(0, 128, 0),
       {"a.bib' has 1 warning:\n", "b.bib' has 3 warnings:\n"}},
      {{1, 2}, {0, 1}, "", "There are errors in loading BIB files", wxColour(200, 0, 0),
       {"a.bib' has 1 error:\n", "b.bib' has 2 errors and 1 warning:\n"}},
      {{0, 0}, {0, 0}, "ERROR: The file 'c' not found\n", "There are errors in loading BIB files",
       wxColour(200, 0, 0), {"a.bib':\n", "b.bib':\n"}},
  };
  // clang-format on
  int shot = 0;
  for (const Case &c : cases) {
    for (int i = 0; i < 2; i++) {
      // The counts are written straight into the model, so no file with just that many errors is
      // needed.
      p->BibFiles[i]->ErrorCnt = c.errors[i];
      p->BibFiles[i]->WarningCnt = c.warnings[i];
    }
    p->LoadMessages = c.load;
    RUI_DIALOG(rui::key(wxTheFrame, 'M', true), Expect<Refloom_Messages>(wxID_OK, [&](Refloom_Messages *d) {
                 EXPECT_EQ(c.headline, d->Headline->GetLabelText());
                 EXPECT_EQ(c.colour, d->Headline->GetForegroundColour());
                 std::string text = d->MessageText->GetValue().utf8_string();
                 // The general messages come before the part about the files.
                 EXPECT_EQ(0u, text.find(c.load)) << text;
                 for (const char *line : c.lines) EXPECT_NE(std::string::npos, text.find(line)) << text;
                 // The counter goes up with each case, so the picture shows the third one, which
                 // has errors and warnings.
                 if (shot++ == 2) {
                   EXPECT_TRUE(rui::snapshot("dialog-load-messages.png", d));
                 }
                 return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
               }));
  }
}

TEST_F(Dialogs, LoadMessagesOfARealFileWithAnError) {
  std::string xampl = rfltest::Kpsewhich("xampl.bib");
  if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed";
  std::string text = rfltest::ReadFile(xampl);
  // A syntax error on a line of its own after the last entry.
  if (text.back() != '\n') text += '\n';
  int line = 1 + (int)std::count(text.begin(), text.end(), '\n');
  // The comma after the key is missing, which makes this line the error.
  text += "@misc{broken title = {x}}\n";
  rfltest::WriteFile(dir.at("db.bib"), text);
  MyFrame *frame = nullptr;
  RUI_DIALOG(frame = rui::open_frame(dir.at("db.bib")),
             Expect<Refloom_Messages>(wxID_OK, [&](Refloom_Messages *d) {
               std::string shown = d->MessageText->GetValue().utf8_string();
               EXPECT_NE(std::string::npos, shown.find(" error")) << shown;
               EXPECT_NE(std::string::npos, shown.find("line " + std::to_string(line))) << shown;
               EXPECT_EQ("There are errors in loading BIB files", d->Headline->GetLabelText());
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  // A file with an error is loaded but may not be changed.
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->ReadOnly);
}

// One missing '}' in Debian's xampl.bib: every entry is listed, the load
// messages say where, and the file stays read-only.
TEST_F(Dialogs, AnEntryLeftOpenLosesNoLaterEntry) {
  std::string xampl = rfltest::Kpsewhich("xampl.bib");
  if (xampl.empty()) GTEST_SKIP() << "xampl.bib is not installed";
  std::string text = rfltest::ReadFile(xampl);
  // The undamaged text is loaded first to learn how many entries there should be.
  BibFile_Struct *whole = rfltest::LoadText(dir, "whole.bib", text);
  ASSERT_NE(nullptr, whole);
  int entries = 0;
  for (const Record_Struct *r = whole->Entries; r; r = r->Next) entries++;
  Free_BibFile(whole);
  size_t at = text.find("a full ARTICLE entry\",\n}");
  ASSERT_NE(std::string::npos, at);
  // The text searched for ends in the entry's closing brace and has no other, so exactly that one
  // is removed.
  text.erase(text.find('}', at), 1);
  rfltest::WriteFile(dir.at("db.bib"), text);
  MyFrame *frame = nullptr;
  RUI_DIALOG(frame = rui::open_frame(dir.at("db.bib")),
             Expect<Refloom_Messages>(wxID_OK, [&](Refloom_Messages *d) {
               std::string shown = d->MessageText->GetValue().utf8_string();
               // The message points to the line of the next '@', where the loader notices that the
               // entry before it is still open.
               EXPECT_NE(std::string::npos, shown.find("is not closed before the '@' of this line")) << shown;
               return rui::press(d, wxID_OK) ? wxID_OK : wxID_CANCEL;
             }));
  // Without a lower bound the comparison below would also hold for two empty lists.
  EXPECT_GT(entries, 30);
  EXPECT_EQ(entries, (int)rui::rows(frame->Panel).size());
  EXPECT_EQ(1, frame->Panel->BibFiles[0]->ReadOnly);
}

// Removing a string that entries use asks first, naming them; No keeps it.
// A string nothing uses goes without a question.
TEST_F(Dialogs, RemovingAUsedStringAsksNamingTheEntries) {
  // jn is used by a plain reference, by one in capitals, by another string and from a second file.
  // Entry three has ordinary text in the same field and must not be named.
  Refloom *p = open({{"db.bib", "@STRING{jn = {Journal}}\n@STRING{free = {Unused}}\n"
                                "@STRING{both = jn # { and more}}\n"
                                "@article{one, journal = jn}\n@article{two, note = {x} # JN}\n"
                                "@article{three, journal = {J}}\n"},
                     {"other.bib", "@article{four, journal = jn}\n"}});
  SFile = 0;
  // Makes the action for one opening of the dialog. The inner lambda copies expect_rows because it
  // runs after this one has returned.
  auto remove_first = [&](int expect_rows) {
    return [=](Refloom_Strings *d) -> int {
      d->List->SetSelection(0);
      wxCommandEvent remove(wxEVT_BUTTON, 6004);
      // The question, if there is one, is asked and answered inside this call, so the count that
      // follows shows its outcome: 3 rows after No, 2 after Yes.
      d->GetEventHandler()->ProcessEvent(remove);
      EXPECT_EQ((unsigned)expect_rows, d->List->GetCount());
      return rui::press(d, wxID_CANCEL) ? wxID_CANCEL : wxID_OK;
    };
  };
  auto names = [](int answer) {
    return Expect<wxMessageDialog>(answer, [=](wxMessageDialog *box) {
      std::string text = box->GetMessage().utf8_string();
      // Users are listed one to a line after a tab. A string is marked as such, and an entry of
      // another file has that file's name added without its extension.
      for (const char *user : {"one", "two", "@STRING both", "four (other)"})
        EXPECT_NE(std::string::npos, text.find(std::string("\t") + user + "\n")) << user << "\n"
                                                                                 << text;
      EXPECT_EQ(std::string::npos, text.find("three")) << text;
      return answer;
    });
  };
  RUI_DIALOG(rui::key(wxTheFrame, 'S', true), Expect<Refloom_Strings>(wxID_CANCEL, remove_first(3)),
             names(wxID_NO));
  EXPECT_STREQ("jn", p->BibFiles[0]->Macros->Name);
  // Answering No must not count as a change.
  EXPECT_EQ(0, p->BibFiles[0]->Modified);
  RUI_DIALOG(rui::key(wxTheFrame, 'S', true), Expect<Refloom_Strings>(wxID_CANCEL, remove_first(2)),
             names(wxID_YES));
  EXPECT_STREQ("free", p->BibFiles[0]->Macros->Name);
  EXPECT_EQ(1, p->BibFiles[0]->Modified);
  // No message box is expected this time: "free" is now the first row and nothing uses it.
  RUI_DIALOG(rui::key(wxTheFrame, 'S', true), Expect<Refloom_Strings>(wxID_CANCEL, remove_first(1)));
  EXPECT_STREQ("both", p->BibFiles[0]->Macros->Name);
}

// Help > About names the program as the README does, with the system's
// name and version.
TEST_F(Dialogs, AboutNamesTheProgramAndTheSystem) {
  // Starts with no files, as the About window does not depend on them.
  open({});
  wxMenuBar *menus = wxTheFrame->GetMenuBar();
  ASSERT_NE(nullptr, menus);
  int help = menus->FindMenu("Help");
  ASSERT_NE(wxNOT_FOUND, help);
  ASSERT_NE(nullptr, menus->GetMenu((size_t)help)->FindItem(wxID_ABOUT));
  wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
  wxTheFrame->GetEventHandler()->ProcessEvent(about);
  AboutDlg *box = nullptr;
  // The window does not block, so the event returns with it open, and it is found by its type
  // among the frame's children.
  for (wxWindow *w : wxTheFrame->GetChildren())
    if ((box = dynamic_cast<AboutDlg *>(w))) break;
  ASSERT_NE(nullptr, box);
  std::string texts;
  // Joins the labels in the order the window holds them, one to a line, so a search can also check
  // that two lines follow each other.
  for (wxWindow *w : box->GetChildren())
    if (wxStaticText *t = dynamic_cast<wxStaticText *>(w)) texts += t->GetLabel().utf8_string() + "\n";
  EXPECT_NE(std::string::npos, texts.find("Refloom\nthe Tilvex BibTeX editor\n")) << texts;
  // The version comes from the build, so the test need not change with a release.
  EXPECT_NE(std::string::npos, texts.find("Tilvex " TILVEX_TEST_VERSION "\n")) << texts;
  EXPECT_TRUE(rui::snapshot("about.png", box));
  // The window is still open, so the test removes it itself.
  box->Destroy();
}

}  // namespace
