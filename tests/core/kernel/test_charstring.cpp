// The charstring walk and number forms: every form at its boundaries both
// ways, the walk's tokens and escapes, charstrings cut short, callbacks
// that end the walk, hint masks, and the cipher with its lead bytes.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "charstring.h"
#include "codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The walk as text: numbers, "op<n>", and a hint mask's bytes as "[..]".
struct Trace {
  std::string text;
  // Grows over the whole walk and is never reset, since trace_op derives the length of a hint mask
  // from it. A walk traced with a mask must therefore have only stem operands in front of it.
  int32_t numbers = 0;
  int stop_at_op = -1;  // an operator that ends the walk with 9
};

int trace_number(void *user, CHS_Number n) {
  Trace *t = (Trace *)user;
  t->text += n.fixed ? std::to_string(CHS_Value(n)).substr(0, 4) + "f " : std::to_string(n.i) + " ";
  t->numbers++;
  return 0;
}

int trace_op(void *user, int op, CHS_Cursor *c) {
  Trace *t = (Trace *)user;
  t->text += "op" + std::to_string(op) + " ";
  if (op == CHS_HINTMASK) {
    // Two numbers make a stem and each stem has one bit in the mask, rounded up to whole bytes: 4
    // numbers are 2 stems, (2 + 7) / 8 = 1 byte. The bytes must be taken here, or the walk would
    // go on to read them as tokens.
    const uint8_t *mask = CHS_Take(c, (uint32_t)(t->numbers / 2 + 7) / 8);
    if (!mask) return 8;
    t->text += "[" + std::to_string(mask[0]) + "] ";
  }
  // Any answer but 0 ends the walk and comes back from CHS_Run; 8 for a refused mask and 9 for the
  // chosen operator tell the two endings apart.
  return op == t->stop_at_op ? 9 : 0;
}

// The caller owns the cursor so that it can check at and cut afterwards. The cursor points into b,
// which is often a temporary, so its bytes must not be read once the call's statement is over.
int walk(const Bytes &b, int form, Trace *t, CHS_Cursor *c, int32_t lead = -1, int cipher = 0) {
  CHS_Open(c, b.data(), (uint32_t)b.size(), lead, cipher);
  const CHS_Walk w = {form, trace_number, trace_op, t};
  return CHS_Run(c, &w);
}

TEST(Charstring, NumbersTakeTheirShortestFormAndReadBack) {
  // clang-format off
  struct {
    // Two-byte forms carry on where one byte ends: 250, 255 is (250 - 247) * 256 + 255 + 108 =
    // 1131, and 251, 0 is -0 - 108 = -108.
    int32_t v;
    int form;
    Bytes bytes;
    const char *why;
  } rows[] = {
      {0, CHS_TYPE1, {139}, "zero is the bias"},
      {107, CHS_TYPE1, {246}, "the largest one-byte number"},
      {-107, CHS_TYPE1, {32}, "the smallest one-byte number"},
      {108, CHS_TYPE1, {247, 0}, "the first positive two-byte number"},
      {1131, CHS_TYPE1, {250, 255}, "the last positive two-byte number"},
      {-108, CHS_TYPE1, {251, 0}, "the first negative two-byte number"},
      {-1131, CHS_TYPE1, {254, 255}, "the last negative two-byte number"},
      {1132, CHS_TYPE1, {255, 0, 0, 4, 108}, "Type 1 goes to 32 bits past two bytes"},
      {-1132, CHS_TYPE1, {255, 255, 255, 251, 148}, "negative 32-bit numbers"},
      {INT32_MIN, CHS_TYPE1, {255, 128, 0, 0, 0}, "the whole 32-bit range"},
      {1132, CHS_TYPE2, {28, 4, 108}, "Type 2 has 16 bits past two bytes"},
      {-32768, CHS_TYPE2, {28, 128, 0}, "the smallest 16-bit number"},
      {32767, CHS_TYPE2, {28, 127, 255}, "the largest 16-bit number"},
      {32768, CHS_DICT, {29, 0, 0, 128, 0}, "DICT data go to 32 bits past 16"},
      {-40000, CHS_DICT, {29, 255, 255, 99, 192}, "negative 32-bit DICT numbers"},
  };
  // clang-format on
  for (const auto &r : rows) {
    uint8_t out[CHS_NUMBER_ROOM];
    int n = CHS_PutNumber(out, r.v, r.form);
    EXPECT_EQ(Bytes(out, out + n), r.bytes) << r.why;
    CHS_Cursor c;
    // Reads the expected bytes rather than out, so the reader is checked on its own even if the
    // writer is wrong.
    CHS_Open(&c, r.bytes.data(), (uint32_t)r.bytes.size(), -1, 0);
    int first = CHS_Byte(&c);
    ASSERT_TRUE(CHS_IsNumber(first, r.form)) << r.why;
    CHS_Number back;
    // The first byte is already consumed and is passed in; the call takes only the bytes that
    // follow it.
    ASSERT_EQ(CHS_ReadNumber(&c, first, r.form, &back), 1) << r.why;
    EXPECT_EQ(back.i, r.v) << r.why;
    EXPECT_EQ(back.fixed, 0) << r.why;
    EXPECT_EQ(c.at, c.length) << r.why;
  }
  uint8_t out[CHS_NUMBER_ROOM];
  // A length of 0 is the refusal, so a caller has to check it before counting the number as
  // written.
  EXPECT_EQ(CHS_PutNumber(out, 32768, CHS_TYPE2), 0) << "Type 2 has no 32-bit integers";
  EXPECT_EQ(CHS_PutNumber(out, INT16_MIN - 1, CHS_TYPE2), 0);
}

TEST(Charstring, FormsDifferInWhatStartsANumber) {
  // clang-format off
  struct {
    int byte, form, number;
    const char *why;
  } rows[] = {
      {28, CHS_TYPE1, 0, "an operator code in Type 1"},
      {28, CHS_TYPE2, 1, "the 16-bit form"},
      {29, CHS_TYPE2, 0, "callgsubr"},
      {29, CHS_DICT, 1, "the DICT's 32-bit form"},
      {31, CHS_DICT, 0, "below the one-byte forms"},
      {32, CHS_TYPE1, 1, "the first one-byte number"},
      {255, CHS_TYPE2, 1, "the fixed form"},
  };
  // clang-format on
  for (const auto &r : rows) EXPECT_EQ(CHS_IsNumber(r.byte, r.form), r.number) << r.why;
}

TEST(Charstring, Type2FixedAndSixteenBitNumbers) {
  Trace t;
  CHS_Cursor c;
  // 28 -200, 255 1.5, 255 -0.5, 255 read as Type 1: one 32-bit integer.
  EXPECT_EQ(walk({28, 255, 56, 255, 0, 1, 128, 0, 255, 255, 255, 128, 0}, CHS_TYPE2, &t, &c), 0);
  EXPECT_EQ(t.text, "-200 1.50f -0.5f ");
  Trace t1;
  // The bytes 0 1 128 0 are 0x00018000 = 98304; the Type 2 walk above reads the same four as 98304
  // / 65536 = 1.5.
  EXPECT_EQ(walk({255, 0, 1, 128, 0}, CHS_TYPE1, &t1, &c), 0);
  EXPECT_EQ(t1.text, "98304 ");
}

TEST(Charstring, WalkHandsOutNumbersOperatorsAndEscapes) {
  Trace t;
  CHS_Cursor c;
  // 0 500 hsbw 10 10 rmoveto 3 2 div seac-less escape 33, escape 255, endchar.
  Bytes b = {139, 248, 136, 13, 149, 149, 21, 142, 141, 12, 12, 12, 33, 12, 255, 14};
  EXPECT_EQ(walk(b, CHS_TYPE1, &t, &c), 0);
  // An escape 12 n arrives as operator 32 + n, above every one-byte operator: 12 12 is 44, 12 33
  // is 65, 12 255 is 287. The number 248, 136 is 256 + 136 + 108 = 500.
  EXPECT_EQ(t.text, "0 500 op13 10 10 op21 3 2 op44 op65 op287 op14 ");
  EXPECT_EQ(c.cut, 0);
  EXPECT_EQ(CHS_DIV, 44);
  EXPECT_EQ(CHS_SETCURRENTPOINT, 65);
}

TEST(Charstring, CutShortEndsTheWalkAndSaysWhere) {
  // clang-format off
  struct {
    Bytes bytes;
    int form, cut;
    const char *text, *why;
  } rows[] = {
      {{139, 247}, CHS_TYPE1, CHS_CUT_NUMBER, "0 ", "a two-byte number without its second"},
      {{255, 0, 0, 1}, CHS_TYPE1, CHS_CUT_NUMBER, "", "a 32-bit number short of a byte"},
      {{28, 1}, CHS_TYPE2, CHS_CUT_NUMBER, "", "a 16-bit number short of a byte"},
      {{139, 14, 12}, CHS_TYPE1, CHS_CUT_ESCAPE, "0 op14 ", "an escape as the last byte"},
      {{}, CHS_TYPE2, 0, "", "no bytes at all"},
  };
  // clang-format on
  for (const auto &r : rows) {
    Trace t;
    CHS_Cursor c;
    // A cut walk still returns 0, so only c.cut tells it from a complete one; tokens before the
    // cut have already been handed out.
    EXPECT_EQ(walk(r.bytes, r.form, &t, &c), 0) << r.why;
    EXPECT_EQ(t.text, r.text) << r.why;
    EXPECT_EQ(c.cut, r.cut) << r.why;
    EXPECT_EQ(c.at, c.length) << r.why;
  }
}

TEST(Charstring, ACallbackEndsTheWalkWithItsAnswer) {
  Trace t;
  t.stop_at_op = CHS_RETURN;
  CHS_Cursor c;
  EXPECT_EQ(walk({139, 11, 140, 14}, CHS_TYPE1, &t, &c), 9);
  EXPECT_EQ(t.text, "0 op11 ");
  EXPECT_EQ(c.at, 2u) << "nothing after the operator that ended it is read";
}

TEST(Charstring, HintMaskBytesAreTakenInPlace) {
  Trace t;
  CHS_Cursor c;
  // Two stems, hintmask with one byte of mask, which is no number: 0xC0 = 192.
  EXPECT_EQ(walk({139, 149, 149, 149, 18, 19, 192, 14}, CHS_TYPE2, &t, &c), 0);
  EXPECT_EQ(t.text, "0 10 10 10 op18 op19 [192] op14 ");
  Trace cut;
  // Two numbers are one stem and need one mask byte, but none is left, so trace_op answers 8.
  EXPECT_EQ(walk({139, 149, 18, 19}, CHS_TYPE2, &cut, &c), 8) << "a mask past the end";
  EXPECT_EQ(c.at, 4u);
  const uint8_t two[] = {1, 2};
  CHS_Open(&c, two, 2, -1, 0);
  EXPECT_EQ(CHS_Take(&c, 3), nullptr);
  EXPECT_EQ(c.at, 0u) << "a refused take does not move";
  EXPECT_EQ(CHS_Take(&c, 2), two);
  // Taking nothing at the very end gives a pointer, not null, which keeps null for refusals.
  EXPECT_EQ(CHS_Take(&c, 0), two + 2);
  CHS_Open(&c, two, 2, -1, 1);
  EXPECT_EQ(CHS_Take(&c, 1), nullptr) << "enciphered bytes in place are no mask";
}

TEST(Charstring, CipheredBytesWalkAsTheirPlainCopy) {
  // lead bytes "abcd", then 0 500 hsbw 10 10 rmoveto endchar.
  Bytes plain = {'a', 'b', 'c', 'd', 139, 248, 136, 13, 149, 149, 21, 14};
  Bytes ciphered = plain;
  // Enciphers in place, lead bytes included, because each cipher byte changes the key for the next
  // one.
  T1_Encrypt(ciphered.data(), (int32_t)ciphered.size(), T1_CHARSTRING_KEY);
  // clang-format off
  struct {
    int32_t lead;
    // Without a lead, 'a' is 97 and reads as 97 - 139 = -42.
    const char *text, *why;
  } rows[] = {
      {4, "0 500 op13 10 10 op21 op14 ", "the usual four lead bytes"},
      {-1, "-42 -41 -40 -39 0 500 op13 10 10 op21 op14 ", "no lead: the lead bytes read as numbers"},
      {20, "", "a lead longer than the charstring drops all of it"},
  };
  // clang-format on
  for (const auto &r : rows) {
    Trace t;
    CHS_Cursor c;
    EXPECT_EQ(walk(ciphered, CHS_TYPE1, &t, &c, r.lead, 1), 0) << r.why;
    EXPECT_EQ(t.text, r.text) << r.why;
    Trace p;
    walk(plain, CHS_TYPE1, &p, &c, r.lead, 0);
    EXPECT_EQ(p.text, r.text) << r.why;
  }
}

TEST(Charstring, OperatorsWriteOneOrTwoBytes) {
  uint8_t out[2];
  ASSERT_EQ(CHS_PutOp(out, CHS_ENDCHAR), 1);
  EXPECT_EQ(out[0], 14);
  ASSERT_EQ(CHS_PutOp(out, CHS_FLEX), 2);
  // The reverse of the walk's numbering: an operator from 32 up is written as 12 and then its code
  // less 32.
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{12, 35}));
  ASSERT_EQ(CHS_PutOp(out, CHS_SEAC), 2);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{12, 6}));
}

}  // namespace
