// A host running a document the way the DVI and figure hosts do: the
// restricted state, one bracket for the header and one per page, several
// snippets in each. What one snippet begins the next ends; the header's
// procedures are found on every page; nothing a page leaves behind
// outlives it, and nothing the document defines is found by the host's
// own lookups.
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bracket.h"
#include "ops_fixture.h"
#include "psfile.h"
#include "restrict.h"

namespace {

std::string cwd() {
  char here[4096];
  return getcwd(here, sizeof here) ? here : "";
}

struct Host : opsenv::Started {
  std::string doc;
  void SetUp() override {
    Started::SetUp();
    doc = cwd() + "/document";
    mkdir(doc.c_str(), 0700);
    std::ofstream(doc + "/figure.txt") << "figure";
    // The host's own procedures, defined before any document code runs.
    ASSERT_EQ(psenv::run("userdict begin /bop {(host bop)} def /OpenDoc {(host open)} def end"), 0);
    ASSERT_EQ(PS_BeginDocument(), 0);
    PS_EnterRestrictedFor(doc.c_str(), nullptr);
  }
  void TearDown() override {
    while (PS_LeaveRestricted() > 0) {
    }
    PS_EndDocument();
  }
  // Runs the snippets of one bracket; the codes they ended with.
  std::vector<int> snippets(const std::vector<std::string> &texts) {
    std::vector<int> codes;
    for (const std::string &t : texts) codes.push_back(psenv::run(t));
    return codes;
  }
  // The host's own lookup of a name, outside every bracket: its text
  // when it is a procedure giving a string, else "".
  std::string host_lookup(const char *name) {
    PS_VSP = 0;
    std::string program = std::string("/") + name + " where {pop " + name + "} {()} ifelse";
    if (psenv::run(program) != 0 || PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_STRING)
      return "?";
    const PSOBJ_Struct &s = PS_VStack[PS_VSP - 1];
    return std::string((const char *)s.value.s, s.length);
  }
  bool known_in_userdict(const char *name) {
    PS_VSP = 0;
    return psenv::run(std::string("userdict /") + name + " known") == 0 && PS_VSP == 1 &&
           PS_VStack[0].value.i != 0;
  }
};

TEST_F(Host, AHeaderAndTwoPagesOfSnippets) {
  const int depth = PS_Dict_Stack_Size;
  PS_Bracket_Struct header;
  ASSERT_EQ(PS_BeginHeader(&header), 0);
  std::vector<int> codes = snippets({
      "/tag {(from header)} def /TeXDict 20 dict def",
      "TeXDict begin /bop {(document bop)} def end /bop {(document bop)} def",
      "/OpenDoc {(document open)} def userdict /leak 1 put",
      "systemdict /bop {(planted)} .forceput",
  });
  PS_EndBracket(&header);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(codes[2], 0);
  EXPECT_NE(codes[3], 0);  // refused
  EXPECT_EQ(PS_Dict_Stack_Size, depth);
  EXPECT_FALSE(known_in_userdict("leak"));

  for (int page = 1; page <= 2; page++) {
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0) << page;
    PS_VSP = 0;
    codes = snippets({
        // A save and a dictionary opened in one snippet, closed in the next.
        "/pagesave save def 10 dict begin /x 5 def",
        "x 5 ne {stop} if end pagesave restore",
        "tag (from header) ne {stop} if",
        "userdict /pagevar known {stop} if /pagevar 1 def userdict /mark 2 put",
        "(" + doc + "/figure.txt) (r) file 10 string readstring pop (figure) ne {stop} if",
        "{(/etc/hostname) (r) file} stopped not {stop} if $error /errorname get /invalidaccess ne {stop} if",
        "end end 1 2 3",
    });
    for (size_t i = 0; i < codes.size(); i++) EXPECT_EQ(codes[i], 0) << "page " << page << " snippet " << i;
    PS_EndBracket(&b);
    EXPECT_EQ(PS_Dict_Stack_Size, depth) << page;
    EXPECT_EQ(PS_VSP, 0) << page;
    EXPECT_FALSE(known_in_userdict("pagevar")) << page;
    EXPECT_FALSE(known_in_userdict("mark")) << page;
  }
  while (PS_LeaveRestricted() > 0) {
  }
  EXPECT_EQ(host_lookup("bop"), "host bop");
  EXPECT_EQ(host_lookup("OpenDoc"), "host open");
  EXPECT_EQ(host_lookup("tag"), "");
  EXPECT_EQ(host_lookup("TeXDict"), "");
}

// The host's handlers live in dictionaries a document cannot write: a page
// that tries to plant one there is refused, and after its bracket the host
// finds its own.
TEST_F(Host, NoHandlerPlantedByAPageOutlivesIt) {
  PS_LeaveRestricted();
  ASSERT_TRUE(opsenv::protected_hostdict("host status"));
  ASSERT_EQ(psenv::run("1183615869 internaldict /Hook {(host hook)} put"), 0);
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  std::vector<int> codes = snippets({
      "{hostdict /$Status {(planted)} put} stopped not {stop} if",
      "{1183615869 internaldict /Hook {(planted)} put} stopped not {stop} if",
      "{hostdict begin /$Status {(planted)} def} stopped not {stop} if end",
      "/$Status {(planted)} def userdict /Hook {(planted)} put",
  });
  for (size_t i = 0; i < codes.size(); i++) EXPECT_EQ(codes[i], 0) << "snippet " << i;
  PS_EndBracket(&b);
  while (PS_LeaveRestricted() > 0) {
  }
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("hostdict /$Status get exec 1183615869 internaldict /Hook get exec"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), "host status");
  EXPECT_EQ(std::string((const char *)PS_VStack[1].value.s, PS_VStack[1].length), "host hook");
  EXPECT_FALSE(known_in_userdict("$Status"));
  EXPECT_FALSE(known_in_userdict("Hook"));
}

// The host's objects, made before any document code (as the start-up code
// and the shell make theirs): a writable global dictionary that systemdict
// holds, a global handler array kept in a protected dictionary, the
// command line under userdict, a global text, array and procedure, and
// read-only ones.
void make_host_objects() {
  ASSERT_TRUE(opsenv::protected_hostdict("host status"));
  ASSERT_EQ(psenv::run("true setglobal systemdict /.eexecdict 1 dict put "
                       "hostdict /Closed [{(host handler)}] put "
                       "userdict begin /gstr (global text) def /garr [1 2] def /genc [/a /b] readonly def "
                       "/hostproc {add} def false setglobal "
                       "/cmdline (latex doc.tex) def /larr [1 2 3] def end"),
            0);
}

// What the host's objects hold, read outside every bracket.
std::string host_objects() {
  PS_VSP = 0;
  const char *program =
      "systemdict /.eexecdict get /definefont known p hostdict /Closed get 0 get exec p cmdline p gstr p "
      "garr {p} forall genc wcheck p statusdict /product get wcheck p larr 0 get p 1 2 hostproc p "
      "/Planted /ProcSet resourcestatus dup {pop pop} if p";
  if (psenv::run(std::string("/p {dup type /stringtype ne {64 string cvs} if print (|) print} def ") + program) != 0)
    return "?";
  return psenv::printed();
}

// Fault by fault: a page may change what existed before its bracket only
// where the bracket's restore puts it back; older global objects and the
// host's access marks refuse, whatever their marks say.
TEST_F(Host, APageStoresOnlyWhereItsRestorePutsItBack) {
  PS_LeaveRestricted();
  make_host_objects();
  const std::string before = host_objects();
  ASSERT_EQ(before, "false|host handler|latex doc.tex|global text|1|2|false|false|1|3|false|");
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  // clang-format off
  struct Row {
    const char *program;
    const char *error;  // "" when the store is allowed
  } rows[] = {
      // A procedure planted where a font program's eexec looks.
      {"true setglobal systemdict /.eexecdict get /definefont {(planted)} put", "invalidaccess"},
      {"true setglobal systemdict /.eexecdict get begin {/definefont {(planted)} def} stopped end {stop} if",
       "invalidaccess"},
      // A handler planted in an array that a protected dictionary holds.
      {"hostdict /Closed get 0 {(planted)} put", "invalidaccess"},
      {"[{(planted)}] hostdict /Closed get copy pop", "invalidaccess"},
      {"hostdict /Closed get 0 [{(planted)}] putinterval", "invalidaccess"},
      {"{(planted)} hostdict /Closed get 0 1 getinterval astore pop", "invalidaccess"},
      // The command line's bytes: changed, and put back by the restore.
      {"cmdline 0 (touch x;) putinterval", ""},
      {"cmdline 0 88 put", ""},
      {"(abcdefgh) cmdline copy pop", ""},
      {"cmdline /NullEncode filter dup (XYZ) writestring closefile", ""},
      {"cmdline 2 3 getinterval 0 65 put", ""},
      // Older global texts and arrays refuse.
      {"gstr 0 88 put", "invalidaccess"},
      {"gstr 0 (XY) putinterval", "invalidaccess"},
      {"(XY) gstr copy pop", "invalidaccess"},
      {"gstr /NullEncode filter", "invalidaccess"},
      {"garr 0 99 put", "invalidaccess"},
      {"5 6 garr astore", "invalidaccess"},
      // Access marks the host set are final.
      {"genc readwriteaccess", "invalidaccess"},
      {"statusdict /product get readwriteaccess", "invalidaccess"},
      {"hostdict readonly", "invalidaccess"},
      {"larr 0 (x) put userdict /ok 1 put", ""},
      // A global definition of a resource would outlive the page.
      {"true setglobal /Planted 1 dict /ProcSet defineresource pop", "invalidaccess"},
      // Binding changes elements in place: a host procedure stays as it is.
      {"/add /sub load def /hostproc load bind pop", ""},
      // What the page makes is its own, global or local.
      {"(mine) readonly readwriteaccess dup 0 88 put (Xine) ne {stop} if", ""},
      {"true setglobal /g [1 2] def /gs (ab) def false setglobal g 0 3 put gs 0 88 put g 0 get 3 ne {stop} if",
       ""},
  };
  // clang-format on
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  for (const Row &r : rows) {
    PS_VSP = 0;
    psenv::run("$error /errorname null put");
    ASSERT_EQ(psenv::run(std::string("{") + r.program + "} stopped false setglobal"), 0) << r.program;
    ASSERT_GE(PS_VSP, 1) << r.program;
    bool stopped = PS_VStack[PS_VSP - 1].value.i != 0;
    EXPECT_EQ(stopped ? error_name() : "", r.error) << r.program;
  }
  PS_EndBracket(&b);
  while (PS_LeaveRestricted() > 0) {
  }
  EXPECT_EQ(host_objects(), before);
}

// The host's own stores from C inside a bracket learn why one was refused:
// the bracket's rule, not a full dictionary.
TEST_F(Host, ARefusedStoreFromCSaysInvalidaccess) {
  PS_LeaveRestricted();
  make_host_objects();
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  PSOBJ_Struct eexec = *PS_dictvalue(PS_systemdict, PS_LookUp_Name(".eexecdict", 0));
  ASSERT_EQ(PS_TYPE(eexec), PST_DICT);
  const int32_t key = PS_LookUp_Name("definefont", 0);
  const PSOBJ_Struct one = PS_MakeInt(1);
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  EXPECT_EQ(PS_define(eexec.value.d, key, &one), invalidaccess);
  EXPECT_EQ(PS_def(eexec.value.d, key, &one), 0);
  EXPECT_EQ(PS_define(PS_DocumentDict(), key, &one), 0);
  PS_Dict_Struct *full = PS_dict(0);
  ASSERT_NE(full, nullptr);
  full->flags |= PSD_FIXED;
  EXPECT_EQ(PS_define(full, key, &one), dictfull);
  PS_EndBracket(&b);
  EXPECT_LT(PS_known(eexec.value.d, key), 0);
}

// A header keeps what it stores into what the document's headers made and
// into the document dictionary; a page's stores there are undone with its
// bracket; neither reaches the host's older global objects.
TEST_F(Host, HeadersKeepWhatTheDocumentMadeAndPagesDoNot) {
  PS_LeaveRestricted();
  make_host_objects();
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  const std::vector<std::vector<std::string>> brackets = {
      {"/TeXDict 5 dict def /buf 4 string def /tag 1 def"},
      {"TeXDict /x 1 put buf 0 (head) putinterval /tag 2 def",
       "{gstr 0 88 put} stopped not {stop} if {garr 0 1 put} stopped not {stop} if"},
      {"TeXDict /y 2 put buf 0 (page) putinterval /tag 3 def",
       "TeXDict /y get 2 ne {stop} if buf (page) ne {stop} if"},
      {"TeXDict /x known TeXDict /y known buf tag"},
  };
  for (size_t i = 0; i < brackets.size(); i++) {
    PS_Bracket_Struct b;
    ASSERT_EQ(i < 2 ? PS_BeginHeader(&b) : PS_BeginPage(&b), 0) << i;
    PS_VSP = 0;
    for (const std::string &t : brackets[i]) EXPECT_EQ(psenv::run(t), 0) << t;
    if (i == 3) {
      ASSERT_EQ(PS_VSP, 4);
      EXPECT_NE(PS_VStack[0].value.i, 0);
      EXPECT_EQ(PS_VStack[1].value.i, 0);
      EXPECT_EQ(std::string((const char *)PS_VStack[2].value.s, PS_VStack[2].length), "head");
      EXPECT_EQ(PS_VStack[3].value.i, 2);
    }
    PS_EndBracket(&b);
  }
}

// The text of the snippet being run reaches a page only as a read-only
// copy in VM: kept past the snippet, it still reads, and writing into it
// is refused (the host's bytes were freed with the snippet).
TEST_F(Host, SnippetTextsReachAPageAsCopies) {
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  const std::string first = "/es 20 array execstack def {1 0 idiv} stopped pop /ee $error /estack get def";
  EXPECT_EQ(psenv::run(std::string(first)), 0);
  PS_VSP = 0;
  const char *check =
      "[es ee] {{dup type /stringtype eq {dup wcheck {stop} if mark exch {0 88 put} stopped not {stop} if "
      "cleartomark} {pop} ifelse} forall} forall es {dup type /stringtype eq {exit} {pop} ifelse} forall";
  ASSERT_EQ(psenv::run(std::string(check)), 0) << psenv::printed();
  ASSERT_EQ(PS_VSP, 1);
  ASSERT_EQ(PS_TYPE(PS_VStack[0]), PST_STRING);
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), first);
  PS_EndBracket(&b);
}

// Document code that never ends is stopped with timeout once its bracket's
// time is spent, also when it catches errors itself; the host's code after
// the bracket runs as before, and the next bracket gets its own time.
TEST_F(Host, DocumentCodeThatNeverEndsIsStopped) {
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 200;
  struct Row {
    const char *program;
  } rows[] = {
      {"{} loop"},
      {"{1 pop} loop"},
      {"/f {f} def {{f} stopped pop} loop"},
      {"{{{} loop} stopped pop} loop"},
      {"{{{} loop} stopped pop $error /newerror false put} loop"},
      {"{ {{} loop} stopped pop errordict /timeout get exec } loop"},
      {"1 1 2147483647 {pop} for"},
      {"{true {1 pop} if} loop"},
      {"{1 2 lt {} {} ifelse} loop"},
      {"/h {1 2 add pop} def {h} loop"},
      {"/k /exch load def 1 2 {k} loop"},
  };
  for (const Row &r : rows) {
    uint32_t before = PS_DocumentTimeOuts;
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    int code = psenv::run(r.program);
    std::string report = psenv::printed();
    PS_EndBracket(&b);
    EXPECT_NE(code, 0) << r.program;
    EXPECT_EQ(PS_DocumentTimeOuts, before + 1) << r.program;
    EXPECT_TRUE(psenv::posted("time limit")) << r.program;
    EXPECT_NE(report.find("/timeout"), std::string::npos) << r.program << report;
    PS_VSP = 0;
    ASSERT_EQ(psenv::run("1 2 add"), 0) << r.program;
    ASSERT_EQ(PS_VSP, 1);
    EXPECT_EQ(PS_VStack[0].value.i, 3);
    PS_VSP = 0;
  }
  // Outside brackets, and with the limit off, nothing is counted.
  PS_DocumentTimeLimit = 0;
  uint32_t before = PS_DocumentTimeOuts;
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  EXPECT_EQ(psenv::run("0 0 1 200000 {add} for pop"), 0);
  PS_EndBracket(&b);
  EXPECT_EQ(PS_DocumentTimeOuts, before);
  PS_DocumentTimeLimit = limit;
}

// Brackets in quick succession, as a page's specials open them, read the
// thread's processor time (a system call) a few times, not once each; a
// bracket still ends at its limit.
TEST_F(Host, BracketsInQuickSuccessionReadTheClockSeldom) {
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 200;
  uint32_t reads = PS_DocumentClockReads;
  for (int i = 0; i < 2000; i++) {
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    ASSERT_EQ(psenv::run("1 2 add pop"), 0);
    PS_EndBracket(&b);
  }
  // Before: one a bracket. A busy machine that takes the processor away
  // for more than a millisecond adds one each time.
  EXPECT_LT(PS_DocumentClockReads - reads, 500u);
  uint32_t before = PS_DocumentTimeOuts;
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginPage(&b), 0);
  EXPECT_NE(psenv::run("{} loop"), 0);
  PS_EndBracket(&b);
  EXPECT_EQ(PS_DocumentTimeOuts, before + 1);
  PS_VSP = 0;
  PS_DocumentTimeLimit = limit;
}

// Files document code opens end with its bracket whatever their VM, so
// page after page never uses the slots up; the host's own files, opened
// before a bracket or by its own work inside one, stay open.
TEST_F(Host, FilesADocumentOpenedEndWithItsBracket) {
  PS_LeaveRestricted();
  const std::string figure = doc + "/figure.txt";
  ASSERT_EQ(psenv::run("true setglobal /hostfile (" + figure + ") (r) file def false setglobal"), 0);
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  auto free_slots = [] {
    int n = 0;
    for (int32_t slot = 0; slot < PS_FILESLOTS; slot++) n += PS_File[slot].save_level < 0;
    return n;
  };
  const int before = free_slots();
  const std::string open_global = "true setglobal (" + figure + ") (r) file false setglobal";
  for (int page = 0; page < 300; page++) {
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    PS_VSP = 0;
    ASSERT_EQ(psenv::run(open_global + " pop " + open_global + " /ASCIIHexDecode filter pop"), 0) << page;
    PSOBJ_Struct kept = PS_FileObj(0);
    {
      PS_HostLookups host;  // the host's own open inside the bracket
      ASSERT_EQ(psenv::run(open_global), 0);
      kept = PS_VStack[PS_VSP - 1];
    }
    PS_EndBracket(&b);
    PS_FILE_Struct *f = PS_fileobj(&kept);
    ASSERT_TRUE(f && f->save_level >= 0) << page;
    PS_closefile(kept.value.i);
  }
  EXPECT_EQ(free_slots(), before);
  // A file object a header kept in the document dictionary reads as closed.
  PS_Bracket_Struct b;
  ASSERT_EQ(PS_BeginHeader(&b), 0);
  ASSERT_EQ(psenv::run("/kept " + open_global + " def"), 0);
  PS_EndBracket(&b);
  while (PS_LeaveRestricted() > 0) {
  }
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("hostfile status"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_NE(PS_VStack[0].value.i, 0) << "the host's file was closed";
  PSOBJ_Struct *kept = PS_dictvalue(PS_DocumentDict(), PS_LookUp_Name("kept", 0));
  ASSERT_NE(kept, nullptr);
  PS_FILE_Struct *f = PS_fileobj(kept);
  EXPECT_TRUE(!f || f->save_level < 0);
}

// A heap dictionary document code makes lies in local VM: what is
// allocated in it counts against VM's limit and goes with the bracket.
// A heap dictionary made outside the bracket cannot be filled from it.
TEST_F(Host, HeapDictionariesOfADocumentGoWithItsBracket) {
  PS_LeaveRestricted();
  ASSERT_EQ(psenv::run("/hostheap 10 dynamicaldict def"), 0);
  PS_EnterRestrictedFor(doc.c_str(), nullptr);
  const uint32_t used = VM_Used(&VM);
  for (int page = 0; page < 3; page++) {
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    PS_VSP = 0;
    ASSERT_EQ(psenv::run("/d 10 dynamicaldict def d setglobal 200 {60000 string pop} repeat "
                         "false setglobal d begin /x 1 def end d /x get 1 ne {stop} if"),
              0)
        << psenv::printed();
    EXPECT_GT(VM_Used(&VM), used + 200u * 60000u) << "counted in VM";
    EXPECT_EQ(psenv::run("{hostheap setglobal} stopped not {stop} if "
                         "$error /errorname get /invalidaccess ne {stop} if"),
              0)
        << "a heap dictionary of the host is refused";
    EXPECT_NE(psenv::run("d freedict"), 0);
    PS_EndBracket(&b);
    EXPECT_LE(VM_Used(&VM), used + 65536u) << "freed with the bracket, page " << page;
  }
}

// Spends the thread's processor time until the running bracket's limit is
// past, so that the first reading of its clock finds it spent.
void spend_bracket_time() {
  const int64_t until = PS_DocumentDeadline;
  timespec t;
  do {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  } while ((int64_t)t.tv_sec * 1000000000 + t.tv_nsec < until);
}

// Loops over input that run no PostScript (white space and comments to
// the scanner, a filter skipping what it decodes to nothing, names a file
// pattern passes over) read the document's clock as the executor does.
TEST_F(Host, InputThatRunsNoCodeMeetsTheTimeLimit) {
  const std::string zeros = doc + "/zeros.ps", comment = doc + "/comment.ps", packed = doc + "/zeros.gz",
                    many = doc + "/many";
  {
    // Sparse: files of nothing but NUL bytes, as psfile= may name one; one
    // is a comment that never ends.
    std::ofstream(zeros).close();
    ASSERT_EQ(truncate(zeros.c_str(), 64 << 20), 0);
    std::ofstream(comment) << "%";
    ASSERT_EQ(truncate(comment.c_str(), 64 << 20), 0);
    gzFile g = gzopen(packed.c_str(), "wb9");
    ASSERT_NE(g, nullptr);
    std::vector<char> block(1 << 20, 0);
    for (int i = 0; i < 64; i++) ASSERT_EQ(gzwrite(g, block.data(), (unsigned)block.size()), (int)block.size());
    gzclose(g);
    mkdir(many.c_str(), 0700);
    for (int i = 0; i < 3000; i++) std::ofstream(many + "/f" + std::to_string(i) + ".txt").close();
  }
  const int32_t limit = PS_DocumentTimeLimit;
  PS_DocumentTimeLimit = 1;
  const std::string rows[] = {
      "(" + zeros + ") run",
      "(" + packed + ") (r) gzfile cvx exec",
      "(" + zeros + ") (r) file /ASCIIHexDecode filter 10 string readstring",
      "(" + comment + ") run",
      "(" + many + "/*.none) {} 64 string filenameforall",
  };
  for (const std::string &program : rows) {
    uint32_t before = PS_DocumentTimeOuts;
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    spend_bracket_time();
    int code = psenv::run(program + " (ran through) print");
    std::string report = psenv::printed();
    PS_EndBracket(&b);
    EXPECT_NE(code, 0) << program;
    EXPECT_EQ(PS_DocumentTimeOuts, before + 1) << program;
    EXPECT_NE(report.find("/timeout"), std::string::npos) << program << "\n"
                                                          << report;
    PS_VSP = 0;
  }
  PS_DocumentTimeLimit = limit;
}

// In a process of one document, what a page stores into globaldict and
// older global VM stays for the next page; what the headers made stays
// the header's (a page's stores there go with it, so pages do not depend
// on the order they are drawn in), and the host's lookups by name still
// find only its own procedures.
TEST_F(Host, AOneDocumentProcessKeepsGlobalStoresOfPages) {
  struct Switch {
    Switch() { PS_OneDocumentProcess = 1; }
    ~Switch() { PS_OneDocumentProcess = 0; }
  } one_document;
  PS_Bracket_Struct header;
  ASSERT_EQ(PS_BeginHeader(&header), 0);
  EXPECT_EQ(psenv::run("/TeXDict 5 dict def"), 0);
  PS_EndBracket(&header);
  const std::vector<std::vector<std::string>> pages = {
      {"TeXDict /x 1 put globaldict /g 1 put /ProcSet /Category findresource pop",
       "{globaldict /findfont {(planted)} put} stopped not {stop} if"},
      {"TeXDict /x known {stop} if globaldict /g get 1 ne {stop} if g 1 ne {stop} if"},
  };
  for (const std::vector<std::string> &page : pages) {
    PS_Bracket_Struct b;
    ASSERT_EQ(PS_BeginPage(&b), 0);
    PS_VSP = 0;
    for (const std::string &t : page) EXPECT_EQ(psenv::run(t), 0) << t << psenv::printed();
    PS_EndBracket(&b);
  }
  while (PS_LeaveRestricted() > 0) {
  }
  EXPECT_EQ(host_lookup("g"), "?");  // a number, found where the document put it
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("globaldict /findfont known"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].value.i, 0) << "no document procedure under a host name";
}

TEST_F(Host, BracketsNeedADocument) {
  PS_EndDocument();
  PS_Bracket_Struct b;
  EXPECT_EQ(PS_BeginPage(&b), undefined);
  PS_EndBracket(&b);  // nothing was opened: nothing happens
  EXPECT_EQ(PS_SaveLevel(), 0);
}

}  // namespace
