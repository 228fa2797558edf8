// A full name pool refuses new texts with an error and never hands out the
// empty name, so no two texts ever share a dictionary key.
#include <stdio.h>

#include "kernel_env.h"

namespace {

using kenv::Kernel;

TEST_F(Kernel, FullPoolRefusesNewNamesWithAnError) {
  char text[32];
  int32_t first = 0, last = 0;
  int32_t i = 0;
  while (PSNamePoolSize < PS_NAMEPOOL_MAX) {
    snprintf(text, sizeof text, "name-%d", i++);
    int32_t id = PS_LookUp_Name(text, 1);
    ASSERT_GT(id, 0);
    if (!first) first = id;
    last = id;
  }
  EXPECT_EQ(last, 68958 + PS_NAMEPOOL_MAX);
  EXPECT_FALSE(kenv::posted("Name Pool overfull"));

  int32_t id = PS_LookUp_Name("one-too-many", 1);
  EXPECT_EQ(id, PS_NAME_POOLFULL);
  EXPECT_LT(id, 0);
  EXPECT_TRUE(kenv::posted("ERROR: Name Pool overfull on: one-too-many"));
  EXPECT_EQ(PS_LookUp_Name("one-too-many", 0), PS_NAME_POOLFULL);
  EXPECT_EQ(PS_LookUp_Name("one-too-many", -1), -1);
  EXPECT_EQ(PSNamePoolSize, PS_NAMEPOOL_MAX);

  // Earlier and computed names still resolve.
  EXPECT_EQ(PS_LookUp_Name("name-0", -1), first);
  EXPECT_STREQ(PS_Name(last), text);
  EXPECT_EQ(PS_LookUp_Name("Az", 1), 116);
  EXPECT_EQ(PS_LookUp_Name("uni0041", 1), 3488);

  // Key makers report limitcheck instead of a key.
  PSOBJ_Struct s = kenv::string("fresh-string-key");
  int32_t key = 12345;
  EXPECT_LT(PS_cvn(s, 1), 0);
  EXPECT_EQ(PS_dictkey(s, 1, &key), limitcheck);
  EXPECT_EQ(PS_dictkey(s, -1, &key), undefined);
  EXPECT_EQ(PS_dictkey(PS_MakeBool(1), 1, &key), limitcheck);  // never made before
  EXPECT_EQ(key, 12345);
  EXPECT_LT(PS_cvn(PS_MakeReal(2.75f), 1), 0);

  // Nothing lands under the empty name.
  EXPECT_EQ(PS_known(PS_userdict, 0), -1);
}

}  // namespace
