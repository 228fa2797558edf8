// The editor's operators driven from PostScript: one table of rows, each
// an operator with its set-up, program and the operand stack afterwards
// (with the error that stopped it, or ok), covering every operator code;
// and the checks that need more than a row.
#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "filekind.h"
#include "ps_edit.h"
#include "restrict.h"

using namespace pedit;

namespace {

// Runs PostScript programs against the editor and compares the text that `run` returns, the
// operand stack followed by the stopping error or /ok, with what is expected. The table test takes
// a row, lets `Prepare` build its buffer, runs the program and clears everything for the next row.
// Later tests run the same operators under restriction, for a buffer inside and one outside the
// document's folder. State is turned into strings before and after, so a refused operator is shown
// to have changed nothing. The tests share the globals `Buffer`, `View` and `BufList` and the
// recorded calls and clipboard, so they reset these between runs.
struct Row {
  // Line number in ops.tsv, used only to point at the row when a check fails.
  int line;
  // Index into `VOZERI_Operators`; the entry there must carry the name held in `op`.
  int code;
  std::string op, setup, program, expected;
};

// Keeps empty pieces: "a||b" split at '|' gives "a", "" and "b", and an empty string gives one
// empty piece. The result has one piece more than there are separators, which the column count in
// `load_rows` depends on.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// A file that cannot be opened gives no rows at all; the caller's check for an empty result turns
// that into a failure.
std::vector<Row> load_rows() {
  std::vector<Row> rows;
  std::ifstream in(std::string(TILVEX_SOURCE_DIR) + "/tests/core/edit/ops.tsv");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so that the number matches the line in
    // the file.
    n++;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c = split(line, '\t');
    // A malformed row is reported and dropped, and the rows after it still run. An empty set-up or
    // program needs its tab all the same.
    if (c.size() != 5) {
      ADD_FAILURE() << "ops.tsv:" << n << ": want 5 columns";
      continue;
    }
    // `std::stoi` throws when the first column does not begin with a number, so such a row is not
    // just skipped.
    rows.push_back({n, std::stoi(c[0]), c[1], c[2], c[3], c[4]});
  }
  return rows;
}

// Everything a refused operator must leave alone.
std::string world() {
  // Each buffer is written as name, text and flags, in list order, so an added, removed or edited
  // buffer changes the string.
  std::string s;
  for (_BUFFER *b = BufList; b; b = b->next) {
    s += b->name;
    s += ':' + etest::Text(b, '~') + std::to_string(b->flags) + ';';
  }
  s += "clip=" + clipboard();
  // The count is enough here: a refused operator that still reached the shell would add a call.
  s += " calls=" + std::to_string(calls().size());
  s += " spell=" + std::to_string(PS_TYPE(Spell_Dict));
  return s;
}

class Ops : public PSEdit {
 protected:
  // Set-ups: "-" nothing current; "b:lines" a buffer; "v:lines" a buffer
  // with a view; "r:lines" a read-only one with a view; "R:lines" a view
  // in the restricted state. Lines are separated by "|", "~" ends a
  // soft-wrapped line.
  void Prepare(const std::string &setup) {
    // Nothing is cleared here; the row relies on the clean-up after the row before it.
    if (setup == "-") return;
    std::string kind = setup.substr(0, 1);
    // Skips the kind letter and the colon. A set-up other than "-" must have at least these two
    // characters, or `substr` throws.
    std::vector<std::string> lines = split(setup.substr(2), '|');
    // "v:" splits into one empty string, which is taken as a buffer without lines; "v:|" gives two
    // empty lines.
    if (lines.size() == 1 && lines[0].empty()) lines.clear();
    if (kind == "b") {
      Buffer = etest::Make(lines);
      Buffer->flags |= BF_UNDO;
    } else {
      Viewed(lines);
    }
    // An "R" set-up is built just like "v"; the caller enters the restricted state around the run.
    if (kind == "r") Buffer->flags |= BF_READONLY;
  }
};

// Collects the code of each row it runs, so that the loop at the end can name the operators that
// have none. Cleaning up inside the loop matters because one fixture object serves all the rows.
TEST_F(Ops, TableCoversEveryOperator) {
  std::vector<Row> rows = load_rows();
  ASSERT_FALSE(rows.empty());
  // The rows' files go to a folder of their own.
  etest::TempDir dir;
  // The working directory belongs to the whole process, so the old one is kept and restored after
  // the rows.
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(dir.path.c_str()));
  std::set<int> codes;
  for (const Row &r : rows) {
    SCOPED_TRACE("ops.tsv:" + std::to_string(r.line) + " " + r.op + ": " + r.program);
    // These two checks stop the test instead of going on, because the code indexes the operator
    // array right after them.
    ASSERT_GE(r.code, 0);
    ASSERT_LT(r.code, 121);
    EXPECT_STREQ(VOZERI_Operators[r.code].name, r.op.c_str());
    codes.insert(r.code);
    Prepare(r.setup);
    bool restricted = r.setup[0] == 'R';
    // Taken after the set-up and before the restriction begins, so only the program itself can
    // make a difference.
    std::string before = world();
    if (restricted) PS_EnterRestricted();
    std::string got = run(r.program);
    if (restricted) {
      PS_LeaveRestricted();
      EXPECT_EQ(before, world()) << "a refused operator changed something";
    }
    EXPECT_EQ(r.expected, got);
    while (BufList) DestroyBuffer(BufList);
    // Both pointers may refer to what was just destroyed, and a "-" row needs them null.
    Buffer = nullptr;
    View = nullptr;
    calls().clear();
    clipboard().clear();
  }
  // The rows may leave this one file behind; an exact comparison of the folder's names catches any
  // other.
  EXPECT_EQ(std::vector<std::string>({"copied.txt"}), dir.names())
      << "a refused operator wrote a file";
  ASSERT_EQ(0, chdir(here));
  for (int c = 0; c < 121; c++) EXPECT_TRUE(codes.count(c)) << "no row for operator " << c;
  // The entry after the last operator ends the array with a null name. An operator added to the
  // array makes this fail until the count of 121 is raised here and in the loops.
  EXPECT_EQ(nullptr, VOZERI_Operators[121].name);
}

// A result other than 0 means a mismatch, and the text left in `fault` then becomes the failure
// message.
TEST(EditReach, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_Edit, 0, fault, sizeof fault), 0) << fault;
}

}  // namespace

namespace {

class OpsMore : public PSEdit {};

TEST_F(OpsMore, StringsOverEngineMemoryAreCopies) {
  _VIEW *v = Viewed({"abc"});
  // A kept line reads its old text after the line grew into a new block.
  EXPECT_EQ("/ok", run("/kept 0 line def 0 3 (" + std::string(40, 'x') + ") insert pop pop"));
  // The line now has 43 bytes, 3 old and 40 inserted, while `kept` still shows the 3 it was taken
  // with.
  EXPECT_EQ("(abc) /ok", run("kept"));
  // A put into it leaves the buffer, its undo and its protection alone.
  v->buffer->flags |= BF_READONLY;
  // 90 is 'Z'. The put succeeds although the buffer is read-only, since it touches only the copy.
  EXPECT_EQ("/ok", run("kept 0 90 put"));
  EXPECT_EQ("abc" + std::string(40, 'x'), etest::Lines(v->buffer)[0]);
  v->buffer->flags &= ~BF_READONLY;
  // The names and words handed out are copies too.
  Buffer->texname = "doc.tex";
  // The first string gets 88, 'X', as its first byte; asking again must still give the old name.
  EXPECT_EQ("(doc.tex) /ok", run("currentTeXname dup 0 88 put pop currentTeXname"));
  EXPECT_STREQ("doc.tex", Buffer->texname);
  _VIEW *w = Viewed({"\\alpha x"});
  (void)w;
  // One string from each operator has its byte 1 overwritten, with 'X' and then with 'Y'. The
  // third scan must still find the command as it stands in the line. The pops and exchanges only
  // strip the other results, and the backslash is doubled because strings are printed escaped.
  EXPECT_EQ("(\\\\alpha) /ok", run("0 0 0 8 scanTeXcommand pop dup 1 88 put pop pop pop 0 6 checkTeXcommand pop dup 1 89 put pop 0 0 0 8 scanTeXcommand pop exch pop exch pop"));
  EXPECT_EQ(std::vector<std::string>{"\\alpha x"}, etest::Lines(Buffer));
  // `LookupWord` drops the word and answers false. The first byte of one `ParsedWord` string is
  // then overwritten, and a second request must still give a word of two bytes.
  EXPECT_EQ("(ok) /ok", run("(ok) 0 0 dict dup /LookupWord { pop false } put Parse-TeXLine pop pop pop ParsedWord dup 0 120 put pop ParsedWord length 2 eq { (ok) } if"));
}

TEST_F(OpsMore, ForallRestoresOnlyWhatStillExists) {
  _BUFFER *a = etest::Make({"a"});
  _BUFFER *b = etest::Make({"b"});
  etest::Make({"c"});
  Buffer = a;
  // exit on the second buffer: two runs, then the first buffer is current again.
  EXPECT_EQ("2 /ok", run("0 { 1 add dup 2 eq { exit } if } forallbuffers currentbuffer pop"));
  EXPECT_EQ(a, Buffer);
  // A procedure that kills the remembered buffer leaves none current.
  Buffer = b;
  EXPECT_EQ("/nobuffer", run("{ currentbuffer 0 get 42 eq { bufferlength pop } if } forallbuffers "
                             "{ 0 line (b) eq { killbuffer } if } forallbuffers bufferlength"));
  EXPECT_EQ(nullptr, Buffer);
  // An error ends the loop and is passed on.
  Buffer = a;
  // The operands 1 and 0 appear once on the stack, so the procedure ran for one buffer and not for
  // the other.
  EXPECT_EQ("1 0 /undefinedresult", run("{ 1 0 div } forallbuffers"));
  EXPECT_EQ(a, Buffer);

  _VIEW *v1 = Viewed({"x"});
  // A second view on the same buffer, so `forallviews` has two to count.
  _VIEW *v2 = AttachView(Buffer, 0, 4);
  View = v1;
  EXPECT_EQ("2 /ok", run("0 { 1 add } forallviews"));
  EXPECT_EQ(v1, View);
  // Each pass detaches the view it is visiting, so the walk must survive losing its current
  // element. No view is left for `getcursor`.
  EXPECT_EQ("/nowindow", run("{ detachview } forallviews getcursor"));
  EXPECT_EQ(nullptr, View);
  (void)v2;
}

TEST_F(OpsMore, TabularScanStopsWhenItsBufferIsKilled) {
  Buffer = etest::Make({"a & b \\\\ c & d \\\\ e"});
  // The procedure kills the buffer at its first call. The line has more cells to offer, so a count
  // of 1 shows that the scan did not go on over freed text.
  EXPECT_EQ("1 /ok", run("/n 0 def 0 0 0 20 { /n n 1 add def killbuffer } scanLaTeXtabular n"));
  EXPECT_EQ(nullptr, Buffer);
}

TEST_F(OpsMore, SelectingADetachedViewIsRefused) {
  Viewed({"x"});
  EXPECT_EQ("/ok", run("/vd viewdict def detachview"));
  // The definition of `vd` survives from the first run. Its view is gone, so the dictionary reads
  // as empty and stays on the stack as the operand of the refused operator.
  EXPECT_EQ("-dict:0/0- /nowindow", run("vd selectview"));
}

TEST_F(OpsMore, ShellCallsGoThroughTheSeam) {
  Viewed({"ab"});
  EXPECT_EQ("/ok", run("0 0 100 100 20 4 attachview updateview redrawwindow 2 showview "
                       "1 2 3 4 sethlcolor true setsyscolortracking resetspellcache "
                       "0 dict setspelldict choosedisplayfont pop (Courier New) 1 2 3 4 5 "
                       "setdisplayfont detachview"));
  // clang-format off
  std::vector<std::string> want = {"AttachWindow 20", "update",      "ScrUpdate",
                                   "ScrRefreshRect 0 0 0 0", "ScrShowWindow 2",
                                   "SetHLColor 4 1 2 3", "InitSysColors", "WordCache_Reset",
                                   "WordCache_Reset", "PickFont", "SetDisplayFont Courier New 1",
                                   "DetachWindowEx"};
  // clang-format on
  EXPECT_EQ(want, calls());
  // `exitserver` ends the program through an error of its own name, also when it does its work.
  EXPECT_EQ("/exitserver", run("exitserver"));
  EXPECT_TRUE(called("ExitEditor"));
  EXPECT_EQ(nullptr, Buffer);
  EXPECT_EQ("/ok", run("[ ] setspelldict"));
}

TEST_F(OpsMore, LimitsAreRefusedNotCut) {
  Viewed({std::string(300, 'a')});
  // The pattern has 257 bytes, one more than is accepted, although the line is long enough to hold
  // it. `stopped` leaves true above the seven operands; the roll moves it below them and the loop
  // pops them.
  EXPECT_EQ("true /ok", run("0 0 1 0 257 string 0 null { searchtext } stopped 8 1 roll 7 { pop } repeat"));
  EXPECT_EQ("0 256 -256 /ok",
            run("256 string dup 0 1 255 { 97 put dup } for pop 0 0 1 0 5 -1 roll 0 null searchtext"));
  // A dictionary needs 16 free slots above the stack's top.
  std::string got = run("1 dict dup /LookupWord { pop true } put setspelldict "
                        "32745 { 0 } repeat (word) { checkword } stopped $error /errorname get "
                        "2 array astore /r exch def clear r aload pop [ ] setspelldict");
  // The program saves its two results in `r` and clears the 32745 zeros before printing. The cut
  // at 200 characters keeps a failure message short if the zeros are still there.
  EXPECT_EQ("true /stackoverflow /ok", got.substr(0, 200));
}

}  // namespace

namespace {

// Document code and the editor: every operator run by code in the
// restricted state while the current buffer is a file outside the
// document's folder, while it is the document's own source, and run
// unrestricted. 'x': refused in both restricted states; 'r': reads a
// buffer, refused only for the outside one; 'f': reads nothing of the
// buffers. "%D" stands for the outside folder.
struct Reach {
  char kind;
  const char *program;
  // Must stay the last member: the rows that end in /ok leave it out and take this default.
  const char *unrestricted = "/ok";  // how the last token reads unrestricted
};

// clang-format off
const Reach kReach[] = {
    {'r', "getcursor"}, {'x', "1 1 setcursor"}, {'r', "getview"}, {'x', "1 0 setview"},
    {'r', "getregionstart"}, {'x', "0 1 setregionstart"}, {'r', "getregionend"},
    {'x', "1 1 setregionend"}, {'r', "getregion"}, {'x', "0 0 1 2 setregion"},
    {'r', "getXregion"}, {'x', "0 0 1 1 setXregion"}, {'r', "getviewsize"},
    {'x', "1 2 setviewsize", "/unregistered"}, {'r', "getwindowsize"}, {'r', "bufferlength"},
    {'r', "0 linelength"}, {'r', "0 linemarker"}, {'x', "1 0 setlinemarker"},
    {'r', "0 linewrap"}, {'x', "1 0 setlinewrap"}, {'r', "0 0 3 shift"},
    {'r', "0 0 1 1 dist"}, {'r', "0 line"}, {'r', "0 0 (lc) 0 null buffersearch"},
    {'r', "0 searchline"}, {'r', "1 computeline"}, {'r', "0 5 computelinecol"},
    {'r', "0 0 1 2 (lc) 0 null searchtext"}, {'x', "0 0 (z) insert"},
    {'x', "0 0 0 1 delete"}, {'x', "0 0 0 1 copytoclipboard"}, {'x', "0 0 insertclipboard"},
    {'x', "clipboardstatus"}, {'x', "clipboardmappings"},
    {'x', "0 0 0 2 (%D/copied.txt) copytofile"}, {'x', "0 0 (%D/in.txt) insertfile"},
    {'x', "copytoTeXinput", "/unregistered"}, {'r', "getcursor+"}, {'x', "0 1 setcursor+"},
    {'r', "0 0 1 shift+"}, {'f', "uccode 97 get"}, {'f', "lccode 65 get"},
    {'f', "catcode 92 get"}, {'f', "displaymapping 256 get"}, {'f', "uccode+ 97 get"},
    {'f', "uccode- 97 get"}, {'f', "lccode+ 65 get"}, {'f', "lccode- 65 get"},
    {'f', "catcode+ 92 get"}, {'f', "catcode- 92 get"},
    // The tables are handed to document code read-only.
    {'x', "uccode 97 2 copy get put"}, {'x', "catcode+ 64 2 copy get put"},
    {'x', "(%D/in.txt) loadbuffer"}, {'x', "syncbufferfileinfo"}, {'r', "bufferfileinfo"},
    {'x', "reloadbuffer"}, {'x', "savebuffer"}, {'r', "currentTeXname"},
    {'r', "currentbuffer"}, {'x', "(%D/renamed.tex) renamebuffer"}, {'x', "bufferdict"},
    {'r', "bufferflags"}, {'x', "0 setbufferflags"}, {'r', "currentbuffermargin"},
    {'x', "40 setbuffermargin"}, {'f', "0 { 1 add } forallbuffers"}, {'x', "killbuffer"},
    {'x', "0 0 100 100 20 4 attachview"}, {'x', "detachview"},
    {'f', "0 { 1 add } forallviews"}, {'x', "viewdict"}, {'x', "null selectview"},
    {'r', "getwindowposition"}, {'x', "0 0 10 10 1 setwindowposition"},
    {'x', "1 showview"}, {'x', "updateview"}, {'x', "redrawwindow"},
    {'x', "1 2 3 4 sethlcolor"}, {'f', "5 currenthlcolor"}, {'x', "[ (a) ] sethilightdict"},
    {'x', "exitserver", "/exitserver"}, {'x', "choosedisplayfont"}, {'f', "getdisplayfont"},
    {'x', "(Mono) 1 2 3 4 5 setdisplayfont"}, {'x', "groupundo"}, {'x', "undo"},
    {'x', "redo"}, {'r', "undostatus"}, {'x', "resetspellcache"}, {'x', "0 dict setspelldict"},
    {'x', "currentspelldict"}, {'x', "0 dict setsyntaxdict"}, {'x', "currentsyntaxdict"},
    {'x', "0 dict setaccentsdict"}, {'x', "currentaccentsdict"}, {'x', "[ ] setshortcuts"},
    {'x', "currentshortcuts"}, {'x', "mark false true 3 setspellparams"},
    {'f', "(a) checkword"}, {'f', "(a) () { } correctionforall"},
    {'f', "1 dict dup /DictFile 1 put begin (ab) WinEdtDIC.LookupWord end"},
    {'f', "(good bda) 0 Parse-TeXLine"}, {'f', "(good bda) 0 Parse-TeXLine ParsedWord"},
    {'x', "aligncursor"}, {'f', "currentscrollmargins"}, {'x', "2 5 setscrollmargins"},
    {'f', "currentbufferdefaults"}, {'x', "mark 32 16 setbufferdefaults"},
    {'f', "currentlinebreakmarks"}, {'x', "182 133 setlinebreakmarks"},
    {'x', "false setsyscolortracking"}, {'r', "0 0 0 5 searchTeXgroup"},
    {'r', "0 0 1 4 checkTeXgroups"}, {'r', "0 0 0 15 { } scanLaTeXtabular"},
    {'r', "1 0 1 4 1 scanLaTeXtabularcolspec"}, {'r', "0 6 0 9 skipTeXargument"},
    {'r', "0 0 0 5 ([]) skipTeXoptarg"}, {'r', "0 0 0 6 scanTeXcommand"},
    {'r', "0 6 checkTeXcommand"}, {'x', "0 3 insplitok"}, {'f', "defaultcodepage"},
    {'r', "nonutf8byte"},
};
// clang-format on

// The editor's settings the refused operators would change.
struct Settings {
  // The initialisers read the globals, so building a `Settings` takes a snapshot. The reach test
  // holds one across a row for `put_back`, and `editor_state` builds a temporary just to print it.
  // A setting added here has to go into `put_back` and `text` too.
  PSOBJ_Struct spell = Spell_Dict, syntax = Syntax_Dict, accents = Accents_Dict,
               shortcuts = ShortCut_Dict, hl = HLDict;
  int32_t hl_size = HLDictSize, min_word = MinWordLen, abbrevs = HandleAbbrevs,
          comments = SpellComments, marks = Spell_Highlighting, sys = UseSysColors;
  int32_t defaults[4] = {Buffer_Defaults[0], Buffer_Defaults[1], Buffer_Defaults[2],
                         Buffer_Defaults[3]};
  int32_t margins[4] = {Scroll_VMargin, Scroll_HMargin, LinebreakMark, LinewrapMark};
  void put_back() const {
    Spell_Dict = spell, Syntax_Dict = syntax, Accents_Dict = accents, ShortCut_Dict = shortcuts;
    HLDict = hl, HLDictSize = hl_size, MinWordLen = min_word, HandleAbbrevs = abbrevs;
    SpellComments = comments, Spell_Highlighting = marks, UseSysColors = sys;
    memcpy(Buffer_Defaults, defaults, sizeof defaults);
    Scroll_VMargin = margins[0], Scroll_HMargin = margins[1];
    LinebreakMark = margins[2], LinewrapMark = margins[3];
  }
  std::string text() const {
    std::string s;
    // Each object is written as its value pointer, so a different dictionary in its place shows up
    // without a walk through the entries.
    for (const PSOBJ_Struct *o : {&spell, &syntax, &accents, &shortcuts, &hl})
      s += std::to_string((uintptr_t)o->value.p) + ',';
    for (int32_t x : {hl_size, min_word, abbrevs, comments, marks, sys})
      s += std::to_string(x) + ',';
    for (int32_t x : defaults) s += std::to_string(x) + ',';
    for (int32_t x : margins) s += std::to_string(x) + ',';
    return s;
  }
};

// The order of the entries counts: {1, 2} gives 1 * 31 + 2 = 33 and {2, 1} gives 63. Overflow
// wraps, as unsigned arithmetic does. The size is deduced, so a whole array must be passed, not a
// pointer.
template <class T, size_t N>
uint32_t sum(const T (&table)[N]) {
  uint32_t h = 0;
  for (size_t i = 0; i < N; i++) h = h * 31 + table[i];
  return h;
}

std::string pos_text(_POS p) { return std::to_string(p.line) + ':' + std::to_string(p.col) + ' '; }

// Everything of the editor that outlives a document's bracket.
std::string editor_state() {
  // Goes further than `world`: it also holds the views with their positions, the settings and the
  // character tables. The marks " current" and "*view" reveal a change of `Buffer` or `View` even
  // when no text changed.
  std::string s;
  for (_BUFFER *b = BufList; b; b = b->next) {
    s += std::string(b->name) + '=' + etest::Text(b, '~') + ' ' + std::to_string(b->flags) +
         ' ' + std::to_string(b->wrap) + ' ' + std::to_string(b->filetime) + ' ' +
         std::to_string(b->ringidx) + (b == Buffer ? " current" : "") + '\n';
    for (_VIEW *v = b->views; v; v = v->next)
      s += (v == View ? "*view " : " view ") + pos_text(v->cursor) + pos_text(v->scroll) +
           pos_text(v->rstart) + pos_text(v->rend) + pos_text(v->xstart) + pos_text(v->xend) +
           '\n';
  }
  s += Settings().text();
  for (uint32_t h : {sum(uccode), sum(lccode), sum(catcode), sum(catcode_uni), sum(uccode_uni),
                     sum(lccode_uni), sum(Display_Map), sum(FromClipboard), sum(ToClipboard)})
    s += std::to_string(h) + ',';
  s += " clip=" + clipboard() + " calls=" + std::to_string(calls().size());
  return s;
}

class Restricted : public PSEdit {
 protected:
  // `doc` is the folder the restriction is opened for; `out` stands for the rest of the file
  // system.
  etest::TempDir doc, out;
  // Not owners: `open` destroys the buffers through `BufList` and sets both anew, so a pointer
  // kept from before an `open` is dead.
  _BUFFER *own = nullptr, *other = nullptr;

  void SetUp() override {
    PSEdit::SetUp();
    // Gives the rows that load or insert a file something real to read once they are allowed to.
    etest::WriteFile(out.at("in.txt"), "from a file\n");
  }
  _BUFFER *make(const std::string &name) {
    // The operands in `kReach` depend on this text. The command fills columns 0 to 5 and its
    // argument 6 to 8, which is what "0 6 0 9 skipTeXargument" expects; the searches look for the
    // "lc" in the second line.
    _BUFFER *b = etest::Make({"\\alpha{a} & b \\\\ c", "{lc}"}, name.c_str());
    b->flags |= BF_UNDO;
    _VIEW *v = AttachView(b, 0, 8);
    v->rstart = v->xstart = {0, 0};
    v->rend = v->xend = {1, 1};
    return b;
  }
  // The document's source and another file, one of them current.
  void open(bool own_current) {
    while (BufList) DestroyBuffer(BufList);
    // Both lists are emptied so that nothing recorded for an earlier row is carried into the next
    // comparison.
    calls().clear();
    clipboard().clear();
    own = make(doc.at("doc.tex"));
    other = make(out.at("other.tex"));
    Buffer = own_current ? own : other;
    View = Buffer->views;
  }
};

// Cuts "1 0 /undefinedresult" down to "/undefinedresult", so that the rows need not state their
// operands. Text without a space is returned whole.
std::string last_token(const std::string &s) {
  size_t at = s.find_last_of(' ');
  return at == std::string::npos ? s : s.substr(at + 1);
}

TEST_F(Restricted, DocumentCodeReadsOnlyItsOwnFilesAndChangesNothing) {
  std::set<std::string> names;
  for (const Reach &r : kReach) {
    std::string program = r.program;
    // Searches from the start after each replacement until no "%D" is left, so the folder's path
    // must not contain "%D" itself.
    for (size_t at; (at = program.find("%D")) != std::string::npos;)
      program.replace(at, 2, out.path);
    SCOPED_TRACE(std::string(1, r.kind) + ": " + program);
    // Collects every word, operands included; the loop at the end looks only for operator names.
    // An operator must therefore have spaces around it to count as covered.
    for (const std::string &word : split(program, ' ')) names.insert(word);
    Settings settings;
    // Both buffers are built afresh for each run, so what an allowed program did cannot reach the
    // next one.
    for (bool own_current : {false, true}) {
      open(own_current);
      std::string before = editor_state();
      PS_EnterRestrictedFor(doc.path.c_str(), nullptr);
      // Checks the premise first: without it, a refusal below could not be put down to the
      // buffer's folder.
      ASSERT_TRUE(PS_ReadAllowed(own->name) && !PS_ReadAllowed(other->name));
      std::string got = last_token(run(program));
      PS_LeaveRestricted();
      // For an 'r' row this gives /invalidaccess with the outside file current and /ok with the
      // document's source. An 'f' row is refused in neither case.
      bool refused = r.kind == 'x' || (r.kind == 'r' && !own_current);
      EXPECT_EQ(refused ? "/invalidaccess" : "/ok", got)
          << (own_current ? "the document's source" : "another file") << " current";
      if (refused) {
        EXPECT_EQ(before, editor_state()) << "a refused operator changed the editor";
      }
    }
    open(false);
    // The same program must work on the same outside file without the restriction, which shows
    // that the refusals did not come from bad operands.
    EXPECT_EQ(r.unrestricted, last_token(run(program))) << "unrestricted";
    // The unrestricted run really changed settings, for instance the scroll margins, and they
    // would leak into the next row.
    settings.put_back();
  }
  for (int c = 0; c < 121; c++)
    EXPECT_TRUE(names.count(VOZERI_Operators[c].name)) << "no row for " << VOZERI_Operators[c].name;
}

TEST_F(Restricted, EnumerationsAndTheParsedWordPassOverOtherFiles) {
  open(false);
  PS_EnterRestrictedFor(doc.path.c_str(), nullptr);
  // Only the document's source is visited; the other buffer stays current.
  EXPECT_EQ("1 /ok", run("0 { currentbuffer pop 1 add } forallbuffers"));
  EXPECT_EQ(other, Buffer);
  // Both buffers have a view, yet none is visited while the outside file is current.
  EXPECT_EQ("0 /ok", run("0 { 1 add } forallviews"));
  // A word the host parsed from a buffer's line is not handed out.
  PS_LeaveRestricted();
  EXPECT_EQ("0 5 true /ok", run("(other words) 0 Parse-TeXLine"));
  PS_EnterRestrictedFor(doc.path.c_str(), nullptr);
  EXPECT_EQ("0 /ok", run("ParsedWord length"));
  // This word comes from a string of the document's own code, so it is handed out: 4 bytes, the
  // first of them 103, 'g'.
  EXPECT_EQ("0 4 true 4 103 /ok", run("(good bda) 0 Parse-TeXLine ParsedWord dup length exch 0 get"));
  PS_LeaveRestricted();
  EXPECT_EQ("2 /ok", run("0 { 1 add } forallbuffers"));
  // A buffer never saved has no folder of its own, even from inside the
  // document's folder.
  make("Untitled");
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(doc.path.c_str()));
  PS_EnterRestrictedFor(doc.path.c_str(), nullptr);
  // Three buffers exist now. From inside the folder the bare name "Untitled" would resolve to a
  // path in it, but still only the document's source is visited.
  EXPECT_EQ("1 /ok", run("0 { 1 add } forallbuffers"));
  PS_LeaveRestricted();
  ASSERT_EQ(0, chdir(cwd));
}

}  // namespace
