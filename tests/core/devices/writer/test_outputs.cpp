// The document's files through outputs a host hands in: a whole PDF, SVG
// (compressed pages, pictures, one of them dropped as equal to another,
// and the index) and PostScript export into memory files, by a process
// that may write no file by name, gives the bytes of the writer's own
// files; and pages that cannot be kept fail the document.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "content_env.h"
#include "pdfw_internal.h"

namespace {

const char kDocument[] =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "/Times-Roman findfont 24 scalefont setfont 72 700 moveto (Walls hold) show\n"
    "/picture { gsave translate 100 100 scale 4 4 8 [4 0 0 -4 0 4] {<00FF8040 7F3F1F0F 10203040 C0B0A090>} "
    "image grestore } def\n"
    "72 400 picture 300 400 picture\n"
    "newpath 72 72 moveto 400 300 lineto stroke showpage\n"
    "gsave 72 400 translate 50 50 scale 2 2 8 [2 0 0 -2 0 2] {<00FF7F80>} image grestore showpage\n";

// What the host's memory outputs saw, and the files kept.
struct Dump {
  std::vector<std::string> requests;
  std::map<std::string, std::string> files;
};

Dump parse(const std::string &bytes) {
  Dump d;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 5, "file ") != 0) {
      d.requests.push_back(line);
      continue;
    }
    size_t space = line.rfind(' ');
    size_t size = (size_t)atol(line.c_str() + space + 1);
    d.files[line.substr(5, space - 5)] = bytes.substr(at, size);
    at += size;
  }
  return d;
}

std::map<std::string, std::string> files_in(const std::string &folder) {
  std::map<std::string, std::string> files;
  std::string listing = run_command("ls -A " + shell_quote(folder)).out;
  for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string name = listing.substr(at, end - at);
    files[name] = read_file(folder + "/" + name);
  }
  return files;
}

bool has_request(const Dump &d, const std::string &request) {
  return std::find(d.requests.begin(), d.requests.end(), request) != d.requests.end();
}

TEST(WriterOutputs, MemoryFilesOfAHostHoldTheBytesOfTheWritersOwnFiles) {
  std::string dir = wenv::scratch("WriterOutputs");
  ASSERT_TRUE(write_file(dir + "/doc.ps", kDocument));
  ASSERT_TRUE(write_file(dir + "/init.ps", read_file(TILVEX_SOURCE_DIR "/tests/core/devices/writer/textfonts.ps")));
  // clang-format off
  const struct {
    const char *name, *options, *out;
    std::vector<std::string> files;
  } cases[] = {
      {"pdf", "-device PDF", "doc.pdf", {"doc.pdf"}},
      {"svg", "-device SVG -mark 0 Opening intro -mark 1 Inner intro", "doc.html",
       {"doc.svgz", "doc_p1.svgz", "doc_toc.html", "doc_x1.png", "doc_x2.png"}},
      {"ps", "-device PS", "doc.ps", {"doc.ps"}},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string own = dir + "/own-" + c.name, memory = dir + "/memory-" + c.name, dump = dir + "/" + c.name + ".dump";
    ASSERT_EQ(run_command("mkdir -p " + shell_quote(own) + " " + shell_quote(memory)).status, 0);
    std::string args = std::string(c.options) + " -init " + shell_quote(dir + "/init.ps") + " -out " + c.out + " " +
                       shell_quote(dir + "/doc.ps");
    CommandResult r = run_command("cd " + shell_quote(own) + " && " + EXPORT_HOST_PATH + " " + args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> expected = files_in(own);
    std::vector<std::string> names;
    for (const auto &f : expected) names.push_back(f.first);
    EXPECT_EQ(names, c.files);

    r = run_command("cd " + shell_quote(memory) + " && " + EXPORT_HOST_PATH + " -memory 3 -no-writes " + args +
                    " 3>" + shell_quote(dump));
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.out.find("walls: landlock\n") == std::string::npos)
      printf("No Landlock here: only the empty folder shows that no file was written by name.\n");
    EXPECT_EQ(run_command("ls -A " + shell_quote(memory)).out, "");
    Dump d = parse(read_file(dump));
    ASSERT_EQ(d.files.size(), expected.size());
    for (const auto &f : expected) EXPECT_TRUE(d.files[f.first] == f.second) << f.first;
    ASSERT_FALSE(d.requests.empty());
    EXPECT_EQ(d.requests.back(), "finish 1");
    EXPECT_EQ(has_request(d, "scratch"), std::string(c.name) == "ps");
    if (std::string(c.name) == "svg") {
      // The second picture of page 1 equals the first: asked for, then dropped.
      EXPECT_TRUE(has_request(d, "open doc_x2.png"));
      EXPECT_TRUE(has_request(d, "drop doc_x2.png"));
    }
  }
}

// A document one of whose files cannot be had (a folder at its name) or
// cannot take its place (a file even root may not replace) is written not
// at all: the files placed before it are taken back, an old file as it
// was, and the host fails saying why.
TEST(WriterOutputs, AFileThatCannotTakeItsPlaceTakesTheOthersBack) {
  std::string dir = wenv::scratch("WriterOutputsBack");
  ASSERT_TRUE(write_file(dir + "/doc.ps", kDocument));
  ASSERT_TRUE(write_file(dir + "/init.ps", read_file(TILVEX_SOURCE_DIR "/tests/core/devices/writer/textfonts.ps")));
  // clang-format off
  const struct {
    const char *what, *plant, *said;
  } cases[] = {
      {"a folder", "mkdir doc_p1.svgz", "the document could not be written whole"},
      {"an immutable file", "echo old > doc_p1.svgz && chattr +i doc_p1.svgz",
       "Can't write file: doc_p1.svgz: Operation not permitted"},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir + "/" + c.what;
    ASSERT_EQ(run_command("mkdir -p " + shell_quote(out)).status, 0);
    ASSERT_TRUE(write_file(out + "/doc.svgz", "old first page\n"));
    if (run_command("cd " + shell_quote(out) + " && " + c.plant).status != 0) {
      printf("skipped, %s cannot be made here (chattr missing, or no right to set +i)\n", c.what);
      continue;
    }
    CommandResult r = run_command("cd " + shell_quote(out) + " && " + EXPORT_HOST_PATH + " -device SVG -init " +
                                  shell_quote(dir + "/init.ps") + " -out doc.html " + shell_quote(dir + "/doc.ps"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(run_command("ls -A " + shell_quote(out)).out, "doc.svgz\ndoc_p1.svgz\n");
    EXPECT_EQ(read_file(out + "/doc.svgz"), "old first page\n");
    run_command("chattr -i " + shell_quote(out + "/doc_p1.svgz") + " 2>/dev/null");
  }
}

// A host whose scratch file takes no bytes: the PostScript pages are lost,
// and the document with them.
int sealed_scratch(int *fd) {
  *fd = memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (*fd < 0 || fcntl(*fd, F_ADD_SEALS, F_SEAL_GROW) != 0) return EIO;
  return 0;
}
int memory_open(const char *, int *fd) {
  *fd = memfd_create("target", MFD_CLOEXEC);
  return *fd < 0 ? EIO : 0;
}
void no_drop(const char *) {}
int finished = -1;
int note_finish(int keep) {
  finished = keep;
  return keep;
}

TEST(WriterOutputs, PagesThatCannotBeKeptFailThePostScriptDocument) {
  wenv::start();
  const PDFW_Outputs_Struct outputs = {memory_open, sealed_scratch, no_drop, note_finish};
  PDFW_SetOutputs(&outputs);
  char name[] = "lost.ps";
  PDF.first_page = PDF.last_page = 0;
  ASSERT_EQ(PDFWrite_StartDoc(name, 1), 1);
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  GC.driver = &PDFWrite_Driver;
  ASSERT_EQ(wenv::run("initgraphics newpath 0 0 moveto 100 100 lineto stroke"), 0);
  EXPECT_EQ(PDFWrite_EndPage(), 1);
  EXPECT_EQ(PDFWrite_EndDoc(), 0);
  GC.driver = nullptr;
  EXPECT_EQ(finished, 0);
  PDFW_SetOutputs(nullptr);
}

}  // namespace
