// The writer's settings as bytes: saved where the program set them and
// loaded by a fresh process, whose export is the program's (the options,
// the encryption request, the document information and the outline); a
// record cut short or past any bound is refused whole and changes
// nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <tuple>

#include "pdfw_hyper.h"
#include "pdfw_svg.h"
#include "psfilter.h"
#include "writer_env.h"

namespace {

const char kDocument[] =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "newpath 72 72 moveto 200 300 lineto stroke 0.5 setgray 100 100 50 50 rectfill showpage\n"
    "0 0 1 setrgbcolor 300 300 100 100 rectfill showpage\n";

// The program's state: options, information, an outline over two named
// destinations with a UTF-16 title and PDF delimiters in another.
const char kState[] =
    " -info Title 'Quarterly (draft)' -info Author 'A. N. Other'"
    " -mark 0 'Part one' intro -mark 1 \"$(printf '\\376\\377\\004\\020\\004\\021')\" intro"
    " -mark 1 'Close ) (' second -mark 0 'Part two' second -dest intro 0 -dest second 1";

// The text without its /ID line (the first half is drawn at random).
std::string without_id(std::string text) {
  size_t at = text.find("/ID [");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

class WriterSettings : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(write_file(dir + "/doc.ps", kDocument));
    ASSERT_TRUE(write_file(dir + "/lock.ps", "statusdict /Encrypt << /O (owner pw) /U (user pw) /P -60 >> put\n"));
    ASSERT_TRUE(write_file(dir + "/half.ps", "statusdict /Encrypt << /O (owner pw) /P -60 >> put\n"));
  }
  CommandResult host(const std::string &args, const std::string &out) {
    return wenv::export_host(args + " -out " + shell_quote(dir + "/" + out) + " " + shell_quote(dir + "/doc.ps"));
  }
  std::string qpdf(const std::string &args) { return run_command("qpdf " + args).out; }
};

TEST_F(WriterSettings, AFreshProcessWithTheSettingsWritesTheProgramsDocument) {
  REQUIRE_TOOL("qpdf");
  // clang-format off
  const struct {
    const char *name, *device, *program;
    std::vector<std::string> files;
  } cases[] = {
      {"plain", "PDF", "-set PDF_Compression 3", {".pdf"}},
      {"locked", "PDF", "-init lock.ps", {".pdf"}},
      {"pages", "SVG", "-navbar 6 -set PDF_Compression 0", {".svg", "_p1.svg", "_toc.html"}},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name, program = c.program, settings = dir + "/" + name + ".settings";
    if (program.compare(0, 6, "-init ") == 0) program = "-init " + shell_quote(dir + "/" + program.substr(6));
    std::string out = c.files[0] == ".pdf" ? ".pdf" : ".html", device = std::string("-device ") + c.device;
    // Each run in a folder of its own, under one name: the names of a
    // document's files are written in its pages.
    std::string direct = name + "-direct/doc", loaded = name + "-loaded/doc", bare = name + "-bare/doc";
    for (const std::string &f : {direct, loaded, bare})
      ASSERT_EQ(run_command("mkdir -p " + shell_quote(dir + "/" + f.substr(0, f.size() - 4))).status, 0);
    CommandResult r = host(device + " " + program + kState + " -save-settings " + shell_quote(settings), direct + out);
    ASSERT_EQ(r.status, 0) << r.out;
    // The fresh process has nothing but the settings, and the page-bound
    // destinations, which the document's pages would give.
    std::string dests = " -dest intro 0 -dest second 1";
    r = host(device + dests + " -load-settings " + shell_quote(settings), loaded + out);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(host(device + dests, bare + out).status, 0);
    if (name == "locked") {
      // Each identifier is drawn at random: the same encryption, and the
      // same objects once decrypted under one identifier.
      for (const std::string &f : {direct, loaded}) {
        std::string path = shell_quote(dir + "/" + f + ".pdf");
        EXPECT_EQ(run_command("qpdf --is-encrypted " + path).status, 0) << f;
        EXPECT_EQ(qpdf("--show-encryption --password='owner pw' " + path),
                  qpdf("--show-encryption --password='owner pw' " + shell_quote(dir + "/" + direct + ".pdf")));
        EXPECT_EQ(run_command("qpdf --password='user pw' --decrypt --static-id --qdf --object-streams=disable " +
                              path + " " + shell_quote(dir + "/" + f + ".qdf"))
                      .status,
                  0);
      }
      std::string expected = without_id(read_file(dir + "/" + direct + ".qdf"));
      EXPECT_NE(expected.find("/Title (Quarterly \\(draft\\))"), std::string::npos) << expected.substr(0, 3000);
      EXPECT_NE(expected.find("/Outlines"), std::string::npos);
      EXPECT_TRUE(without_id(read_file(dir + "/" + loaded + ".qdf")) == expected);
      EXPECT_NE(run_command("qpdf --is-encrypted " + shell_quote(dir + "/" + bare + ".pdf")).status, 0);
      continue;
    }
    bool differs = false;
    for (const std::string &suffix : c.files) {
      std::string want = read_file(dir + "/" + direct + suffix);
      ASSERT_FALSE(want.empty()) << suffix;
      EXPECT_TRUE(read_file(dir + "/" + loaded + suffix) == want) << suffix;
      differs |= read_file(dir + "/" + bare + suffix) != want;
    }
    EXPECT_TRUE(differs) << "the settings changed nothing";
    if (name == "plain") {
      std::string pdf = read_file(dir + "/" + direct + ".pdf");
      EXPECT_NE(pdf.find("/Title (Quarterly \\(draft\\))"), std::string::npos);
      EXPECT_NE(pdf.find("/Title <FEFF04100411>"), std::string::npos) << pdf.substr(pdf.size() - 2000);
      CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/" + loaded + ".pdf"));
      EXPECT_EQ(check.status, 0) << check.out;
    }
  }

  // A request that refuses the document refuses it in the fresh process.
  std::string settings = dir + "/half.settings";
  CommandResult r = host("-device PDF -init " + shell_quote(dir + "/half.ps") + " -save-settings " +
                             shell_quote(settings),
                         "half-direct.pdf");
  EXPECT_EQ(r.status, 1);
  r = host("-device PDF -load-settings " + shell_quote(settings), "half-loaded.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("PDFWrite INFO: Encryption is disabled."), std::string::npos) << r.out;
  EXPECT_NE(access((dir + "/half-loaded.pdf").c_str(), F_OK), 0);
}

// The record as a reader expects it, built here from its parts.
struct Record {
  std::string bytes = std::string("TWS\x01", 4);
  void u8(int v) { bytes.push_back((char)v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back((char)(v >> (8 * i)));
  }
  void text(const std::string &s) {
    u32((uint32_t)s.size());
    bytes += s;
  }
};

const int kOptions = 18;

// A record of options (deflate level at its place), an encryption kind,
// information entries and outline entries (depth, title, destination).
std::string record(int deflate, int encrypt, const std::vector<std::pair<int, std::string>> &info,
                   const std::vector<std::tuple<int, std::string, std::string>> &outline, int options = kOptions) {
  Record r;
  r.u8(options & 0xFF);
  r.u8(options >> 8);
  for (int i = 0; i < options; i++) r.u32(i == 11 ? (uint32_t)deflate : (uint32_t)(i * 7));
  r.u8(encrypt);
  if (encrypt == 3) {
    r.text("own");
    r.text("use");
    r.u32((uint32_t)-4);
  }
  r.u8((int)info.size());
  for (const auto &e : info) {
    r.u8(e.first);
    r.text(e.second);
  }
  r.u32((uint32_t)outline.size());
  for (const auto &e : outline) {
    r.u8(std::get<0>(e));
    r.text(std::get<1>(e));
    r.text(std::get<2>(e));
  }
  return r.bytes;
}

std::string saved() {
  std::string s;
  PDFWrite_SaveSettings(&s);
  return s;
}

int load(const std::string &bytes) { return PDFWrite_LoadSettings((const uint8_t *)bytes.data(), bytes.size()); }

TEST(WriterSettingsRecord, MalformedRecordsAreRefusedWholeAndChangeNothing) {
  wenv::start();
  using Outline = std::vector<std::tuple<int, std::string, std::string>>;
  Outline chain;  // as deep as the outline goes
  for (int d = 0; d < OUTLINE_LEVELS; d++) chain.emplace_back(d, "t", "d");
  Outline many(4000, std::make_tuple(0, std::string("t"), std::string("d")));
  Outline huge(15, std::make_tuple(0, std::string(65535, 'x'), std::string("d")));
  std::string good = record(6, 3, {{0, "T"}, {3, "K"}}, {{0, "a", "x"}, {1, "b", "y"}, {0, "c", "z"}});
  ASSERT_EQ(load(good), 1);
  EXPECT_EQ(saved(), good);  // the same bytes again: nothing is lost or made up
  EXPECT_EQ(Deflate_Compression_Level, 6);
  EXPECT_EQ(SVG_ButtonColor, 17 * 7);
  ASSERT_NE(Outline_Root, nullptr);
  ASSERT_NE(Outline_Root->child, nullptr);
  EXPECT_EQ(std::string((const char *)Outline_Root->child->title), "b");
  EXPECT_EQ(std::string(Outline_Root->next->dest), "z");
  for (const std::string &accepted : {record(1, 0, {}, chain), record(9, 1, {}, many), record(9, 2, {}, huge)}) {
    EXPECT_EQ(load(accepted), 1);
    EXPECT_EQ(saved(), accepted);
  }
  ASSERT_EQ(load(good), 1);

  std::string trailing = good + "x", magic = good, version = good;
  magic[0] = 'X';
  version[3] = 2;
  Outline deeper = chain;
  deeper.emplace_back(OUTLINE_LEVELS, "t", "d");
  Outline more = many;
  more.emplace_back(0, "t", "d");
  Outline bigger = huge;
  bigger.emplace_back(0, std::string(65535, 'x'), "d");
  std::string claims = record(9, 0, {}, many);
  claims.resize(claims.size() - 11);  // the last item cut away, its count kept
  // clang-format off
  const struct {
    const char *why;
    std::string bytes;
  } refused[] = {
      {"empty", ""},
      {"header", magic},
      {"version", version},
      {"bytes after the end", trailing},
      {"one option short", record(9, 0, {}, {}, kOptions - 1)},
      {"one option more", record(9, 0, {}, {}, kOptions + 1)},
      {"deflate level 0", record(0, 0, {}, {})},
      {"deflate level 10", record(10, 0, {}, {})},
      {"encryption kind", record(9, 4, {}, {})},
      {"five information entries", record(9, 0, {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {0, "e"}}, {})},
      {"information key", record(9, 0, {{4, "a"}}, {})},
      {"information key twice", record(9, 0, {{1, "a"}, {1, "b"}}, {})},
      {"information value", record(9, 0, {{0, std::string(65536, 'v')}}, {})},
      {"first item below the top", record(9, 0, {}, {{1, "t", "d"}})},
      {"item two levels down", record(9, 0, {}, {{0, "t", "d"}, {2, "t", "d"}})},
      {"too deep", record(9, 0, {}, deeper)},
      {"4001 items", record(9, 0, {}, more)},
      {"title", record(9, 0, {}, {{0, std::string(65536, 't'), "d"}})},
      {"destination", record(9, 0, {}, {{0, "t", std::string(65536, 'd')}})},
      {"NUL in a destination", record(9, 0, {}, {{0, "t", std::string("a\0b", 3)}})},
      {"past 1 MiB", record(9, 0, {}, bigger)},
      {"fewer items than counted", claims},
  };
  // clang-format on
  const std::string before = saved();
  for (const auto &c : refused) {
    wenv::messages().clear();
    EXPECT_EQ(load(c.bytes), 0) << c.why;
    EXPECT_TRUE(wenv::posted("PDFWrite ERROR: the writer's settings are malformed: ")) << c.why;
    EXPECT_EQ(saved(), before) << c.why;
  }
  // Every record cut short, at every byte.
  for (size_t n = 0; n < good.size(); n++) EXPECT_EQ(load(good.substr(0, n)), 0) << n;
  EXPECT_EQ(saved(), before);
}

// An outline longer than a reader takes goes on cut short, said once; a
// loaded request stands in for statusdict's, also when it asks for none.
TEST(WriterSettingsRecord, TheOutlineIsCutWhereAReaderStopsAndTheLoadedRequestRules) {
  wenv::start();
  Reset_Outline();
  for (int i = 0; i < 4005; i++) ASSERT_EQ(Add_Outline(0, (const uint8_t *)"t", 1, "d", 0), 1);
  wenv::messages().clear();
  std::string bytes = saved();
  EXPECT_TRUE(wenv::posted("PDFWrite WARNING: the outline handed on is cut after item 4000"));
  ASSERT_EQ(load(bytes), 1);
  int items = 0;
  for (Outline_Struct *p = Outline_Root; p; p = p->next) items++;
  EXPECT_EQ(items, 4000);
  Reset_Outline();

  ASSERT_EQ(wenv::run("statusdict /Encrypt << /O (o) /U (u) /P -4 >> put"), 0);
  std::string none = record(9, 0, {}, {});
  ASSERT_EQ(load(none), 1);
  std::string dir = wenv::scratch("WriterSettingsRequest");
  std::string path = dir + "/open.pdf";
  wenv::messages().clear();
  PDF.first_page = PDF.last_page = 0;
  ASSERT_EQ(PDFWrite_StartDoc(&path[0], 1), 1);
  EXPECT_TRUE(wenv::posted("PDFWrite INFO: No Encryption Dictionary."));
  EXPECT_EQ(PDF.encrypt, 0);
  EXPECT_EQ(PDFWrite_EndDoc(), 1);
  ASSERT_EQ(wenv::run("statusdict /Encrypt undef"), 0);
}

}  // namespace
