// The graphics module: its operator table, start-up, the save and
// restore hooks, the reset before a page and the refused operators.
#include <string.h>

#include "bracket.h"
#include "dict.h"
#include "gstate.h"
#include "graph_env.h"
#include "psdriver.h"
#include "restrict.h"
#include "vm.h"

namespace {

using genv::Graphics;
using genv::posted;
using genv::printed;
using genv::run;

TEST(Table, CodesAreTheirPositions) {
  int slashed = 0;
  for (int i = 0; i < GPS_OPERATORS; i++) {
    ASSERT_NE(XPS_GraphOps[i].name, nullptr) << i;
    EXPECT_EQ(XPS_GraphOps[i].code, i);
    if (XPS_GraphOps[i].name[0] == '/') slashed++;
  }
  EXPECT_EQ(XPS_GraphOps[GPS_OPERATORS].name, nullptr);
  EXPECT_EQ(slashed, 2);
  EXPECT_STREQ(XPS_GraphOps[56].name, "invertmatrix");
  EXPECT_STREQ(XPS_GraphOps[127].name, "/DCTDecode");
  EXPECT_STREQ(XPS_GraphOps[151].name, ".exec2cache");
  EXPECT_STREQ(XPS_Graph.image, "DIDediz");
}

TEST(Table, EveryOperatorHasOneRowInTheReachTable) {
  char fault[200];
  EXPECT_EQ(PS_CheckReachTable(&XPS_Graph, 0, fault, sizeof fault), 0) << fault;
}

// Document code draws and changes the graphics state; what outlives its
// bracket (the font cache's limit, a font's mapping, the page size, the
// drivers' parameters) it may not set, and their values stay.
TEST_F(Graphics, DocumentCodeSetsNothingBeyondItsBracket) {
  const char *refused[] = {"1000 setcachelimit", "null 256 string setfontmapping",
                           "null getfontmapping", "10 10 setpagesize",
                           "7 2 settextoutmode", "1 0 setworldtransformflags"};
  float width = PS_PageWidth;
  PS_EnterRestricted();
  for (const char *program : refused) {
    ASSERT_EQ(run(std::string("{") + program + "} stopped pop $error /errorname get 20 string cvs print"), 0);
    EXPECT_EQ(printed(), "invalidaccess") << program;
    run("clear");
  }
  ASSERT_EQ(run("1 setlinewidth currentlinewidth 20 string cvs print currentpagesize pop pop"), 0);
  PS_LeaveRestricted();
  EXPECT_EQ(printed(), "1");
  EXPECT_EQ(PS_PageWidth, width);
}

// The graphics operators that store into an operand (a matrix, a gstate)
// store on a page only where its restore puts the object back: the host's
// older global objects refuse, older local ones come back as they were.
TEST_F(Graphics, APageStoresIntoNoOlderGlobalMatrixOrGstate) {
  ASSERT_EQ(run("true setglobal systemdict /hostmat [1 2 3 4 5 6] put false setglobal "
                "/localmat [1 2 3 4 5 6] def 7 setlinewidth /localgs gstate def 1 setlinewidth"),
            0);
  // A gstate the host made in global VM, as no document can.
  int32_t global = VM_Global;
  VM_Global = 1;
  GState_Struct *g = PS_gstate();
  VM_Global = global;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(PS_currentgstate(g), 0);
  PSOBJ_Struct hostgs = PS_MakeObj(PST_EXTENDED | PSA_GLOBAL);
  hostgs.value.d = &g->header;
  PS_def(PS_userdict, PS_LookUp_Name("hostgs", 0), &hostgs);
  // clang-format off
  struct Row {
    const char *program, *error;
  } rows[] = {
      {"hostmat currentmatrix", "invalidaccess"},
      {"hostmat identmatrix", "invalidaccess"},
      {"hostmat defaultmatrix", "invalidaccess"},
      {"matrix hostmat invertmatrix", "invalidaccess"},
      {"9 setlinewidth hostgs currentgstate", "invalidaccess"},
      {"localmat currentmatrix pop 9 setlinewidth localgs currentgstate pop", "none"},
  };
  // clang-format on
  ASSERT_EQ(PS_BeginDocument(), 0);
  PS_EnterRestricted();
  PS_Bracket_Struct page;
  ASSERT_EQ(PS_BeginPage(&page), 0);
  for (const Row &r : rows) {
    ASSERT_EQ(run("$error /errorname /none put"), 0);
    ASSERT_EQ(run(std::string("{") + r.program + "} stopped pop $error /errorname get 20 string cvs print"), 0)
        << r.program;
    EXPECT_EQ(printed(), r.error) << r.program;
  }
  PS_EndBracket(&page);
  PS_LeaveRestricted();
  PS_EndDocument();
  ASSERT_EQ(run("[hostmat localmat] {{cvi 2 string cvs print} forall} forall "
                "hostgs setgstate currentlinewidth cvi 2 string cvs print "
                "localgs setgstate currentlinewidth cvi 2 string cvs print"),
            0);
  EXPECT_EQ(printed(), "12345612345617");
}

// The operator object of a code, defined under a name of its own (the
// start-up code redefines some of the names).
void define_op(const char *name, int code) {
  PSOBJ_Struct op = PS_MakeOperator(1, code);
  PS_def(PS_userdict, PS_LookUp_Name(name, 0), &op);
}

TEST_F(Graphics, RefusedOperatorsKeepTheirOperands) {
  // clang-format off
  struct Case {
    int code;
    const char *program, *expected;
  } cases[] = {
      {93, "{ 1 2 op } stopped", "unregistered 2"},      // findfont
      {93, "{ op } stopped", "unregistered 0"},
      {95, "{ 1 2 op } stopped", "unregistered 2"},      // makefont
      {91, "{ 1 op } stopped", "stackunderflow 1"},      // definefont
      {91, "{ 1 2 op } stopped", "unregistered 2"},
      {85, "{ op } stopped", "unregistered 0"},          // showpage
      {81, "{ op } stopped", "unregistered 0"},          // erasepage
      {124, "{ 1 2 op } stopped", "stackunderflow 2"},   // colorimage: seven operands
  };
  // clang-format on
  for (const Case &c : cases) {
    define_op("op", c.code);
    ASSERT_EQ(run(std::string(c.program) + " pop $error /errorname get 20 string cvs print ( ) print count =="), 0);
    EXPECT_EQ(printed(), c.expected) << c.program;
    run("clear");
  }
}

// What a procedure returned goes back as it is, even when graphics
// operators ran inside the procedure before it: an error it signalled is
// not signalled again, an exit leaves the loop around the operator.
TEST_F(Graphics, AProceduresResultGoesBackAsItIsAfterInnerOperators) {
  // clang-format off
  struct Case {
    const char *before, *after, *expected;
  } cases[] = {
      {"{ 1 2 3 4 (k) {",
       " 7 8 9 10 11 12 13 1 0 div } .exec4cache } stopped 20 string cvs print "
       "( ) print $error /errorname get 20 string cvs print ( ) print count ==",
       "true undefinedresult 9"},
      {"{ 1 2 3 4 (k) {",
       " 7 8 9 10 11 12 13 exit } .exec4cache } loop (left) print ( ) print count ==", "left 7"},
  };
  // clang-format on
  for (const Case &c : cases) {
    for (const char *inner : {"", " 0 0 moveto 2 setlinewidth currentpoint pop pop"}) {
      ASSERT_EQ(run(std::string(c.before) + inner + c.after), 0) << inner << c.after;
      EXPECT_EQ(printed(), c.expected) << inner << c.after;
      run("clear");
    }
  }
}

TEST_F(Graphics, StrokepathWarnsEachTime) {
  ASSERT_EQ(run("0 0 moveto 5 5 lineto strokepath strokepath"), 0);
  EXPECT_EQ(genv::count_posted("WARNING: Ignored operator: strokepath"), 2);
  EXPECT_EQ(GC.path_count, 2);
}

TEST_F(Graphics, InitLeavesNoDriverAndDefaultColours) {
  ASSERT_EQ(GPS_Init(), 0);
  EXPECT_EQ(GC.driver, nullptr);
  EXPECT_EQ(GC.rgb_packed, 0u);
  EXPECT_EQ(GC.page_color, 0xFFFFFFu);
  EXPECT_EQ(GC.page_device, PageDeviceDict);
  EXPECT_EQ(PS_GSP, 0);
}

TEST_F(Graphics, ResetWithoutDriverKeepsTheBinding) {
  ASSERT_EQ(run("1 2 3 gsave gsave"), 0);
  Recorder_Clear();
  Reset_GPS(nullptr, 0x0000FF, 0x00FF00);
  EXPECT_EQ(GC.driver, &Recorder_Driver);
  EXPECT_EQ(PS_VSP, 0);
  EXPECT_EQ(PS_GSP, 0);
  EXPECT_EQ(GC.page_color, 0x00FF00u);
  EXPECT_STREQ(genv::log(), "SetColor 0000ff\nInitGraphics\nSetColor 0000ff\n");
}

TEST_F(Graphics, SaveRestoreDepths) {
  // save, gsave, restore: back to the state before the save.
  ASSERT_EQ(run("/s save def 3 setlinewidth gsave 5 setlinewidth s restore"), 0);
  EXPECT_EQ(PS_GSP, 0);
  EXPECT_EQ(GC.line_width, 1.0f);
  // After save alone grestore does nothing; restore brings the state back.
  ASSERT_EQ(run("/s save def 4 setlinewidth grestore currentlinewidth = s restore"), 0);
  EXPECT_EQ(printed(), "4.");
  EXPECT_EQ(GC.line_width, 1.0f);
  // save then gsave: grestore keeps returning to the gsave's state.
  ASSERT_EQ(run("/s save def 2 setlinewidth gsave 6 setlinewidth grestore currentlinewidth = "
                "7 setlinewidth grestore currentlinewidth = 8 setlinewidth grestoreall "
                "currentlinewidth = s restore"),
            0);
  EXPECT_EQ(printed(), "2.2.2.");  // = ends no print line
  EXPECT_TRUE(posted("WARNING: keep on stack top level gsave made with 'save' ... "));
  EXPECT_EQ(PS_GSP, 0);
}

// initgraphics keeps the state the save recorded, so the restore brings it
// back and no state made after the save outlives it.
TEST_F(Graphics, InitgraphicsKeepsTheStateOfTheSave) {
  ASSERT_EQ(run("2 setlinewidth /s save def 9 setlinewidth gsave initgraphics 3 setlinewidth s restore"), 0);
  EXPECT_FALSE(posted("WARNING: PS_restore, PS_grestore is ignored, because gsave stack underflow"));
  EXPECT_EQ(GC.line_width, 2.0f);
  EXPECT_EQ(PS_GSP, 0);
}

TEST_F(Graphics, RestoreOverSeveralLevels) {
  ASSERT_EQ(run("/s save def 2 setlinewidth save pop 3 setlinewidth gsave save pop s restore"), 0);
  EXPECT_EQ(PS_GSP, 0);
  EXPECT_EQ(GC.line_width, 1.0f);
}

TEST_F(Graphics, FifteenSavesUseTheLastRecord) {
  std::string program = "/s save def";
  for (int i = 1; i < 15; i++) program += " save pop";
  ASSERT_EQ(run(program + " { save } stopped = count ="), 0);
  EXPECT_EQ(printed(), "true0");
  EXPECT_EQ(PS_GSP, 15);
  ASSERT_EQ(run("s restore"), 0);
  EXPECT_EQ(PS_GSP, 0);
}

}  // namespace
