// Optional parameters: host variables registered (also before start-up)
// and read and set from PostScript.
#include <string>

#include "bracket.h"
#include "optparam.h"
#include "ops_fixture.h"

namespace {

// Registered by address and written by setoptparam, so these must live as long as the interpreter.
int32_t Delay = 30, Shadow = 1, Second = 2;
// Eight bytes hold seven characters and the NUL.
char Language[8] = "en";

void register_early() {
  // Registered before the interpreter exists: names become IDs later.
  EXPECT_EQ(PS_registeroptparam_int("autosavedelay", &Delay), 1);
  EXPECT_TRUE(kenv::posted("INFO: Registering integer autosavedelay"));
  // Registration returns the entry's number, counted from 1; 0 means refused. The size passed
  // along is what limits later writes.
  EXPECT_EQ(PS_registeroptparam_str("language", Language, sizeof Language), 2);
  EXPECT_TRUE(kenv::posted("INFO: Registering string language"));
}

// The tests share one interpreter, one parameter table and the host variables, so a value set by
// one test is still there in the next, and their order matters.
struct OptParam : opsenv::Started {
  static void SetUpTestSuite() {
    // A repeated set-up must not register again: the table would grow and the numbers 3 and 4
    // below would no longer come back.
    static bool done = false;
    StartOnce(register_early);
    if (done) return;
    done = true;
    EXPECT_EQ(PS_registeroptparam_int("shadowed", &Shadow), 3);
    EXPECT_EQ(PS_registeroptparam_int("shadowed", &Second), 4);
  }
  // Starts from an empty stack, so the operands a failing program leaves can be counted in PS_VSP
  // afterwards. An error code is a name ID, which PS_Name turns into text; success gives "".
  static std::string error_of(const std::string &program) {
    PS_VSP = 0;
    int code = psenv::run(program);
    return code ? PS_Name(code) : "";
  }
};

TEST_F(OptParam, IntegersAreReadAndSetInTheHostVariable) {
  EXPECT_EQ(psenv::run("/autosavedelay getoptparam"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_VStack[0].type, PST_INTEGER);
  EXPECT_EQ(PS_VStack[0].value.i, 30);
  EXPECT_EQ(psenv::run("/autosavedelay -5 setoptparam"), 0);
  EXPECT_EQ(Delay, -5);
  // The one value left is the 30 read earlier: setoptparam took both its operands and pushed
  // nothing.
  EXPECT_EQ(PS_VSP, 1);
}

TEST_F(OptParam, StringsAreReadOnlyCopiesOfTheHostBuffer) {
  EXPECT_EQ(psenv::run("/language getoptparam"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_TYPE(PS_VStack[0]), PST_STRING);
  EXPECT_NE(PS_VStack[0].value.s, (uint8_t *)Language);
  EXPECT_TRUE(PS_InVM(PS_VStack[0].value.s));
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), "en");
  // Read-only: setoptparam is the one way in, and it is refused in the
  // restricted state; a text read before it keeps what it read.
  EXPECT_NE(psenv::run("dup 0 (D) 0 get put"), 0);
  // Drops what the failed put left, keeping the string read first for the checks below.
  PS_VSP = 1;
  EXPECT_EQ(psenv::run("/language (fr) setoptparam"), 0);
  EXPECT_EQ(std::string((const char *)PS_VStack[0].value.s, PS_VStack[0].length), "en");
  EXPECT_EQ(psenv::run("/language (en) setoptparam"), 0);
  EXPECT_STREQ(Language, "en");
  PS_VSP = 0;
  // A longer text keeps the size minus one bytes and the NUL.
  EXPECT_EQ(psenv::run("/language (abcdefghij) setoptparam /language getoptparam length"), 0);
  EXPECT_STREQ(Language, "abcdefg");
  // The length is that of the shortened text: ten letters were given, seven were kept.
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, 7);
  EXPECT_EQ(psenv::run("/language () setoptparam"), 0);
  EXPECT_STREQ(Language, "");
}

TEST_F(OptParam, ErrorsLeaveTheOperandsAndTheVariables) {
  // A value of the other kind, a string for an integer or the reverse, gives undefinedresult. A
  // real, or a name given as a string, gives typecheck below.
  EXPECT_EQ(error_of("/autosavedelay (5) setoptparam"), "undefinedresult");
  EXPECT_EQ(PS_VSP, 2);
  EXPECT_EQ(error_of("/language 5 setoptparam"), "undefinedresult");
  EXPECT_EQ(error_of("/neverregistered getoptparam"), "undefined");
  EXPECT_EQ(PS_VSP, 1);
  EXPECT_EQ(error_of("/neverregistered 1 setoptparam"), "undefined");
  EXPECT_EQ(error_of("(autosavedelay) getoptparam"), "typecheck");
  EXPECT_EQ(error_of("/autosavedelay 1.5 setoptparam"), "typecheck");
  EXPECT_EQ(error_of("1 setoptparam"), "stackunderflow");
  EXPECT_EQ(error_of("getoptparam"), "stackunderflow");
  // The value set by the first test, unchanged by the failures above.
  EXPECT_EQ(Delay, -5);
}

TEST_F(OptParam, TheFirstRegistrationOfANameWins) {
  // Setting and reading both go to the first entry of that name, so Second is never reached.
  EXPECT_EQ(psenv::run("/shadowed 9 setoptparam /shadowed getoptparam"), 0);
  EXPECT_EQ(Shadow, 9);
  EXPECT_EQ(Second, 2);
  // The index counts from 0, so the third registration is found at 2. A name that is missing gives
  // the number of entries, 4 at this point, which is why this test must run before the table is
  // filled.
  EXPECT_EQ(PS_findoptparam(PS_LookUp_Name("shadowed", 0)), 2);
  EXPECT_EQ(PS_findoptparam(PS_LookUp_Name("neverregistered", 0)), 4);
}

TEST_F(OptParam, ABufferWithoutRoomForItsNulIsRefused) {
  char none[1];
  // Size 0 leaves no room even for the NUL, so the call returns 0 and the name stays unknown.
  EXPECT_EQ(PS_registeroptparam_str("noroom", none, 0), 0);
  EXPECT_EQ(error_of("/noroom getoptparam"), "undefined");
}

// Runs last: the table stays full for the rest of the process.
TEST_F(OptParam, ZFullTableRefusesWithAMessage) {
  // Static because the table keeps its address after the test has returned.
  static int32_t spare;
  int32_t count = 0;
  while (count < PS_OPTPARAMS_MAX) {
    int32_t r = PS_registeroptparam_int("filler", &spare);
    // The same name takes a new entry each time. A refusal returns 0 and ends the test here;
    // without this check the loop would never end.
    ASSERT_GT(r, count);
    count = r;
  }
  psenv::messages().clear();
  EXPECT_EQ(PS_registeroptparam_int("onetoomany", &spare), 0);
  EXPECT_TRUE(psenv::posted("ERROR: Too many optparams, can't register integer onetoomany"));
  EXPECT_EQ(PS_registeroptparam_str("onetoomany", Language, 8), 0);
  EXPECT_TRUE(psenv::posted("ERROR: Too many optparams, can't register string onetoomany"));
  // A full table refuses new entries but still serves the old ones.
  EXPECT_EQ(psenv::run("/autosavedelay getoptparam"), 0);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, -5);
}

}  // namespace
