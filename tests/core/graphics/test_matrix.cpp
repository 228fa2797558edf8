// Matrices: the functions and the matrix operators, singular matrices
// and short matrix arrays.
#include "graph_env.h"

namespace {

using genv::Graphics;
using genv::numbers;
using genv::run;

// Checks matrix arithmetic twice: by direct calls on PS_Matrix values, and through the PostScript
// operators, whose results are read from the operand stack. This helper compares the six elements
// in the order a b c d tx ty and indexes want unchecked, so the list must hold six values. The
// operator tests clear the stack before each program, because they compare its whole content or
// depth.
void expect_matrix(const PS_Matrix &m, std::vector<float> want) {
  const float have[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(have[i], want[i], 1e-5) << i;
}

TEST(Matrix, Functions) {
  PS_Matrix m = {0, 1, -1, 0, 0, 0};
  PS_invertmatrix(&m);  // a true inverse also for rotations
  expect_matrix(m, {0, -1, 1, 0, 0, 0});
  m = {2, 0, 0, 0, 0, 0};
  PS_invertmatrix(&m);  // singular: unchanged
  expect_matrix(m, {2, 0, 0, 0, 0, 0});
  // The variant with the underscore reports a singular matrix, where the other silently leaves it
  // as it was.
  EXPECT_EQ(PS_invertmatrix_(&m), undefinedresult);
  m = {2, 0, 0, 4, 6, 8};
  ASSERT_EQ(PS_invertmatrix_(&m), 0);
  expect_matrix(m, {0.5f, 0, 0, 0.25f, -3, -2});
  m = {1, 0, 0, 1, 0, 0};
  PS_translate(&m, 3, 4);
  PS_scale(&m, 2, 3);
  expect_matrix(m, {2, 0, 0, 3, 3, 4});
  // The rotation acts before the scale already in m: the x axis turns to y and is then scaled by
  // 3, and the offset 3 4 stays.
  PS_rotate(&m, 90);
  expect_matrix(m, {0, 3, -2, 0, 3, 4});
  PS_Matrix n = {1, 0, 0, 1, 5, 5};
  m = {2, 0, 0, 2, 0, 0};
  PS_concatmatrix(&m, &n);  // n first, then m
  expect_matrix(m, {2, 0, 0, 2, 10, 10});
}

TEST(Matrix, SingularSubstitutes) {
  PS_Matrix m = {0, 0, 0, 0, 5, 5};
  float x = 1, y = 1;
  // A singular matrix is inverted as if only its offset counted: 1 - 5 = -4.
  PS_itransform(&m, &x, &y);
  EXPECT_EQ(x, -4);
  EXPECT_EQ(y, -4);
  x = 1, y = 1;
  PS_idtransform(&m, &x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
}

TEST_F(Graphics, MatrixOperatorTable) {
  // clang-format off
  struct Case {
    // Arrays of four work as matrices without an offset: currentmatrix fills just the four, and
    // setmatrix takes the offset as 0 0.
    const char *program;
    std::vector<double> stack;
  } cases[] = {
      {"1 1 [0 0 0 0 5 5] itransform", {-4, -4}},
      {"1 1 [0 0 0 0 5 5] idtransform", {1, 1}},
      {"3 4 [2 0 0 2 1 1] transform", {7, 9}},
      {"3 4 [2 0 0 2 1 1] dtransform", {6, 8}},
      {"[2 0 0 2 0 0] [1 0 0 1 5 5] matrix concatmatrix aload pop", {2, 0, 0, 2, 5, 5}},
      {"[0 1 -1 0 0 0] matrix invertmatrix aload pop", {0, -1, 1, 0, 0, 0}},
      {"4 array currentmatrix aload pop", {1000 / 72.0, 0, 0, 1000 / 72.0}},
      {"gsave [1 2 3 4] setmatrix matrix currentmatrix aload pop grestore", {1, 2, 3, 4, 0, 0}},
      {"2 3 matrix scale aload pop", {2, 0, 0, 3, 0, 0}},
      {"matrix defaultmatrix aload pop", {1, 0, 0, -1, 0, 0}},
  };
  // clang-format on
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("clear ") + c.program), 0) << c.program;
    std::vector<double> have = numbers();
    ASSERT_EQ(have.size(), c.stack.size()) << c.program;
    for (size_t i = 0; i < have.size(); i++) EXPECT_NEAR(have[i], c.stack[i], 1e-4) << c.program;
  }
  run("clear");
}

TEST_F(Graphics, MatrixOperatorErrors) {
  PS_Matrix before = GC.ctm;
  // clang-format off
  struct Case {
    const char *program;
    int32_t error;
    int depth;
  } cases[] = {
      {"[2 0 0 0 0 0] matrix invertmatrix", undefinedresult, 2},
      {"(a) 1 translate", typecheck, 2},
      {"1 matrix translate", stackunderflow, 2},
      {"true setpacking { 1 0 0 1 0 0 } false setpacking cvlit concat", typecheck, 1},
      {"(abcdef) setmatrix", typecheck, 1},
      {"1 2 3 concatmatrix", typecheck, 3},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string("clear ") + c.program), c.error) << c.program;
    // A refused operator leaves its operands on the stack, so the depth is what the program
    // pushed.
    EXPECT_EQ(PS_VSP, c.depth) << c.program;
    GC.ctm = before;
  }
  run("clear");
}

}  // namespace
