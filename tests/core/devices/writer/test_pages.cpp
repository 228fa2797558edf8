// Documents driven directly: objects saved from PostScript and annotations
// on a page, page objects by document index, the object index past its
// first chunk, the page size the Pages node gives, SVG page names, refused
// encryption and a failing arena.
#include <gtest/gtest.h>

#include <vector>

#include "restrict.h"
#include "writer_env.h"

namespace {

using wenv::messages;
using wenv::posted;
using wenv::run;

class WriterPages : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    wenv::start();
    PDFWrite_SetParam("AllFlags", 0x109);
    dir = wenv::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(run("statusdict /Encrypt undef"), 0);
    messages().clear();
  }
  void TearDown() override {
    PDF_ArenaFailAfter = -1;
    if (PDF.next_object) PDFWrite_EndDoc();
    GC.driver = nullptr;
  }
  int start_doc(const std::string &name, int pages) {
    std::string path = dir + "/" + name;
    PDF.first_page = 0;
    PDF.last_page = pages - 1;
    return PDFWrite_StartDoc(&path[0], pages);
  }
  PSOBJ_Struct object(const std::string &text) {
    EXPECT_EQ(run("clear " + text), 0) << text;
    return PS_VSP ? PS_VStack[PS_VSP - 1] : PS_MakeObj(PST_NULL);
  }
};

TEST_F(WriterPages, SavedObjectsAnnotationsAndPageObjects) {
  REQUIRE_TOOL("qpdf");
  ASSERT_EQ(start_doc("saved.pdf", 3), 1);
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  PSOBJ_Struct annot = object(
      "6 dict dup /Type /Annot put dup /Subtype /Text put dup /Rect [0 0 10 10] put "
      "dup /Contents (x\\ry\\(z\\)) put dup /NM (A B) cvn put");
  int32_t n = PDFWrite_SaveObject(&annot);
  EXPECT_GE(n, 5);
  int32_t got = 0;
  ASSERT_EQ(PDFWrite_RegisterAnnotationChecked(n, 0, &got), 0);
  EXPECT_EQ(got, n);
  // Pages are numbered by their index in the document.
  int32_t third = 0, none = -1;
  ASSERT_EQ(PDFWrite_PageObjectChecked(2, &third), 0);
  EXPECT_GT(third, n);
  EXPECT_EQ(PDFWrite_PageObjectChecked(3, &none), rangecheck);
  EXPECT_EQ(PDFWrite_PageObjectChecked(-1, &none), rangecheck);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(PDF_RegisterPage(3), 0);
  ASSERT_EQ(PDFWrite_EndPage(), 1);

  // The second page's objects land in the index's second chunk.
  PDFWrite_SetGenID(1030);
  ASSERT_EQ(PDFWrite_BeginPage(1, 1.0f, nullptr), 1);
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  EXPECT_EQ(genv::count_posted("PDFWrite-WARNING: Create new chunk of PDF object index"), 1);
  // The slot of the page that was never written stays a free entry.
  EXPECT_EQ(PDF_ObjectOffset(third), 0u);
  EXPECT_NE(PDF_ObjectOffset(n), 0u);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  EXPECT_EQ(PDF_ObjectOffset(n), 0u);

  std::string pdf = read_file(dir + "/saved.pdf");
  CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/saved.pdf"));
  EXPECT_EQ(check.status, 0) << check.out;
  CommandResult qdf = run_command("qpdf --qdf --object-streams=disable " + shell_quote(dir + "/saved.pdf") + " " +
                                  shell_quote(dir + "/saved.qdf"));
  EXPECT_EQ(qdf.status, 0) << qdf.out;
  std::string q = read_file(dir + "/saved.qdf");
  EXPECT_NE(q.find("/NM /A#20B"), std::string::npos);
  EXPECT_NE(q.find("/Contents (x\\ry\\(z\\))"), std::string::npos);
  EXPECT_NE(pdf.find("/Annots"), std::string::npos);
  EXPECT_NE(pdf.find("[" + std::to_string(n) + " 0 R ]"), std::string::npos);
  CommandResult pages = run_command("qpdf --show-npages " + shell_quote(dir + "/saved.pdf"));
  EXPECT_EQ(pages.out, "2\n");
}

// The error a program stops with and the operand count left, or what it
// printed.
std::string outcome(const std::string &program) {
  run("clear userdict /p { 128 string cvs print ( ) print } bind put "
      "{ " +
      program + " } stopped { $error /errorname get 20 string cvs print ( ) print count p } if");
  std::string out = genv::printed();
  run("clear");
  return out;
}

TEST_F(WriterPages, WriterOperators) {
  // clang-format off
  struct Row {
    bool open;
    int arena_fail;
    const char *program, *expected;
  } rows[] = {
      {false, -1, "(x) PDFWrite.SaveObject p 5 PDFWrite.PageObject p 7 PDFWrite.RegisterAnnotation count p",
       "0 0 0 "},
      {true, -1, "1.5 PDFWrite.RegisterAnnotation", "typecheck 1 "},
      {true, -1, "/a 1 array def a 0 a put a PDFWrite.SaveObject", "limitcheck 1 "},
      {true, -1, "3 PDFWrite.PageObject", "rangecheck 1 "},
      {true, -1, "-1 PDFWrite.PageObject", "rangecheck 1 "},
      {true, 0, "7 PDFWrite.RegisterAnnotation", "VMerror 1 "},
  };
  // clang-format on
  for (const Row &r : rows) {
    if (r.open) {
      ASSERT_EQ(start_doc("ops.pdf", 3), 1);
      ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
    }
    int32_t next = PDF.next_object;
    PDF_ArenaFailAfter = r.arena_fail;
    EXPECT_EQ(outcome(r.program), r.expected) << r.program;
    PDF_ArenaFailAfter = -1;
    // A refused operand gives out nothing.
    EXPECT_EQ(PDF.next_object, next) << r.program;
    EXPECT_EQ(PDF.annotations, nullptr) << r.program;
    if (r.open) {
      ASSERT_EQ(PDFWrite_EndPage(), 1);
      ASSERT_EQ(PDFWrite_EndDoc(), 1);
    }
  }

  // An action and an annotation saved, the annotation listed on the page,
  // and a later page named by its document index.
  ASSERT_EQ(start_doc("ops.pdf", 3), 1);
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  std::string numbers = outcome(
      "<< /S /URI /URI (http://x.org/a) >> PDFWrite.SaveObject p "
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >> PDFWrite.SaveObject dup p "
      "PDFWrite.RegisterAnnotation 2 PDFWrite.PageObject p count p");
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  int32_t action = 0, annot = 0, third = 0, count = -1;
  ASSERT_EQ(sscanf(numbers.c_str(), "%d %d %d %d", &action, &annot, &third, &count), 4) << numbers;
  EXPECT_EQ(count, 0);
  EXPECT_GT(third, annot);
  std::string pdf = read_file(dir + "/ops.pdf");
  EXPECT_NE(pdf.find(std::to_string(action) + " 0 obj\r\n<</S /URI/URI (http://x.org/a) >>"), std::string::npos)
      << pdf;
  EXPECT_NE(pdf.find("/Annots"), std::string::npos);
  EXPECT_NE(pdf.find("[" + std::to_string(annot) + " 0 R ]"), std::string::npos) << pdf;
  REQUIRE_TOOL("qpdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(dir + "/ops.pdf")).status, 0);
}

TEST_F(WriterPages, HooksThatAreMissingFailOrUnbalanceTheStack) {
  ASSERT_EQ(run("/hooks 1183615869 internaldict dup length dict copy def "
                "1183615869 internaldict /PDFWrite_Pages undef "
                "1183615869 internaldict /PDFWrite_DocInfo { pop 1 2 } put "
                "1183615869 internaldict /PDFWrite_Catalog { pop pop } put "
                "1183615869 internaldict /PDFWrite_ThisPage { pop clear } put"),
            0);
  messages().clear();
  ASSERT_EQ(start_doc("hooks.pdf", 1), 1);
  PS_PushI(99);  // the export job's own operand stays below the hooks'
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  struct Row {
    const char *message;
  } rows[] = {
      {"PDFWrite ERROR: missed PDFWrite_Pages"},
      {"PDFWrite_DocInfo WARNING: Garbage on stack was removed"},
      {"PDFWrite_Catalog ERROR: "},
      {"PDFWrite_ThisPage ERROR: Operand Stack underfull"},
  };
  for (const Row &r : rows) EXPECT_TRUE(posted(r.message)) << r.message;
  EXPECT_EQ(PS_VSP, 0);  // the hook's clear took it: reported, not mended
  ASSERT_EQ(run("hooks { 1183615869 internaldict 3 1 roll put } forall"), 0);
  // The document is finished all the same; Info gets an empty body.
  EXPECT_NE(read_file(dir + "/hooks.pdf").find("\n1 0 obj\r\n<<\r\n>>\r\nendobj"), std::string::npos);
  REQUIRE_TOOL("qpdf");
  CommandResult check = run_command("qpdf --check " + shell_quote(dir + "/hooks.pdf"));
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
}

// Pages of the first page's size take it from the Pages node; a page of
// another size writes its own. A size left behind by a document that never
// reached its Pages node serves the next document as its first. Pages
// ended in the restricted state cannot leave one: each writes its own.
TEST_F(WriterPages, PagesOfOneSizeTakeTheirMediaBoxFromThePagesNode) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("qpdf");
  // clang-format off
  struct Row {
    const char *left_over;  // a size in the writer's memory before the document
    bool restricted;
    std::vector<const char *> sizes;
    int boxes;             // "/MediaBox" written in all
    const char *node_box;  // the Pages node's, or none
  } rows[] = {
      {nullptr, false, {"612 792", "612 792", "300 400", "612 792"}, 2, "[0 0 612 792]"},
      {nullptr, false, {"595.276 841.89"}, 1, "[0 0 595.276 841.89]"},
      {"500 500", false, {"612 792", "612 792"}, 3, "[0 0 500 500]"},
      {"612 792", false, {"612 792", "300 400"}, 2, "[0 0 612 792]"},
      {nullptr, true, {"612 792", "612 792"}, 2, nullptr},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.sizes.front());
    ASSERT_EQ(run("globaldict /PDFWrite.PageWidth null put"), 0);
    if (r.left_over) {
      float w = 0, h = 0;
      ASSERT_EQ(sscanf(r.left_over, "%f %f", &w, &h), 2);
      ASSERT_EQ(run("globaldict /PDFWrite.PageHeight " + std::to_string((int)h) +
                    " put globaldict /PDFWrite.PageWidth " + std::to_string((int)w) + " put"),
                0);
    }
    int count = (int)r.sizes.size();
    ASSERT_EQ(start_doc("boxes.pdf", count), 1);
    for (int i = 0; i < count; i++) {
      ASSERT_EQ(run(std::string(r.sizes[i]) + " .setuppage"), 0);
      if (r.restricted) PS_EnterRestricted();
      EXPECT_EQ(PDFWrite_BeginPage(i, 1.0f, nullptr), 1);
      EXPECT_EQ(PDFWrite_EndPage(), 1);
      if (r.restricted) PS_LeaveRestricted();
    }
    ASSERT_EQ(PDFWrite_EndDoc(), 1);
    std::string path = dir + "/boxes.pdf", pdf = read_file(path);
    int boxes = 0;
    for (size_t at = pdf.find("/MediaBox"); at != std::string::npos; at = pdf.find("/MediaBox", at + 1)) boxes++;
    EXPECT_EQ(boxes, r.boxes) << pdf;
    std::string node = "/Type /Pages\r\n";
    node += r.node_box ? std::string("/MediaBox ") + r.node_box + "\n>>" : ">>";
    EXPECT_NE(pdf.find(node), std::string::npos) << pdf;
    EXPECT_FALSE(posted("PDFWrite_ThisPage ERROR: ")) << pdf;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(path)).status, 0);
    CommandResult info = run_command("pdfinfo -f 1 -l " + std::to_string(count) + " " + shell_quote(path));
    for (int i = 0; i < count; i++) {
      float w = 0, h = 0;
      ASSERT_EQ(sscanf(r.sizes[i], "%f %f", &w, &h), 2);
      char line[64];
      snprintf(line, sizeof line, "Page %4d size:  %g x %g pts", i + 1, w, h);
      EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n"
                                                        << info.out;
    }
  }

  // Only numbers reach the file: a page size that is not one writes no box.
  ASSERT_EQ(start_doc("boxes.pdf", 1), 1);
  ASSERT_EQ(run("systemdict /.pagesize get 0 (>> /Injected true) put"), 0);
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  EXPECT_EQ(read_file(dir + "/boxes.pdf").find("Injected"), std::string::npos);
  ASSERT_EQ(run("612 792 .setuppage"), 0);
}

// A page size a PDF cannot hold (not finite, not positive, over 14,400
// units) gives way to the host's page; one within the limit is kept.
TEST_F(WriterPages, PageSizesOutOfRangeGiveWayToTheHostsPage) {
  REQUIRE_TOOL("qpdf");
  const float width = PS_PageWidth, height = PS_PageHeight;
  PS_PageWidth = 500;
  PS_PageHeight = 600;
  // clang-format off
  struct Row {
    const char *size, *box;
  } rows[] = {
      {"1e39 -5", "[0 0 500 600]"},  {"0 792", "[0 0 500 600]"},      {"612 14401", "[0 0 500 600]"},
      {"-612 792", "[0 0 500 600]"}, {"1e39 1e39", "[0 0 500 600]"},  {"14400 3", "[0 0 14400 3]"},
  };
  // clang-format on
  for (const Row &r : rows) {
    SCOPED_TRACE(r.size);
    ASSERT_EQ(run("globaldict /PDFWrite.PageWidth null put"), 0);
    ASSERT_EQ(start_doc("range.pdf", 1), 1);
    ASSERT_EQ(run(std::string(r.size) + " systemdict /.pagesize get astore pop"), 0);
    ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
    ASSERT_EQ(PDFWrite_EndPage(), 1);
    ASSERT_EQ(PDFWrite_EndDoc(), 1);
    std::string path = dir + "/range.pdf", pdf = read_file(path);
    EXPECT_NE(pdf.find(std::string("/MediaBox ") + r.box), std::string::npos) << pdf;
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(path)).status, 0);
  }
  PS_PageWidth = width;
  PS_PageHeight = height;
  ASSERT_EQ(run("612 792 .setuppage"), 0);
}

TEST_F(WriterPages, SVGPageNames) {
  // clang-format off
  struct Row {
    const char *file;
    int first, compression, page, without_directory;
    const char *name;
  } rows[] = {
      {"doc.svg", 0, 9, 3, 0, "doc_p3.svgz"},
      {"doc.svg", 0, 0, 0, 0, "doc.svg"},
      {"doc.svg", 2, 0, 2, 0, "doc.svg"},
      {"doc.svg", 2, 0, 0, 0, "doc_p0.svg"},
      {"v1.2/out.html", 0, 0, 1, 0, "v1.2/out_p1.svg"},
      {"v1.2/out.html", 0, 0, 1, 1, "out_p1.svg"},
      {"v1.2/out", 0, 0, 0, 0, "v1.2/out.svg"},
      {"a\\b.c\\d.svgz", 0, 1, 0, 1, "d.svgz"},
  };
  // clang-format on
  for (const Row &r : rows) {
    PDF.file_name = (char *)r.file;
    PDF.first_page = r.first;
    PDF_Compression = r.compression;
    EXPECT_STREQ(SVG_PageFile(r.page, r.without_directory), r.name) << r.file;
  }
  std::string deep(400, 'd');
  deep += "/name.svg";
  PDF.file_name = &deep[0];
  EXPECT_EQ(std::string(SVG_PageFile(12, 0)), deep.substr(0, deep.size() - 4) + "_p12.svgz");
  PDF.file_name = nullptr;
}

TEST_F(WriterPages, EncryptionRequestsThatCannotBeHonouredRefuseTheDocument) {
  // clang-format off
  struct Row {
    const char *encrypt;
    const char *message;
    int result;
  } rows[] = {
      {"", "PDFWrite INFO: No Encryption Dictionary.", 1},
      {"statusdict /Encrypt 5 put", "PDFWrite INFO: No Encryption Dictionary.", 1},
      {"statusdict /Encrypt 2 dict dup /O (o) put dup /U (u) put put", "PDFWrite INFO: Encryption is disabled.", 0},
      {"statusdict /Encrypt 3 dict dup /O (o) put dup /U 1 put dup /P -4 put put",
       "PDFWrite ERROR: invalid type of encryption params.", 0},
      {"statusdict /Encrypt 3 dict dup /O (o) put dup /U (u) put dup /P -4 put put",
       "PDFWrite INFO: Encryption is enabled.", 1},
  };
  // clang-format on
  ASSERT_TRUE(write_file(dir + "/kept.pdf", "an older file"));
  for (const Row &r : rows) {
    ASSERT_EQ(run(std::string("statusdict /Encrypt undef ") + r.encrypt), 0);
    messages().clear();
    EXPECT_EQ(start_doc("kept.pdf", 1), r.result) << r.encrypt;
    EXPECT_TRUE(posted(r.message)) << r.encrypt;
    if (r.result) {
      PDFWrite_EndDoc();
      ASSERT_TRUE(write_file(dir + "/kept.pdf", "an older file"));
    } else {
      EXPECT_EQ(read_file(dir + "/kept.pdf"), "an older file");
      EXPECT_EQ(PDF.next_object, 0);
    }
  }
  ASSERT_EQ(run("statusdict /Encrypt undef"), 0);
}

TEST_F(WriterPages, AFailingArena) {
  for (int after : {0, 1, 2, 3}) {
    PDF_ArenaFailAfter = after;
    EXPECT_EQ(start_doc("arena.pdf", 2), 0) << after;
    EXPECT_TRUE(posted("PDFWrite ERROR: no memory in the writer's arena"));
    EXPECT_NE(access((dir + "/arena.pdf").c_str(), F_OK), 0);
  }
  PDF_ArenaFailAfter = -1;
  ASSERT_EQ(start_doc("arena.pdf", 2), 1);
  ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
  PDF_ArenaFailAfter = 0;
  int32_t n = -1;
  EXPECT_EQ(PDFWrite_RegisterAnnotationChecked(9, 0, &n), VMerror);
  EXPECT_EQ(n, 0);
  // An object that needs a new chunk of the index is refused whole.
  PDFWrite_SetGenID(2048);
  PSOBJ_Struct o = object("[1 2]");
  EXPECT_EQ(PDFWrite_SaveObjectChecked(&o, &n), VMerror);
  EXPECT_EQ(PDF.next_object, 2048);
  PDF_ArenaFailAfter = -1;
  ASSERT_EQ(PDFWrite_SaveObjectChecked(&o, &n), 0);
  EXPECT_EQ(n, 2048);
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  REQUIRE_TOOL("qpdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(dir + "/arena.pdf")).status, 0);
}

}  // namespace
