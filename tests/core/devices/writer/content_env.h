// A document open on one page with the writer bound as the driver, whose
// page content (and, for SVG, the page file's definitions) a test reads
// back as text.
#ifndef CONTENT_ENV_H
#define CONTENT_ENV_H

#include <gtest/gtest.h>

#include <string>

#include "pdfw_content.h"
#include "writer_env.h"

namespace wenv {

// Points on a 792-point page in device units (1/1000 inch, y <= 0).
const char kPageMatrix[] = "[13.888889 0 0 13.888889 0 -11000] setmatrix ";

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

inline int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

class ContentPage : public ::testing::Test {
 protected:
  std::string dir;
  Capture *content = nullptr, *defs = nullptr;
  PS_FILE_Struct *saved_output = nullptr, *saved_document = nullptr;

  void SetUp() override {
    start();
    LFtoCRLF = 0;  // the expected texts end their lines with LF alone
    PDFWrite_SetParam("AllFlags", 0x100);
    PDFWrite_SetParam("PDF_Compression", 0);
    dir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(run("statusdict /Encrypt undef"), 0);
  }
  void TearDown() override {
    end_capture();
    if (PDF.next_object) PDFWrite_EndDoc();
    PDFWrite_SetParam("PDF_CMYKOutput", 0);
    PDFWrite_SetParam("PDF_NegativeImage", 0);
    GC.driver = nullptr;
    LFtoCRLF = 1;
    delete content;
    delete defs;
    content = defs = nullptr;
  }
  // Starts a one-page document and its page, the content captured.
  void open(const std::string &name) {
    std::string path = dir + "/" + name;
    PDF.first_page = PDF.last_page = 0;
    ASSERT_EQ(PDFWrite_StartDoc(&path[0], 1), 1);
    ASSERT_EQ(PDFWrite_BeginPage(0, 1.0f, nullptr), 1);
    GC.driver = &PDFWrite_Driver;
    ASSERT_EQ(run("initgraphics " + std::string(kPageMatrix)), 0);
    begin_capture();
    messages().clear();
  }
  void begin_capture() {
    delete content;
    delete defs;
    defs = nullptr;
    content = new Capture;
    saved_output = PDF.output;
    PDF.output = &content->f;
    if (PDF.kind == PDFW_SVG) {
      defs = new Capture;
      saved_document = PDF.document_output;
      PDF.document_output = &defs->f;
    }
  }
  void end_capture() {
    if (saved_output) PDF.output = saved_output;
    if (saved_document) PDF.document_output = saved_document;
    saved_output = saved_document = nullptr;
  }
  // Runs the PostScript: the content it wrote.
  std::string draw(const std::string &ps) {
    size_t before = content->out().size();
    EXPECT_EQ(run(ps), 0) << ps;
    return content->out().substr(before);
  }
  // Ends the page and the document; the written file's text.
  std::string finish(const std::string &name) {
    end_capture();
    EXPECT_EQ(PDFWrite_EndPage(), 1);
    EXPECT_EQ(PDFWrite_EndDoc(), 1);
    GC.driver = nullptr;
    return read_file(dir + "/" + name);
  }
};

}  // namespace wenv

#endif
