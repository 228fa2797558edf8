// The runner's DVI operators: dviopen against dvitype on DVI made by tex
// and latex, pages copied with dvicopypage checked page by page, the
// writer's bytes, broken files and the operator errors.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include <fcntl.h>

#include "file_text.h"
#include "line.h"
#include "module_fixture.h"
#include "rdvi.h"
#include "restrict.h"
#include "run_command.h"
#include "wdvi.h"

namespace {

// An absolute base for the paths the tests build; a failed getcwd falls back to ".", so the result
// can still be joined with a slash.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

// Typesets a document in folder; the DVI's path, or empty.
std::string typeset(const std::string &engine, const std::string &folder, const std::string &name,
                    const std::string &source) {
  // The folder is quoted for the shell but the engine and the name are not, so those two must be
  // plain words.
  run_command("mkdir -p " + shell_quote(folder));
  write_file(folder + "/" + name + ".tex", source);
  CommandResult r = run_command("cd " + shell_quote(folder) + " && " + engine +
                                " -interaction=batchmode " + name + ".tex");
  std::string dvi = folder + "/" + name + ".dvi";
  // Success is judged by whether the DVI can be read, not by the engine's exit status; callers
  // test for the empty string.
  return access(dvi.c_str(), R_OK) == 0 ? dvi : "";
}

// Three pages with count0 1, 5 and -3, so a page's number differs from its position and one is
// negative. It holds three specials, one "ps:" and a color push and pop, which the dviwritespecial
// test counts.
const char kPlain[] =
    "\\font\\big=cmr10 at 12pt Hello \\special{ps: 1 2 3} \\vrule width 1pt height 2pt "
    "\\big World\\eject \\count0=5 Second {\\bf page}\\special{color push rgb 1 0 0}x"
    "\\special{color pop}\\eject\\count0=-3 \\count1=7 third\\bye\n";
// Three pages numbered 1, 2 and 10, with math, several fonts and a rule, so copying meets more
// kinds of DVI commands than kPlain gives.
const char kLatex[] =
    "\\documentclass{article}\\begin{document}\\section{One}Text $x^2+\\int_0^1 f$ and "
    "\\textit{italic}.\\newpage\\section{Two}\\rule{2cm}{1pt} more \\textbf{bold}."
    "\\newpage\\setcounter{page}{10}Last.\\end{document}\n";

// What two files are compared by. The offset is where the page's bop stands and differs between a
// file and its copy, so it is compared only with the offsets dviopen reports for the same file.
struct Page {
  int32_t count0;
  int64_t offset;
  std::string body;  // dvitype's lines, fonts by name and size, no offsets
};

// dvitype's account of a file, page by page.
std::vector<Page> dvitype_pages(const std::string &path, int *status) {
  // Reads the listing line by line: font lines fill a map from number to name and size, a
  // "beginning of page" line starts a new Page, and other lines are added to the last page. Lines
  // ahead of the first page give fonts and nothing else.
  CommandResult r = run_command("dvitype " + shell_quote(path));
  *status = r.status;
  std::vector<Page> pages;
  std::map<std::string, std::string> fonts;
  std::regex font_line(R"(^Font (-?\d+): (\S+).*loaded at size (\d+) DVI units)");
  std::regex page_line(R"(^(\d+): beginning of page (-?\d+))");
  std::regex select(R"(^\d+: fnt(?:num|1 |2 |3 |4 )(-?\d+) current font is .*)");
  std::regex offset(R"(^\d+: )");
  std::istringstream in(r.out);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, font_line)) {
      fonts[m[1]] = std::string(m[2]) + "@" + std::string(m[3]);
    } else if (std::regex_search(line, m, page_line)) {
      // The listing gives the byte offset first and count0 second, hence the swapped groups.
      pages.push_back({std::stoi(m[2]), std::stoll(m[1]), ""});
    } else if (!pages.empty() && line.find("fntdef") == std::string::npos &&
               line.find("eop") == std::string::npos &&
               line.find("Postamble") == std::string::npos &&
               line.find("beginning of the postamble") == std::string::npos) {
      // The writer numbers fonts in the order it meets them, so the same font may have another
      // number in a copy. Replacing the number with name and size lets the bodies compare equal;
      // definitions are left out above for the same reason.
      if (std::regex_search(line, m, select)) line = "font " + fonts[m[1]];
      // Drops the leading byte offset, which shifts as soon as anything earlier in the file has
      // another length.
      pages.back().body += std::regex_replace(line, offset, "") + "\n";
      if (line.find("maxv=") != std::string::npos) break;
    }
  }
  return pages;
}

// The postamble's offset, from the file's tail.
size_t postamble(const std::string &dvi) {
  // The last nine bytes are the four-byte pointer, the version byte and four fillers. This holds
  // for the writer's files, which end in exactly four fillers; DVI allows more, and then the
  // pointer would lie further from the end.
  const uint8_t *p = (const uint8_t *)dvi.data() + dvi.size() - 9;
  return (size_t)p[0] << 24 | (size_t)p[1] << 16 | (size_t)p[2] << 8 | p[3];
}

// A missing key and a value that is not a string both give "", so a comparison with expected text
// fails instead of reading a wrong type.
std::string text(PS_Dict_Struct *d, const char *key) {
  PSOBJ_Struct *s = PS_dictvalue(d, PS_LookUp_Name(key, 0));
  return s && PS_TYPE(*s) == PST_STRING ? std::string((const char *)s->value.s, s->length) : "";
}

// Copies the numbers out, so the result stays as it was even when the dictionary is filled again
// later. Elements are taken as integers without a check of their type.
std::vector<int32_t> int_array(PS_Dict_Struct *d, const char *key) {
  std::vector<int32_t> v;
  PSOBJ_Struct *a = PS_dictvalue(d, PS_LookUp_Name(key, 0));
  if (!a || PS_TYPE(*a) != PST_ARRAY) return v;
  for (int i = 0; i < a->length; i++) v.push_back(a->value.a[i].value.i);
  return v;
}

// Writes a string as a PostScript literal: parentheses and backslashes get a backslash before
// them, so a(b becomes (a\(b) and a path cannot end the literal early.
std::string ps_string(const std::string &s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// Loads the reading and writing modules together, since dvicopypage reads from one file and writes
// through the other's output. Names defined by one psenv::run are still there in the next, so a
// test that redefines an operator has to undefine it again.
struct Dvi : ModuleTest {
  static void SetUpTestSuite() {
    static XPS_Module_Struct table[] = {{}, XPS_Line, XPS_RDVI, XPS_WDVI, {}};
    start(table);
  }
  // dviopen on an empty stack; when it answers true, the dictionary is
  // left alone on the stack.
  static bool opened(const std::string &path) {
    // Starting from an empty stack fixes the places: the dictionary is PS_VStack[0] and the
    // boolean PS_VStack[1]. Lowering PS_VSP to 1 drops the boolean; on failure the stack is left
    // as dviopen made it.
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(ps_string(path) + " dviopen"), 0);
    bool ok = PS_VSP == 2 && PS_TYPE(PS_VStack[1]) == PST_BOOLEAN && PS_VStack[1].value.i;
    if (ok) PS_VSP = 1;
    return ok;
  }
  // Copies every page of src into out (page index special or not).
  static int copy(const std::string &src, const std::string &out, bool index) {
    // The largest height and width come from dvitype and are passed on to dviwritepost, which
    // takes the width first. Without a match both stay 0.
    CommandResult r = run_command("dvitype " + shell_quote(src));
    std::smatch m;
    std::string u = "0", l = "0";
    if (std::regex_search(r.out, m, std::regex(R"(maxv=(\d+), maxh=(\d+))"))) {
      l = m[1];
      u = m[2];
    }
    // The operands of dviwriteinit are comment, magnification, denominator, numerator and file;
    // the two large numbers are TeX's own units. The loop starts a page with the source's count0
    // and copies that page's commands into it. No operator ends a page: the next dviwritepage or
    // the final dviwritepost does.
    return psenv::run("/src " + ps_string(src) + " dviopen pop def /out " + ps_string(out) +
                      " (w) file def (copy) src /Mag get 473628672 25400000 out dviwriteinit "
                      "0 1 src /Pages get length 1 sub { /i exch def src /Pages get i get "
                      "dviwritepage i src dvicopypage } for " +
                      u + " " + l + " " +
                      (index ? "true" : "false") + " dviwritepost out closefile");
  }
};

// Files made by tex and latex, opened by absolute path from a deep folder.
TEST_F(Dvi, OpenGivesThePagesAndOffsetsDvitypeReports) {
  if (!have_tool("tex") || !have_tool("latex") || !have_tool("dvitype"))
    GTEST_SKIP() << "tex, latex or dvitype (texlive-binaries) is not installed";
  // Makes the path at least 150 characters long, so that a shortened FileName would show. With a
  // cwd of 20 characters the two folders bring it to 142, and a slash and eight more letters to
  // 151.
  std::string deep = cwd() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  if (deep.size() < 150) deep += "/" + std::string(150 - deep.size(), 'f');
  for (const auto &[engine, source] : {std::pair<std::string, std::string>{"tex", kPlain},
                                       {"latex", kLatex}}) {
    std::string dvi = typeset(engine, deep, "doc-" + engine, source);
    ASSERT_FALSE(dvi.empty()) << engine;
    int status;
    std::vector<Page> pages = dvitype_pages(dvi, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(pages.size(), 3u) << engine;
    ASSERT_TRUE(opened(dvi)) << engine;
    PS_Dict_Struct *d = PS_VStack[0].value.d;
    std::vector<int32_t> numbers = int_array(d, "Pages"), offsets = int_array(d, "PageIndex");
    ASSERT_EQ(numbers.size(), pages.size());
    ASSERT_EQ(offsets.size(), pages.size());
    for (size_t i = 0; i < pages.size(); i++) {
      EXPECT_EQ(numbers[i], pages[i].count0) << engine << " page " << i;
      EXPECT_EQ(offsets[i], pages[i].offset) << engine << " page " << i;
    }
    // TeX's files carry no page index special, so the reader has to find the pages by following
    // them through the file.
    EXPECT_TRUE(psenv::posted("Collect Page Index by walking pages"));
    EXPECT_EQ(text(d, "FileName"), dvi);
    EXPECT_EQ(text(d, "Comment").substr(0, 11), " TeX output");
    EXPECT_EQ(PS_dictvalue(d, PS_LookUp_Name("Mag", 0))->value.i, 1000);
  }
}

// Copies each document twice, without and with the page index special. The first copy is held
// against the source through dvitype, the second against the first byte by byte up to the
// postamble's fixed part.
TEST_F(Dvi, CopiedPagesEqualTheSourceInDvitype) {
  if (!have_tool("tex") || !have_tool("latex") || !have_tool("dvitype"))
    GTEST_SKIP() << "tex, latex or dvitype (texlive-binaries) is not installed";
  for (const auto &[engine, source] : {std::pair<std::string, std::string>{"tex", kPlain},
                                       {"latex", kLatex}}) {
    std::string dvi = typeset(engine, cwd() + "/copy", "src-" + engine, source);
    ASSERT_FALSE(dvi.empty());
    int status;
    std::vector<Page> want = dvitype_pages(dvi, &status);
    std::string walked = cwd() + "/copy/" + engine + "-walked.dvi";
    ASSERT_EQ(copy(dvi, walked, false), 0) << engine;
    std::vector<Page> got = dvitype_pages(walked, &status);
    ASSERT_EQ(status, 0) << engine;
    ASSERT_EQ(got.size(), want.size());
    // Offsets are not compared here: the copy has its own preamble comment and places its font
    // definitions itself.
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(got[i].count0, want[i].count0);
      EXPECT_EQ(got[i].body, want[i].body) << engine << " page " << i;
    }
    ASSERT_TRUE(opened(walked));
    EXPECT_TRUE(psenv::posted("Collect Page Index by walking pages"));
    // The page index special (ours: dvitype knows no special in the
    // postamble) changes nothing before the postamble, and is read back.
    std::string indexed = cwd() + "/copy/" + engine + "-indexed.dvi";
    ASSERT_EQ(copy(dvi, indexed, true), 0) << engine;
    std::string a = read_file(walked), b = read_file(indexed);
    // The fixed part of a postamble is 29 bytes: the opcode, six four-byte numbers, and two-byte
    // stack depth and page count. The special comes after it, so both files must agree up to q +
    // 29.
    size_t q = postamble(a);
    EXPECT_EQ(a.substr(0, q + 29), b.substr(0, q + 29));
    ASSERT_TRUE(opened(indexed));
    EXPECT_TRUE(psenv::posted("Loading Page Index from Global Special"));
    std::vector<int32_t> offsets = int_array(PS_VStack[0].value.d, "PageIndex");
    std::vector<int32_t> numbers = int_array(PS_VStack[0].value.d, "Pages");
    // The offsets are checked against dvitype's account of the walked copy, which serves for the
    // indexed one because the two are equal up to the postamble.
    ASSERT_EQ(offsets.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(offsets[i], got[i].offset);
      EXPECT_EQ(numbers[i], got[i].count0);
    }
  }
}

// A PostScript redefinition of dviwritespecial sees every copied special.
TEST_F(Dvi, CopiedSpecialsGoThroughDviwritespecial) {
  if (!have_tool("tex") || !have_tool("dvitype")) GTEST_SKIP() << "tex or dvitype is not installed";
  std::string dvi = typeset("tex", cwd() + "/filter", "specials", kPlain);
  ASSERT_FALSE(dvi.empty());
  std::string out = cwd() + "/filter/out.dvi";
  // The replacement counts its calls, drops specials that begin with "color" and hands the rest to
  // the operator in systemdict; calling it by name would run the replacement again. getinterval
  // needs five bytes, which the three specials of kPlain have.
  ASSERT_EQ(psenv::run("/seen 0 def /dviwritespecial { /seen seen 1 add def "
                       "dup 0 5 getinterval (color) eq { pop } { systemdict /dviwritespecial get "
                       "exec } ifelse } def"),
            0);
  ASSERT_EQ(copy(dvi, out, false), 0);
  // Removing the definition from userdict uncovers the built-in operator for the tests that
  // follow.
  ASSERT_EQ(psenv::run("seen == userdict /dviwritespecial undef"), 0);
  EXPECT_EQ(psenv::printed(), "3");
  CommandResult r = run_command("dvitype " + shell_quote(out));
  EXPECT_NE(r.out.find("xxx 'ps: 1 2 3'"), std::string::npos);
  EXPECT_EQ(r.out.find("color"), std::string::npos);
}

// ---- The writer's bytes ------------------------------------------------------

std::string be(int64_t v, int n) {
  // The low n bytes of v, highest first, as DVI stores numbers: be(300, 2) is 01 2C, and be(-1, 4)
  // is four FF bytes.
  std::string s;
  for (int i = n - 1; i >= 0; i--) s += (char)(((uint64_t)v >> (8 * i)) & 0xFF);
  return s;
}

// Runs a job between a fixed preamble and closefile and returns the file's bytes. An empty body
// gives the preamble alone, whose length the tests cut off. Each call replaces written.dvi, so a
// file needed later must be renamed or written elsewhere.
std::string write_job(const std::string &body) {
  std::string path = cwd() + "/written.dvi";
  // Without the old file, a job that fails before opening its output cannot hand back the previous
  // job's bytes.
  unlink(path.c_str());
  int code = psenv::run("/out " + ps_string(path) + " (w) file def (c) 1000 2 1 out dviwriteinit " +
                        body + " out closefile");
  EXPECT_EQ(code, 0) << body;
  return read_file(path);
}

TEST_F(Dvi, OnePageFileHasEveryPartInPlace) {
  std::string got = write_job("[1 2 3] dviwritepage 65 string dup 0 (A) putinterval pop "
                              "dviwritepush dviwritepop 10 20 true dviwritepost");
  // The preamble is 16 bytes, so the bop stands at 16. "\x01" and "c" are separate literals
  // because "\x01c" would be read as one hexadecimal escape.
  std::string want = std::string("\xF7\x02") + be(1, 4) + be(2, 4) + be(1000, 4) + "\x01" + "c";
  int64_t bop = (int64_t)want.size();
  // The array fills the first three counts and the other seven are zero, 28 bytes; the back
  // pointer is -1 as there is no earlier page. The bop takes 45 bytes, and with push, pop and eop
  // the postamble starts at 64.
  want += "\x8B" + be(1, 4) + be(2, 4) + be(3, 4) + std::string(28, '\0') + be(-1, 4);
  want += "\x8D\x8E\x8C";
  int64_t post = (int64_t)want.size();
  // The operands 10 20 come out as 20 then 10, because the postamble holds the height before the
  // width. The last two fields are a stack depth of 1, from the single push, and one page.
  want += "\xF8" + be(bop, 4) + be(1, 4) + be(2, 4) + be(1000, 4) + be(20, 4) + be(10, 4) +
          be(1, 2) + be(1, 2);
  // The length 26 is the ten letters of "PageIndex=" and four numbers of four bytes: 1, 16, 0 and
  // 64.
  want += "\xEF" + be(26, 1) + "PageIndex=" + be(1, 4) + be(bop, 4) + be(0, 4) + be(post, 4);
  want += "\xF9" + be(post, 4) + "\x02" + std::string(4, '\xDF');
  EXPECT_EQ(got, want);
}

// The bytes of one font definition: numbers to 255 take the one-byte form, so 255 is F3 FF and 256
// is F4 01 00. Then come checksum 1, the scaled and design sizes, an empty area and the name.
std::string fnt_def(int k, int32_t scaled, const std::string &name) {
  std::string s = k <= 255 ? "\xF3" + be(k, 1) : "\xF4" + be(k, 2);
  return s + be(1, 4) + be(scaled, 4) + be(655360, 4) + std::string(1, '\0') +
         be((int64_t)name.size(), 1) + name;
}

// Operands in the order scaled size, design size, checksum, name. The operator also selects the
// font, and writes a definition only when the name and scaled size are new.
std::string define(const std::string &name, int32_t scaled) {
  return std::to_string(scaled) + " 655360 1 (" + name + ") dviwritefont ";
}

TEST_F(Dvi, FontsAreDefinedOnceAndSelectedByNumber) {
  // The bytes ahead of a job's own output; cutting them off leaves what the job wrote.
  const std::string head = write_job("");
  // clang-format off
  struct Case {
    const char *what;
    std::string job, want;
  } cases[] = {
      {"same font twice", define("cmr10", 655360) + define("cmr10", 655360),
       fnt_def(0, 655360, "cmr10") + "\xAB\xAB"},
      {"two sizes", define("cmr10", 655360) + define("cmr10", 786432),
       fnt_def(0, 655360, "cmr10") + "\xAB" + fnt_def(1, 786432, "cmr10") + "\xAC"},
      {"names compare exactly", define("cmr10", 655360) + define("CMR10", 655360),
       fnt_def(0, 655360, "cmr10") + "\xAB" + fnt_def(1, 655360, "CMR10") + "\xAC"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(write_job(c.job).substr(head.size()), c.want) << c.what;

  // Font 64 takes fnt1; font 256 is defined with fnt_def2 and taken with fnt2.
  std::string job;
  // Defines 257 fonts, numbered 0 to 256, then selects two known ones. Numbers up to 63 have
  // opcodes of their own starting at AB, so 64 is the first to need a number byte: EB 40.
  for (int k = 0; k <= 256; k++) job += define("f" + std::to_string(k), 655360);
  std::string got = write_job(job + define("f64", 655360) + define("f256", 655360));
  std::string tail = fnt_def(256, 655360, "f256") + "\xEC" + be(256, 2) + "\xEB\x40\xEC" + be(256, 2);
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  // The postamble defines the fonts most recently selected first.
  got = write_job(define("a", 655360) + define("b", 655360) + define("a", 655360) +
                  "0 dviwritepage 0 0 false dviwritepost");
  // Font a was selected last, so it leads here; the numbers given at first use stay.
  std::string defs = fnt_def(0, 655360, "a") + fnt_def(1, 655360, "b");
  size_t post = postamble(got);
  EXPECT_EQ(got.substr(post + 29, defs.size()), defs);
}

TEST_F(Dvi, SpecialsTakeTheShortestLengthField) {
  const std::string head = write_job("");
  // clang-format off
  struct Case {
    int length;
    std::string lead;
  } cases[] = {{0, "\xEF" + be(0, 1)},
               {255, "\xEF" + be(255, 1)},
               {300, "\xF0" + be(300, 2)},
               {63999, "\xF0" + be(63999, 2)},
               {64000, "\xF1" + be(64000, 3)}};
  // clang-format on
  for (const Case &c : cases) {
    // A new string is filled with zero bytes, so the special's content is as many zeros. The
    // two-byte length ends at 63999: 64000 is expected in three bytes although two could hold it.
    std::string got = write_job(std::to_string(c.length) + " string dviwritespecial");
    EXPECT_EQ(got.substr(head.size()), c.lead + std::string(c.length, '\0')) << c.length;
  }
}

TEST_F(Dvi, PopWithoutPushIsReportedAndWritten) {
  const std::string head = write_job("");
  // The unmatched pop is still written as 8E; the error is a message and does not stop the job.
  EXPECT_EQ(write_job("dviwritepop").substr(head.size()), "\x8E");
  EXPECT_TRUE(psenv::posted("ERROR: DVI pop's more the pushes"));
}

// A special longer than a string holds is copied as it stands.
TEST_F(Dvi, SpecialsBeyondAStringAreCopiedRaw) {
  // Starts from 64000 bytes because that already has a three-byte length field: the special can
  // grow to 70000 without the field changing size. Its opcode and length are the four bytes
  // skipped below.
  std::string dvi = write_job("0 dviwritepage 64000 string dviwritespecial 0 0 false dviwritepost");
  size_t at = dvi.find("\xF1" + be(64000, 3));
  ASSERT_NE(at, std::string::npos);
  // Grow it to 70,000 bytes; the postamble moves with it.
  size_t q = postamble(dvi);
  dvi = dvi.substr(0, at) + "\xF1" + be(70000, 3) + std::string(70000, 'x') + dvi.substr(at + 4 + 64000);
  // The special grew by 6000 bytes, so the pointer to the postamble moves by as much. The
  // postamble's pointer to the page stays right, as that bop lies before the special.
  dvi.replace(dvi.size() - 9, 4, be((int64_t)q + 6000, 4));
  std::string source = cwd() + "/long-special.dvi";
  ASSERT_TRUE(write_file(source, dvi));
  // This replacement writes nothing to the DVI, so finding the long special in the copy shows that
  // it did not pass through here.
  ASSERT_EQ(psenv::run("/dviwritespecial { pop (seen) print } def"), 0);
  std::string copied = write_job("0 dviwritepage 0 " + ps_string(source) +
                                 " dviopen pop dvicopypage 0 0 false dviwritepost");
  ASSERT_EQ(psenv::run("userdict /dviwritespecial undef"), 0);
  EXPECT_NE(copied.find("\xF1" + be(70000, 3) + std::string(70000, 'x')), std::string::npos);
}

// ---- Reading broken and changed files -----------------------------------------

// A one-page file made by the writer, with a font and its page index.
std::string sample(bool index) {
  // The pages have count0 0, 1 and 2. The font is defined and selected ahead of the first page,
  // and the special stands on the second.
  return write_job(define("cmr10", 655360) + "0 dviwritepage 1 dviwritepage (AB) dviwritespecial "
                                             "2 dviwritepage 100 200 " +
                   (index ? "true" : "false") + " dviwritepost");
}

TEST_F(Dvi, BrokenFilesOpenAsFalse) {
  std::string good = sample(false);
  // Places for the cases below: the preamble fills bytes 0 to 15, with its comment length at 14,
  // and the font definition follows from 16. In the postamble the last page's pointer is at post +
  // 1 and the numerator at post + 5. So pointer 3 falls inside the preamble, while 20 is past it
  // but in the font definition, which gives another message.
  size_t post = postamble(good);
  // clang-format off
  struct Case {
    const char *what;
    std::string bytes;
    // The message the reader must post, so that a file refused for a different reason fails the
    // case.
    const char *said;
  } cases[] = {
      {"no preamble", "\x01" + good.substr(1), "ERROR: DVI file doesn't start with preambole."},
      {"version 3", good.substr(0, 1) + "\x03" + good.substr(2), "ERROR: Bad version of DVI-file for me."},
      {"three fillers", good.substr(0, good.size() - 1), "ERROR: DVI file corrupted"},
      {"postamble num", good.substr(0, post + 5) + be(7, 4) + good.substr(post + 9),
       "ERROR:Postamble doesn't match preamble"},
      {"postamble pointer", good.substr(0, good.size() - 9) + be(3, 4) + good.substr(good.size() - 5),
       "ERROR:Postamble doesn't begin with POST"},
      {"cut in the comment", good.substr(0, 14) + "\x09" + "c", "ERROR: DVI file corrupted"},
      {"empty", "", "ERROR: DVI file doesn't start with preambole."},
      {"last page after the postamble",
       good.substr(0, post + 1) + be((int64_t)post + 1, 4) + good.substr(post + 5),
       "ERROR: DVI file without pages"},
      {"last page inside the preamble", good.substr(0, post + 1) + be(3, 4) + good.substr(post + 5),
       "ERROR: Page pointer out of the DVI file"},
      {"last page not at a bop", good.substr(0, post + 1) + be(20, 4) + good.substr(post + 5),
       "ERROR:Bad page counters(j=0) in DVI-file"},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string path = cwd() + "/broken.dvi";
    ASSERT_TRUE(write_file(path, c.bytes));
    // A new name each time: the cache keys by name.
    std::string name = cwd() + "/broken-" + std::to_string(&c - cases) + ".dvi";
    rename(path.c_str(), name.c_str());
    EXPECT_FALSE(opened(name)) << c.what;
    EXPECT_TRUE(psenv::posted(c.said)) << c.what;
  }
  // A font name of 64 characters.
  std::string longname(64, 'n');
  // The writer accepts a name of this length; it is the reader that refuses it.
  std::string job = define(longname, 655360) + "0 dviwritepage 0 0 false dviwritepost";
  write_job(job);
  std::string name = cwd() + "/longfont.dvi";
  rename((cwd() + "/written.dvi").c_str(), name.c_str());
  EXPECT_FALSE(opened(name));
  EXPECT_TRUE(psenv::posted("ERROR:Too long font name"));
}

// Follows one cached dictionary through a first open, an open without a change and an open after a
// change. The name is given without ".dvi", and the file with it is found.
TEST_F(Dvi, NamesFindTheDviFileAndTheCacheFollowsChanges) {
  std::string bytes = sample(true);
  std::string base = cwd() + "/paper";
  ASSERT_TRUE(write_file(base + ".dvi", bytes));
  ASSERT_TRUE(opened(base));
  EXPECT_TRUE(psenv::posted("Loading Page Index from Global Special"));
  PS_Dict_Struct *first = PS_VStack[0].value.d;
  EXPECT_EQ(int_array(first, "Pages"), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_TRUE(opened(base));
  EXPECT_EQ(PS_VStack[0].value.d, first);
  EXPECT_FALSE(psenv::posted("Loading Page Index from Global Special"));  // not read again
  // Held arrays stay valid after the file changed.
  ASSERT_EQ(psenv::run("/held exch /Pages get def"), 0);
  // Leaves the access time alone and sets a modification time far ahead, so the change shows even
  // when both writes fall within one tick of the file system's clock.
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_TRUE(write_file(base + ".dvi", write_job(define("cmr10", 655360) +
                                                  "[7] dviwritepage 0 0 false dviwritepost")));
  utimensat(AT_FDCWD, (base + ".dvi").c_str(), later, 0);
  ASSERT_TRUE(opened(base));
  // The same dictionary is filled anew, so PostScript code that kept it sees the new pages.
  EXPECT_EQ(PS_VStack[0].value.d, first);
  EXPECT_EQ(int_array(first, "Pages"), (std::vector<int32_t>{7}));
  PS_VSP = 0;
  // The array taken before the change still has three entries with 2 as the last, so the refill
  // put a new array in place and did not write over the old one.
  ASSERT_EQ(psenv::run("held length held 2 get"), 0);
  ASSERT_EQ(PS_VSP, 2);
  EXPECT_EQ(PS_VStack[0].value.i, 3);
  EXPECT_EQ(PS_VStack[1].value.i, 2);
  // Other names are other files: paper and Paper are two.
  EXPECT_FALSE(opened(cwd() + "/Paper"));
  // The dictionary is read-only.
  EXPECT_EQ(psenv::run(ps_string(base) + " dviopen pop /Mag 1 put"), invalidaccess);
  // The refused put leaves its operands behind.
  PS_VSP = 0;
}

TEST_F(Dvi, FontsDictionaryHoldsNameSizesAndChecksum) {
  ASSERT_TRUE(write_file(cwd() + "/fonts.dvi", sample(false)));
  ASSERT_TRUE(opened(cwd() + "/fonts.dvi"));
  // The entry under font number 0 unpacks to the font's dictionary and then its scaled size. The
  // exchanges leave, from the bottom, scaled size, name, checksum and design size.
  ASSERT_EQ(psenv::run("/Fonts get 0 get aload pop exch dup /Name get exch dup /CheckSum get exch "
                       "/DesignSize get"),
            0);
  ASSERT_EQ(PS_VSP, 4);
  EXPECT_EQ(PS_VStack[0].value.i, 655360);  // the scaled size
  EXPECT_STREQ(PS_Name(PS_VStack[1].value.i), "cmr10");
  EXPECT_EQ(PS_VStack[2].value.i, 1);
  EXPECT_EQ(PS_VStack[3].value.i, 655360);
}

// ---- Operator errors --------------------------------------------------------------

TEST_F(Dvi, OperatorErrorsKeepTheOperands) {
  // The jobs name errs.dvi relative to the working folder, so it has to be there before the table
  // runs.
  ASSERT_TRUE(write_file(cwd() + "/errs.dvi", sample(false)));
  // clang-format off
  struct Case {
    const char *job;
    // A pointer, so the error's number is read when the case is checked and not when the table is
    // built.
    int32_t *error;
    int depth;  // operands left
  } cases[] = {
      {"dviopen", &stackunderflow, 0},
      {"1 dviopen", &typecheck, 1},
      {"(c) 1 2 3 dviwriteinit", &stackunderflow, 4},
      {"(c) 1 2 3 4 dviwriteinit", &typecheck, 5},
      {"(c) 1 2 3 (errs.dvi) (r) file dviwriteinit", &invalidaccess, 5},
      {"256 string 1 2 3 (x.dvi) (w) file dviwriteinit", &rangecheck, 5},
      {"(x) dviwritepage", &typecheck, 1},
      {"dviwritepage", &stackunderflow, 0},
      {"1 2 dviwritepost", &stackunderflow, 2},
      {"1 2 3 dviwritepost", &typecheck, 3},
      {"1 dviwritespecial", &typecheck, 1},
      {"1 1 1 dviwritefont", &stackunderflow, 3},
      {"1 1 1 1 dviwritefont", &typecheck, 4},
      {"1 1 1 256 string dviwritefont", &rangecheck, 4},
      {"1 dvicopypage", &stackunderflow, 1},
      {"0 1 dict dvicopypage", &typecheck, 2},
      {"(x) (errs.dvi) dviopen pop dvicopypage", &typecheck, 2},
  };
  // clang-format on
  for (const Case &c : cases) {
    // The depth is counted from an empty stack: a failing operator must leave what it was given,
    // for an error handler to find.
    PS_VSP = 0;
    EXPECT_EQ(psenv::run(c.job), *c.error) << c.job << " " << psenv::printed();
    EXPECT_EQ(PS_VSP, c.depth) << c.job;
  }
  // Pages out of range write nothing and raise nothing.
  PS_VSP = 0;
  const std::string head = write_job("");
  // errs.dvi has pages 0 to 2, so -1 and 3 are the nearest indexes on either side. The file's size
  // staying that of the preamble shows that nothing was written.
  EXPECT_EQ(write_job("(errs.dvi) dviopen pop -1 1 index dvicopypage 3 exch dvicopypage").size(),
            head.size());
  // A file holds at most 31999 pages.
  PS_VSP = 0;
  // The loop uses its counter as the page number and starts 31999 pages; the next one is refused,
  // and its operand 7 stays as the single entry checked below.
  EXPECT_EQ(psenv::run("/out (pages.dvi) (w) file def (c) 1000 2 1 out dviwriteinit "
                       "1 1 31999 { dviwritepage } for 7 dviwritepage"),
            rangecheck);
  EXPECT_EQ(PS_VSP, 1);
  PS_VSP = 0;
  // The refusal leaves the output usable: it can still be finished and closed, which also leaves
  // the next call without an output.
  EXPECT_EQ(psenv::run("1 1 false dviwritepost out closefile"), 0);
  // Without an output, dviwritepost leaves its operands.
  PS_VSP = 0;
  EXPECT_EQ(psenv::run("1 2 true dviwritepost"), 0);
  // The call raises nothing and its three operands are gone from the stack.
  EXPECT_EQ(PS_VSP, 0);
}

TEST_F(Dvi, DocumentCodeReadsOnlyWhereItMay) {
  // A folder outside the installation (the tests run inside it).
  char dir[] = "/tmp/inkrun-dvi-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/private.dvi";
  ASSERT_TRUE(write_file(path, sample(false)));
  // Between entering and leaving the restricted state the checks are EXPECT: an ASSERT would
  // return from the test with the state still on.
  PS_EnterRestrictedFor("/usr/share/doc", nullptr);
  PS_VSP = 0;
  EXPECT_EQ(psenv::run(ps_string(path) + " dviopen"), invalidaccess);
  EXPECT_EQ(PS_VSP, 1);
  PS_LeaveRestricted();
  PS_VSP = 0;
  ASSERT_TRUE(opened(path));
  ASSERT_EQ(psenv::run("/held exch def"), 0);
  PS_EnterRestrictedFor("/usr/share/doc", nullptr);
  // The dictionary was opened while reading was allowed, but holding it gives no right to the
  // file: copying a page is checked again.
  EXPECT_EQ(psenv::run("0 held dvicopypage"), invalidaccess);
  PS_LeaveRestricted();
  PS_VSP = 0;
  unlink(path.c_str());
  rmdir(dir);
}

// Needs no running interpreter, so it is a plain TEST. A table with a fault gives a result other
// than 0, and the text in fault goes into the failure message.
TEST(DviReach, EveryOperatorHasOneRowInTheReachTables) {
  char fault[200];
  for (const XPS_Module_Struct *m : {&XPS_RDVI, &XPS_WDVI, &XPS_Line})
    EXPECT_EQ(PS_CheckReachTable(m, 0, fault, sizeof fault), 0) << fault;
}

}  // namespace
