// libFuzzer target for the charstring walk and the number forms. The first
// byte picks the form, the cipher, the lead bytes and a token after which a
// callback ends the walk; the rest is the charstring. The walk must stay
// inside the bytes and answer what ended it; an enciphered charstring must
// walk as its deciphered copy does; what a walk read, written back, must
// walk the same again; DICT numbers must read back as written.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "charstring.h"
#include "codec.h"

namespace {

const int kStopped = 77;

struct Token {
  int op;  // -1 for a number
  CHS_Number n;
  std::vector<uint8_t> mask;
  bool operator==(const Token &o) const {
    return op == o.op && n.i == o.n.i && n.fixed == o.n.fixed && mask == o.mask;
  }
};

struct Record {
  int form;
  size_t stop_after;  // 0: never
  int32_t numbers;    // read so far, standing in for the stems of a hint mask
  std::vector<Token> tokens;
};

int end_or_go(Record *r) { return r->stop_after && r->tokens.size() >= r->stop_after ? kStopped : 0; }

int on_number(void *user, CHS_Number n) {
  Record *r = (Record *)user;
  if (r->form == CHS_TYPE1 && n.fixed) abort();
  r->tokens.push_back({-1, n, {}});
  r->numbers++;
  return end_or_go(r);
}

int on_op(void *user, int op, CHS_Cursor *c) {
  Record *r = (Record *)user;
  if (op < 0 || op >= CHS_ESC + 256 || op == CHS_ESCAPE || (op < CHS_ESC && CHS_IsNumber(op, r->form)))
    abort();
  Token t = {op, {0, 0}, {}};
  if (r->form == CHS_TYPE2 && (op == CHS_HINTMASK || op == CHS_CNTRMASK)) {
    const uint32_t n = (uint32_t)(r->numbers / 2 + 7) / 8, at = c->at;
    const uint8_t *mask = CHS_Take(c, n);
    if (!mask) {
      if (c->at != at || n <= c->length - at) abort();
      return kStopped + 1;
    }
    if (mask != c->bytes + at || c->at != at + n || c->at > c->length) abort();
    t.mask.assign(mask, mask + n);
  }
  r->tokens.push_back(t);
  return end_or_go(r);
}

int walk(const uint8_t *bytes, size_t size, int form, int32_t lead, int cipher, size_t stop_after,
         Record *r) {
  *r = Record{form, stop_after, 0, {}};
  CHS_Cursor c;
  CHS_Open(&c, bytes, (uint32_t)size, lead, cipher);
  const CHS_Walk w = {form, on_number, on_op, r};
  int result = CHS_Run(&c, &w);
  if (c.at > c.length) abort();
  if (result == 0 && c.at != c.length) abort();
  if (c.cut && result != 0) abort();
  if (result != 0 && result != kStopped && result != kStopped + 1) abort();
  return result;
}

// The tokens written back: numbers in their shortest form (a fixed value
// as it came), operators, hint masks.
std::vector<uint8_t> write_back(const std::vector<Token> &tokens, int form) {
  std::vector<uint8_t> out;
  uint8_t b[CHS_NUMBER_ROOM];
  for (const Token &t : tokens) {
    int n;
    if (t.op >= 0) {
      n = CHS_PutOp(b, t.op);
    } else if (t.n.fixed) {
      b[0] = CHS_FIVE;
      for (int k = 0; k < 4; k++) b[1 + k] = (uint8_t)((uint32_t)t.n.i >> (8 * (3 - k)));
      n = 5;
    } else {
      n = CHS_PutNumber(b, t.n.i, form);
    }
    if (n <= 0 || n > CHS_NUMBER_ROOM) abort();
    out.insert(out.end(), b, b + n);
    out.insert(out.end(), t.mask.begin(), t.mask.end());
  }
  return out;
}

void dict_numbers(const uint8_t *data, size_t size) {
  CHS_Cursor c;
  CHS_Open(&c, data, (uint32_t)size, 0, 0);
  for (int b; (b = CHS_Byte(&c)) >= 0;) {
    if (!CHS_IsNumber(b, CHS_DICT)) continue;
    CHS_Number n;
    if (!CHS_ReadNumber(&c, b, CHS_DICT, &n)) {
      if (c.at != c.length) abort();
      break;
    }
    uint8_t out[CHS_NUMBER_ROOM];
    int k = CHS_PutNumber(out, n.i, CHS_DICT);
    CHS_Cursor back;
    CHS_Open(&back, out, (uint32_t)k, 0, 0);
    CHS_Number again;
    if (k <= 0 || !CHS_ReadNumber(&back, CHS_Byte(&back), CHS_DICT, &again) || again.i != n.i ||
        back.at != back.length)
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *in, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const int form = in[0] & 1 ? CHS_TYPE2 : CHS_TYPE1;
  const int cipher = form == CHS_TYPE1 && (in[0] >> 1 & 1);  // Type 2 is never enciphered
  const int32_t lead = (in[0] >> 2 & 7) - 1;                 // -1 to 6
  const size_t stop_after = in[0] >> 5;                      // 0 to 7 tokens
  const uint8_t *data = in + 1;
  size--;

  Record first, plain;
  int result = walk(data, size, form, lead, cipher, stop_after, &first);
  if (cipher) {
    std::vector<uint8_t> copy(data, data + size);
    cdecrypt(copy.data(), (int32_t)copy.size(), T1_CHARSTRING_KEY);
    if (walk(copy.data(), copy.size(), form, lead, 0, stop_after, &plain) != result ||
        !(plain.tokens == first.tokens))
      abort();
  }
  if (result == 0) {
    std::vector<uint8_t> again = write_back(first.tokens, form);
    Record second;
    if (walk(again.data(), again.size(), form, -1, 0, 0, &second) != 0 ||
        !(second.tokens == first.tokens))
      abort();
  }
  dict_numbers(data, size);
  return 0;
}
