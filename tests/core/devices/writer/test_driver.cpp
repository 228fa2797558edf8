// The writer's driver record: its option table and AllFlags, the slots
// that do nothing yet, and PostScript objects written as PDF objects.
#include <gtest/gtest.h>

#include "psfilter.h"
#include "writer_env.h"

namespace {

using wenv::Capture;
using wenv::messages;
using wenv::posted;
using wenv::run;

class WriterDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    wenv::start();
    PDFWrite_SetParam("AllFlags", 0x109);  // compression 9, fonts embedded
    // Storing 0 leaves the individual options alone, so AllFlags reads 0 while the compression of
    // 9 and the embedded fonts from the line above stay.
    PDFWrite_SetParam("AllFlags", 0);
    // Set last and to a value the options above don't give, so a test can tell whether a later
    // option changed the level.
    Deflate_Compression_Level = 1;
    messages().clear();
  }
  // The driver pointer is shared by the whole process, so it is cleared to keep later PostScript
  // from painting through this writer.
  void TearDown() override { GC.driver = nullptr; }

  int get(const char *name) {
    // The starting value of -1 comes back when the option is unknown, and the EXPECT reports its
    // name.
    int v = -1;
    EXPECT_EQ(PDFWrite_GetParam(name, &v), 1) << name;
    return v;
  }

  // The object the PostScript text leaves on the stack.
  PSOBJ_Struct object(const std::string &text) {
    EXPECT_EQ(run("clear " + text), 0) << text;
    // An empty stack would make the index below -1, so the failure is recorded and a null object
    // is returned for the test to go on with.
    if (PS_VSP < 1) {
      ADD_FAILURE() << "no object from " << text;
      return PS_MakeObj(PST_NULL);
    }
    return PS_VStack[PS_VSP - 1];
  }

  std::string pdf(const std::string &text, int expect = 0) {
    // The object is written into a captured file and the text returned. The parameter expect is
    // the code the writer must return: 0 for success, or an error such as limitcheck.
    PSOBJ_Struct o = object(text);
    Capture c;
    EXPECT_EQ(PDFWrite_PSObject(&o, &c.f), expect) << text;
    return c.out();
  }
};

TEST_F(WriterDriver, AllFlagsUnpacksTheOptions) {
  // clang-format off
  struct Row {
    // The low byte is the compression and the higher bits are switches. 0x4109 splits into 9,
    // 0x100 for embedded fonts and 0x4000 for the Cmaps. The rows depend on their order: the last
    // one expects the level 3 that the row before it set.
    int flags;
    int compression, embed, cff, recompute, mirror, negative, absolute, cmaps, cmyk, std14, deflate;
  } rows[] = {
      {0x4109, 9, 1, 0, 0, 0, 0, 0, 1, 0, 0, 9},
      {0x1FFFF, 255, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9},  // above 9: Flate at level 9
      {0x0803, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3},
      {0x2000, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3},      // compression off keeps the level
  };
  // clang-format on
  for (const Row &r : rows) {
    ASSERT_EQ(PS_setdevparam("PDF", "AllFlags", r.flags), 1);
    EXPECT_EQ(get("AllFlags"), r.flags);
    EXPECT_EQ(get("PDF_Compression"), r.compression) << std::hex << r.flags;
    EXPECT_EQ(get("Embed_Fonts"), r.embed);
    EXPECT_EQ(get("PDF_CompressFonts"), r.cff);
    EXPECT_EQ(get("Always_RecomputeCS"), r.recompute);
    EXPECT_EQ(get("PDF_MirrorImage"), r.mirror);
    EXPECT_EQ(get("PDF_NegativeImage"), r.negative);
    EXPECT_EQ(Absolute_PageNumbers, r.absolute);
    EXPECT_EQ(get("Generate_Cmaps"), r.cmaps);
    EXPECT_EQ(get("PDF_CMYKOutput"), r.cmyk);
    EXPECT_EQ(get("PDF_EmbedStdFonts"), r.std14);
    EXPECT_EQ(Deflate_Compression_Level, r.deflate);
  }
  // 0 is stored and changes nothing else.
  ASSERT_EQ(PDFWrite_SetParam("AllFlags", 0), 1);
  EXPECT_EQ(get("AllFlags"), 0);
  EXPECT_EQ(get("Embed_Fonts"), 0);
  EXPECT_EQ(get("PDF_Compression"), 0);
}

TEST_F(WriterDriver, OptionsByNameWithoutRegardToCase) {
  PDFWrite_SetParam("AllFlags", 0x4109);
  ASSERT_EQ(PDFWrite_SetParam("pdf_compression", 0), 1);
  EXPECT_EQ(get("PDF_COMPRESSION"), 0);
  // Switching compression off does not touch the Flate level, so the 9 from the flags remains.
  EXPECT_EQ(Deflate_Compression_Level, 9);
  ASSERT_EQ(PDFWrite_SetParam("PDF_Compression", 150), 1);
  // The option keeps the 150 as given, while the level passed to Flate is held at its maximum of
  // 9.
  EXPECT_EQ(get("PDF_Compression"), 150);
  EXPECT_EQ(Deflate_Compression_Level, 9);
  ASSERT_EQ(PDFWrite_SetParam("PDF_Compression", 4), 1);
  EXPECT_EQ(Deflate_Compression_Level, 4);

  // An arbitrary value that must survive: a lookup that fails may not write to its result.
  int v = 77;
  EXPECT_EQ(PDFWrite_SetParam("Compression", 1), 0);
  EXPECT_EQ(PDFWrite_GetParam("Compression", &v), 0);
  EXPECT_EQ(v, 77);
  EXPECT_TRUE(posted("ERROR: PDFWrite_SetParam - no parameter name - Compression"));
  EXPECT_TRUE(posted("ERROR: PDFWrite_GetParam - no parameter name - Compression"));
}

TEST_F(WriterDriver, TheRecordBoundByDeviceName) {
  // The same record answers to this device name too; after the lookup its device field holds the
  // name that was asked for.
  PSDriver_Struct *d = FindDevice("SVG");
  ASSERT_EQ(d, &PDFWrite_Driver);
  EXPECT_EQ(d->context, &PDF);
  EXPECT_STREQ(d->device, "SVG");
  tagPOINT p = {5, 6};
  EXPECT_EQ(d->LPtoDP(&p, 1), 0);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(d->SetColor(0xFF), 1);
  EXPECT_EQ(d->Image_Begin(nullptr, 1, nullptr, nullptr), 0);
  EXPECT_EQ(d->Emphasize(0), 1);
  EXPECT_EQ(d->GetCacheImage, nullptr);
  // Set to a nonzero value first, so that the reset by InitGraphics can be seen.
  PDF.clip_group = 3;
  EXPECT_EQ(d->InitGraphics(), 1);
  EXPECT_EQ(PDF.clip_group, 0);
}

TEST_F(WriterDriver, PostScriptObjectsAsPDF) {
  // clang-format off
  struct Row {
    // A written string ends with a blank of its own, so inside an array two blanks follow it.
    // Characters a PDF name can't hold directly become # and two hex digits: the blank is #20, the
    // parentheses #28 and #29. Executable names and operators lose the slash.
    const char *ps, *pdf;
  } rows[] = {
      {"true", "true"},
      {"-42", "-42"},
      {"0.5", "0.5"},
      {"0.00001", "0"},
      {"/Name", "/Name"},
      {"(A B\\(x\\)) cvn", "/A#20B#28x#29"},
      {"{exec_me} 0 get", "exec_me"},
      {"/add load", "add"},
      {"(a\\(b\\)c\\\\d\\n)", "(a\\(b\\)c\\\\d\\n) "},
      {"(x\\ry)", "(x\\ry) "},
      {"[1 /a (s) [true]]", "[1 /a (s)  [true]]"},
      {"{1 2}", "{1 2}"},
      {"[]", "[]"},
      {"1 dict dup /K [1 2] put", "<</K [1 2]>>"},
  };
  // clang-format on
  for (const Row &r : rows) EXPECT_EQ(pdf(r.ps), r.pdf) << r.ps;
}

TEST_F(WriterDriver, DictionaryEntriesInKeyOrder) {
  // Entries come out in the order of the name indexes, which depends on the name entered first in
  // this process, so the expected text is chosen at run time.
  int32_t s = PS_LookUp_Name("S", 1), uri = PS_LookUp_Name("URI", 1);
  std::string expect = s < uri ? "<</S /URI/URI (http://x) >>" : "<</URI (http://x) /S /URI>>";
  EXPECT_EQ(pdf("2 dict dup /URI (http://x) put dup /S /URI put"), expect);
}

TEST_F(WriterDriver, ObjectsWithoutPDFFormAreSkipped) {
  // The null is dropped, but the separators on both sides stay, hence two blanks.
  EXPECT_EQ(pdf("[1 null 2]"), "[1  2]");
  EXPECT_TRUE(posted("Strange object inside font0"));
  EXPECT_EQ(pdf("mark"), "");
  EXPECT_TRUE(posted("Strange object inside font2"));
}

TEST_F(WriterDriver, NestingIsBounded) {
  // A self-containing array would be written for ever.
  EXPECT_EQ(pdf("/a 1 array def a 0 a put a", limitcheck), "");
  // The output is empty as well as the result an error, so the depth is checked before the first
  // byte goes out. The ten nested arrays below are still allowed.
  EXPECT_EQ(pdf("/d 1 dict def d /d d put d", limitcheck), "");
  EXPECT_EQ(pdf("[[[[[[[[[[1]]]]]]]]]]"), "[[[[[[[[[[1]]]]]]]]]]");
  PSOBJ_Struct a = object("/a 1 array def a 0 a put a");
  int32_t n = -1;
  // A value of 0 means that no document is open. The failed call must leave the 5 unchanged,
  // because a number used up without an object would leave a gap in the document.
  PDF.next_object = 5;  // as if a document were open: the check comes first
  EXPECT_EQ(PDFWrite_SaveObjectChecked(&a, &n), limitcheck);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(PDF.next_object, 5);
  // PDF is shared by all tests, and the next one requires that no document is open.
  PDF.next_object = 0;
}

TEST_F(WriterDriver, WithoutADocumentNothingIsSavedOrRegistered) {
  ASSERT_EQ(PDF.next_object, 0);
  PSOBJ_Struct o = object("1 dict dup /S /URI put");
  EXPECT_EQ(PDFWrite_SaveObject(&o), 0);
  EXPECT_EQ(PDFWrite_RegisterAnnotation(12, 0), 0);
  EXPECT_EQ(PDF.annotations, nullptr);
  // Starting from -1 shows that the call itself stores the 0.
  int32_t n = -1;
  EXPECT_EQ(PDFWrite_PageObjectChecked(0, &n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(WriterDriver, NumericArrays) {
  PSOBJ_Struct a = object("[1 2.0 0.5]"), b = object("[1.0 2 0.5]"), c = object("[1 3 0.5]");
  // Two missing arrays are equal and a missing one differs from a present one. Numbers compare by
  // value, so the integer 1 equals the real 1.0.
  EXPECT_EQ(PSOBJEQ(nullptr, nullptr, 3), 1);
  EXPECT_EQ(PSOBJEQ(a.value.a, nullptr, 3), 0);
  EXPECT_EQ(PSOBJEQ(a.value.a, b.value.a, 3), 1);
  EXPECT_EQ(PSOBJEQ(a.value.a, c.value.a, 3), 0);
  // The comparison stops after the given number of elements, so the 2 against 3 in second place is
  // not seen.
  EXPECT_EQ(PSOBJEQ(a.value.a, c.value.a, 1), 1);

  struct Row {
    const char *ps, *pdf;
  } rows[] = {{"[0 0.5 1]", "[0 0.5 1]"}, {"[]", "[]"}, {"[1 /a]", "[1 0]"}};
  // An element that is no number is written as 0 and reported, so the array keeps its number of
  // elements.
  for (const Row &r : rows) {
    PSOBJ_Struct o = object(r.ps);
    Capture out;
    psputPSOBJ(&out.f, o.value.a, o.length);
    EXPECT_EQ(out.out(), r.pdf);
  }
  EXPECT_TRUE(posted("PDFWrite-ERROR: wrong type (internal error)"));
}

}  // namespace
