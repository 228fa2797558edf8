// Reading DVI files for the runner's DVI operators. Every length and
// offset a file gives is checked against the bytes it holds before it is
// followed or allocated.
#include "dviscan.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "xrt.h"

namespace {

enum {
  SET1 = 128, SET2 = 129, SET_RULE = 132, PUT1 = 133, PUT_RULE = 137, NOP = 138, BOP = 139,
  EOP = 140, PUSH = 141, POP = 142, W0 = 147, X0 = 152, Y0 = 161,
  Z0 = 166, FNT_NUM_0 = 171, FNT1 = 235, FNT4 = 238, XXX1 = 239, XXX4 = 242, FNT_DEF1 = 243,
  FNT_DEF4 = 246, PRE = 247, POST = 248, POST_POST = 249, PACKED_BOP = 254, FILLER = 223
};

// A bounded reader: reading past the file's end marks it bad and gives 0.
struct In {
  FILE *f;
  int64_t size;
  int64_t pos;
  bool bad;
};

bool seek(In &in, int64_t offset) {
  if (offset < 0 || offset > in.size || fseeko(in.f, offset, SEEK_SET) != 0) {
    in.bad = true;
    return false;
  }
  in.pos = offset;
  return true;
}

int byte(In &in) {
  int c = in.pos < in.size ? getc(in.f) : EOF;
  if (c == EOF) {
    in.bad = true;
    return 0;
  }
  in.pos++;
  return c;
}

uint32_t unum(In &in, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | (uint32_t)byte(in);
  return v;
}

int32_t snum(In &in, int n) {
  uint32_t v = unum(in, n);
  if (n < 4 && (v >> (8 * n - 1)) & 1) v |= ~0u << (8 * n);
  return (int32_t)v;
}

bool skip(In &in, int64_t n) {
  if (n < 0 || n > in.size - in.pos) {
    in.bad = true;
    return false;
  }
  return seek(in, in.pos + n);
}

bool bytes(In &in, int64_t n, std::string *out) {
  if (n < 0 || n > in.size - in.pos) {
    in.bad = true;
    return false;
  }
  out->resize((size_t)n);
  if (n && fread(&(*out)[0], 1, (size_t)n, in.f) != (size_t)n) {
    in.bad = true;
    return false;
  }
  in.pos += n;
  return true;
}

bool fail(const char *prefix, const char *text) {
  message(prefix, text);
  return false;
}

bool read_preamble(In &in, DVIStructure *dvi) {
  if (byte(in) != PRE) return fail("ERROR: ", "DVI file doesn't start with preambole.");
  if (byte(in) != 2) return fail("ERROR: ", "Bad version of DVI-file for me.");
  dvi->num = unum(in, 4);
  dvi->den = unum(in, 4);
  dvi->mag = unum(in, 4);
  int k = byte(in);
  if (!bytes(in, k, &dvi->comment) || in.bad) return fail("ERROR: ", "DVI file corrupted");
  return true;
}

// The postamble's offset from the file's tail: the byte before the last
// run of at least four fillers is the identification, the four before it
// the offset.
bool find_postamble(In &in, int64_t *q) {
  int64_t n = in.size < 516 ? in.size : 516;
  std::string tail;
  if (!seek(in, in.size - n) || !bytes(in, n, &tail)) return fail("ERROR: ", "DVI file corrupted");
  const uint8_t *b = (const uint8_t *)tail.data();
  int64_t i = n - 1, start = -1;
  while (i >= 0 && start < 0) {
    if (b[i] != FILLER) {
      i--;
      continue;
    }
    int64_t end = i;
    while (i >= 0 && b[i] == FILLER) i--;
    if (end - i >= 4) start = i + 1;
  }
  if (start < 5) return fail("ERROR: ", "DVI file corrupted");
  if (b[start - 1] != 2) message("ERROR: ", "Wrong version of DVI output in postamble.");
  const uint8_t *p = b + start - 5;
  *q = (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
  return true;
}

bool read_font_def(In &in, int op, DVIStructure *dvi) {
  DVIFontDef font;
  int n = op - FNT_DEF1 + 1;
  font.number = n == 4 ? snum(in, 4) : (int32_t)unum(in, n);
  font.checksum = unum(in, 4);
  font.scaled = snum(in, 4);
  font.design = snum(in, 4);
  int a = byte(in), l = byte(in);
  if (a + l > 63) return fail("ERROR:", "Too long font name");
  if (!bytes(in, a + l, &font.name) || in.bad) return fail("ERROR: ", "DVI file corrupted");
  for (DVIFontDef &f : dvi->fonts)
    if (f.number == font.number) {
      f = font;
      return true;
    }
  dvi->fonts.push_back(font);
  return true;
}

// Offsets of a page index lie between the preamble and the postamble.
bool index_sane(const DVIStructure *dvi, int64_t first) {
  for (size_t i = 0; i + 1 < dvi->directory.size(); i++)
    if (dvi->directory[i] < first || dvi->directory[i] >= dvi->postamble) return false;
  return dvi->directory.back() == dvi->postamble;
}

void load_page_index(In &in, DVIStructure *dvi, int64_t first) {
  message("Loading Page Index from Global Special", "");
  std::vector<int64_t> directory(dvi->t + 1u);
  std::vector<int32_t> numbers(dvi->t + 1u);
  for (size_t i = 0; i <= dvi->t; i++) {
    numbers[i] = snum(in, 4);
    directory[i] = snum(in, 4);
  }
  std::swap(dvi->directory, directory);
  std::swap(dvi->numbers, numbers);
  dvi->indexed = !in.bad && index_sane(dvi, first);
  if (!dvi->indexed) message("ERROR: ", "Page index special out of the file, walking the pages");
}

// Reads one global special: its keyword is reported and only a page index
// is used.
bool read_special(In &in, int op, DVIStructure *dvi, int64_t first) {
  uint32_t k = unum(in, op - XXX1 + 1);
  if (in.bad || k > (uint64_t)(in.size - in.pos)) return fail("ERROR: ", "DVI file corrupted");
  int64_t end = in.pos + k;
  char keyword[65];
  int n = 0;
  while (in.pos < end) {
    int c = byte(in);
    if (c <= 32 || c >= 128 || c == '=' || c == ':') break;
    if (n < 64) keyword[n++] = (char)c;
  }
  keyword[n] = 0;
  message("Global special: ", keyword);
  if (!strcasecmp(keyword, "pageindex")) {
    if ((uint64_t)(end - in.pos) >= 8 * ((uint64_t)dvi->t + 1))
      load_page_index(in, dvi, first);
    else
      message("Too short pageindex", "");
  } else if (!strcasecmp(keyword, "header")) {
    message("Global header", "");
  } else if (!strncasecmp(keyword, "papersize", 9)) {
    message("Global papersize specification", "");
  } else if (!strncasecmp(keyword, "landscape", 9)) {
    message("Global landscape specification", "");
  } else {
    message("Skipped DVI Resource: ", keyword);
  }
  return seek(in, end);
}

// The index by walking the back pointers from the last page; each must
// lie between the preamble and the one after it.
bool walk_pages(In &in, DVIStructure *dvi, int64_t p, int64_t first, const char *name) {
  message("Collect Page Index by walking pages", "");
  dvi->directory.assign(dvi->t + 1u, 0);
  dvi->numbers.assign(dvi->t + 1u, 0);
  int64_t offset = p, limit = dvi->postamble;
  for (int i = (int)dvi->t - 1; i >= 0; i--) {
    if (offset < first || offset >= limit || !seek(in, offset))
      return fail("ERROR: ", "Page pointer out of the DVI file");
    int j = byte(in);
    if (j != BOP && j != PACKED_BOP) {
      char text[4200];
      snprintf(text, sizeof text, "Bad page counters(j=%d) in DVI-file '%s'", j, name);
      return fail("ERROR:", text);
    }
    dvi->directory[i] = offset;
    dvi->numbers[i] = snum(in, 4);
    if (j == BOP) skip(in, 36);
    limit = offset;
    offset = snum(in, 4);
    if (in.bad) return fail("ERROR: ", "DVI file corrupted");
  }
  dvi->directory[dvi->t] = dvi->postamble;
  return true;
}

// Bytes that follow a page command copied as it stands; -1 for the others.
int params_of(int op) {
  if (op < SET1) return 0;
  switch (op) {
    case SET1:
    case PUT1:
      return 1;
    case SET2:
      return 2;
    case SET_RULE:
    case PUT_RULE:
      return 8;
    case PUSH:
    case POP:
    case W0:
    case X0:
    case Y0:
    case Z0:
      return 0;
  }
  // right, w, x, down, y, z with 1 to 4 bytes: first opcode, and its base
  static const int groups[6][2] = {{143, 142}, {148, 147}, {153, 152},
                                   {157, 156}, {162, 161}, {167, 166}};
  for (const auto &g : groups)
    if (op >= g[0] && op < g[0] + 4) return op - g[1];
  return -1;
}

int cut_page() {
  message("ERROR: ", "DVI file ends inside a page");
  return -1;
}

}  // namespace

int64_t dvi_file_size(FILE *file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  return (int64_t)st.st_size;
}

int dvi_read_structure(FILE *file, DVIStructure *dvi, const char *name) {
  In in = {file, dvi_file_size(file), 0, false};
  if (in.size < 0 || !seek(in, 0)) return fail("ERROR: ", "DVI file corrupted");
  *dvi = DVIStructure();
  if (!read_preamble(in, dvi)) return 0;
  int64_t first = in.pos;
  int64_t q;
  if (!find_postamble(in, &q)) return 0;
  if (q < first || !seek(in, q) || byte(in) != POST)
    return fail("ERROR:", "Postamble doesn't begin with POST");
  dvi->postamble = q;
  int64_t p = snum(in, 4);
  uint32_t num = unum(in, 4), den = unum(in, 4), mag = unum(in, 4);
  if (num != dvi->num || den != dvi->den || mag != dvi->mag)
    return fail("ERROR:", "Postamble doesn't match preamble");
  dvi->l = snum(in, 4);
  dvi->u = snum(in, 4);
  dvi->s = (uint16_t)unum(in, 2);
  dvi->t = (uint16_t)unum(in, 2);
  if (in.bad) return fail("ERROR: ", "DVI file corrupted");
  if (p <= 0 || p >= q) return fail("ERROR: ", "DVI file without pages");
  int op = byte(in);
  while (op >= FNT_DEF1 && op <= FNT_DEF4 && !in.bad) {
    if (!read_font_def(in, op, dvi)) return 0;
    op = byte(in);
  }
  while (op >= XXX1 && op <= XXX4 && !in.bad) {
    if (!read_special(in, op, dvi, first)) return fail("ERROR: ", "DVI file corrupted");
    op = byte(in);
  }
  if (in.bad || op != POST_POST) return fail("ERROR: ", "Illegal code when DVI POSTPOST expected");
  if (!dvi->indexed && !walk_pages(in, dvi, p, first, name)) return 0;
  return 1;
}

int dvi_copy_ops(FILE *file, int64_t offset, const DVICopyHooks *hooks) {
  In in = {file, dvi_file_size(file), 0, false};
  if (!seek(in, offset)) {
    message("ERROR: ", "Page pointer out of the DVI file");
    return -1;
  }
  uint8_t buf[16];
  char text[80];
  for (;;) {
    int op = byte(in);
    if (in.bad) return cut_page();
    int params = params_of(op);
    if (params >= 0) {
      buf[0] = (uint8_t)op;
      for (int i = 1; i <= params; i++) buf[i] = (uint8_t)byte(in);
      if (in.bad) return cut_page();
      if (op == PUSH) hooks->level(hooks->context, 1);
      if (op == POP) hooks->level(hooks->context, -1);
      hooks->copy(hooks->context, buf, params + 1);
      continue;
    }
    if (op == NOP) continue;
    if (op == BOP) {
      if (!skip(in, 44)) return cut_page();
      continue;
    }
    if (op == EOP) return 0;
    if (op >= FNT_NUM_0 && op < FNT1) {
      hooks->font(hooks->context, op - FNT_NUM_0);
      continue;
    }
    if (op >= FNT1 && op <= FNT4) {
      int n = op - FNT1 + 1;
      int32_t k = n == 4 ? snum(in, 4) : (int32_t)unum(in, n);
      if (in.bad) return cut_page();
      hooks->font(hooks->context, k);
      continue;
    }
    if (op >= XXX1 && op <= XXX4) {
      uint32_t k = unum(in, op - XXX1 + 1);
      if (in.bad || k > (uint64_t)(in.size - in.pos))
        return cut_page();
      int64_t end = in.pos + k;
      if (int code = hooks->special(hooks->context, file, k)) return code;
      if (!seek(in, end)) return -1;
      continue;
    }
    if (op >= FNT_DEF1 && op <= FNT_DEF4) {
      skip(in, op - FNT_DEF1 + 1 + 12);
      int a = byte(in), l = byte(in);
      if (!skip(in, a + l)) return cut_page();
      continue;
    }
    if (op >= PRE && op <= 251) {
      snprintf(text, sizeof text, "Illegal op-code %d(decimal) inside page", op);
      message("ERROR: ", text);
      return -1;
    }
    if (op == PACKED_BOP) {
      message("Compressed DVI file not supported by this version", "");
      return -1;
    }
    snprintf(text, sizeof text, "Unknown op-code %d", op);
    message("ERROR: ", text);
    return -1;
  }
}
