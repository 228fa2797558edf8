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

struct Row {
  int line;
  int code;
  std::string op, setup, program, expected;
};

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

std::vector<Row> load_rows() {
  std::vector<Row> rows;
  std::ifstream in(std::string(TILVEX_SOURCE_DIR) + "/tests/core/edit/ops.tsv");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c = split(line, '\t');
    if (c.size() != 5) {
      ADD_FAILURE() << "ops.tsv:" << n << ": want 5 columns";
      continue;
    }
    rows.push_back({n, std::stoi(c[0]), c[1], c[2], c[3], c[4]});
  }
  return rows;
}

// Everything a refused operator must leave alone.
std::string world() {
  std::string s;
  for (_BUFFER *b = BufList; b; b = b->next) {
    s += b->name;
    s += ':' + etest::Text(b, '~') + std::to_string(b->flags) + ';';
  }
  s += "clip=" + clipboard();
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
    if (setup == "-") return;
    std::string kind = setup.substr(0, 1);
    std::vector<std::string> lines = split(setup.substr(2), '|');
    if (lines.size() == 1 && lines[0].empty()) lines.clear();
    if (kind == "b") {
      Buffer = etest::Make(lines);
      Buffer->flags |= BF_UNDO;
    } else {
      Viewed(lines);
    }
    if (kind == "r") Buffer->flags |= BF_READONLY;
  }
};

TEST_F(Ops, TableCoversEveryOperator) {
  std::vector<Row> rows = load_rows();
  ASSERT_FALSE(rows.empty());
  // The rows' files go to a folder of their own.
  etest::TempDir dir;
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  ASSERT_EQ(0, chdir(dir.path.c_str()));
  std::set<int> codes;
  for (const Row &r : rows) {
    SCOPED_TRACE("ops.tsv:" + std::to_string(r.line) + " " + r.op + ": " + r.program);
    ASSERT_GE(r.code, 0);
    ASSERT_LT(r.code, 120);
    EXPECT_STREQ(VOZERI_Operators[r.code].name, r.op.c_str());
    codes.insert(r.code);
    Prepare(r.setup);
    bool restricted = r.setup[0] == 'R';
    std::string before = world();
    if (restricted) PS_EnterRestricted();
    std::string got = run(r.program);
    if (restricted) {
      PS_LeaveRestricted();
      EXPECT_EQ(before, world()) << "a refused operator changed something";
    }
    EXPECT_EQ(r.expected, got);
    while (BufList) DestroyBuffer(BufList);
    Buffer = nullptr;
    View = nullptr;
    calls().clear();
    clipboard().clear();
  }
  EXPECT_EQ(std::vector<std::string>({"copied.txt"}), dir.names())
      << "a refused operator wrote a file";
  ASSERT_EQ(0, chdir(here));
  for (int c = 0; c < 120; c++) EXPECT_TRUE(codes.count(c)) << "no row for operator " << c;
  EXPECT_EQ(nullptr, VOZERI_Operators[120].name);
}

}  // namespace

namespace {

class OpsMore : public PSEdit {};

TEST_F(OpsMore, StringsOverEngineMemoryAreCopies) {
  _VIEW *v = Viewed({"abc"});
  // A kept line reads its old text after the line grew into a new block.
  EXPECT_EQ("/ok", run("/kept 0 line def 0 3 (" + std::string(40, 'x') + ") insert pop pop"));
  EXPECT_EQ("(abc) /ok", run("kept"));
  // A put into it leaves the buffer, its undo and its protection alone.
  v->buffer->flags |= BF_READONLY;
  EXPECT_EQ("/ok", run("kept 0 90 put"));
  EXPECT_EQ("abc" + std::string(40, 'x'), etest::Lines(v->buffer)[0]);
  v->buffer->flags &= ~BF_READONLY;
  // The names and words handed out are copies too.
  Buffer->texname = "doc.tex";
  EXPECT_EQ("(doc.tex) /ok", run("currentTeXname dup 0 88 put pop currentTeXname"));
  EXPECT_STREQ("doc.tex", Buffer->texname);
  _VIEW *w = Viewed({"\\alpha x"});
  (void)w;
  EXPECT_EQ("(\\\\alpha) /ok", run("0 0 0 8 scanTeXcommand pop dup 1 88 put pop pop pop 0 6 checkTeXcommand pop dup 1 89 put pop 0 0 0 8 scanTeXcommand pop exch pop exch pop"));
  EXPECT_EQ(std::vector<std::string>{"\\alpha x"}, etest::Lines(Buffer));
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
  EXPECT_EQ("1 0 /undefinedresult", run("{ 1 0 div } forallbuffers"));
  EXPECT_EQ(a, Buffer);

  _VIEW *v1 = Viewed({"x"});
  _VIEW *v2 = AttachView(Buffer, 0, 4);
  View = v1;
  EXPECT_EQ("2 /ok", run("0 { 1 add } forallviews"));
  EXPECT_EQ(v1, View);
  EXPECT_EQ("/nowindow", run("{ detachview } forallviews getcursor"));
  EXPECT_EQ(nullptr, View);
  (void)v2;
}

TEST_F(OpsMore, TabularScanStopsWhenItsBufferIsKilled) {
  Buffer = etest::Make({"a & b \\\\ c & d \\\\ e"});
  EXPECT_EQ("1 /ok", run("/n 0 def 0 0 0 20 { /n n 1 add def killbuffer } scanLaTeXtabular n"));
  EXPECT_EQ(nullptr, Buffer);
}

TEST_F(OpsMore, SelectingADetachedViewIsRefused) {
  Viewed({"x"});
  EXPECT_EQ("/ok", run("/vd viewdict def detachview"));
  EXPECT_EQ("-dict:0/0- /nowindow", run("vd selectview"));
}

TEST_F(OpsMore, ShellCallsGoThroughTheSeam) {
  Viewed({"ab"});
  EXPECT_EQ("/ok", run("0 0 100 100 20 4 attachview updateview redrawwindow 2 showview "
                       "1 2 3 4 sethlcolor true setsyscolortracking resetspellcache "
                       "0 dict setspelldict choosedisplayfont pop (Courier New) 1 2 3 4 5 "
                       "setdisplayfont detachview"));
  std::vector<std::string> want = {"AttachWindow 20", "update",      "ScrUpdate",
                                   "ScrRefreshRect 0 0 0 0", "ScrShowWindow 2",
                                   "SetHLColor 4 1 2 3", "InitSysColors", "WordCache_Reset",
                                   "WordCache_Reset", "PickFont", "SetDisplayFont Courier New 1",
                                   "DetachWindowEx"};
  EXPECT_EQ(want, calls());
  EXPECT_EQ("/exitserver", run("exitserver"));
  EXPECT_TRUE(called("ExitEditor"));
  EXPECT_EQ(nullptr, Buffer);
  EXPECT_EQ("/ok", run("[ ] setspelldict"));
}

TEST_F(OpsMore, LimitsAreRefusedNotCut) {
  Viewed({std::string(300, 'a')});
  EXPECT_EQ("true /ok", run("0 0 1 0 257 string 0 null { searchtext } stopped 8 1 roll 7 { pop } repeat"));
  EXPECT_EQ("0 256 -256 /ok",
            run("256 string dup 0 1 255 { 97 put dup } for pop 0 0 1 0 5 -1 roll 0 null searchtext"));
  // A dictionary needs 16 free slots above the stack's top.
  std::string got = run("1 dict dup /LookupWord { pop true } put setspelldict "
                        "32745 { 0 } repeat (word) { checkword } stopped $error /errorname get "
                        "2 array astore /r exch def clear r aload pop [ ] setspelldict");
  EXPECT_EQ("true /stackoverflow /ok", got.substr(0, 200));
}

}  // namespace
