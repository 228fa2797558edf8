// PostScript text to the token table and binary tokens of a start-up image.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "codec.h"
#include "mkvmimage.h"
#include "vmimage.h"

namespace {

// Every kind but kByte ends up as a number in one shared index space. kExec, kLiteral and
// kImmediate choose which of three equal ranges a table entry is referenced through, and kString
// points past all three. A kByte token goes out as its own code and takes no index.
enum Kind { kByte,
            kExec,
            kLiteral,
            kImmediate,
            kString };

struct Token {
  Kind kind;
  std::string text;  // the table entry's text, or a string's bytes
  uint8_t byte;      // kByte: one of the four bracket codes
};

// Takes a byte value from 0 to 255 or the -1 of peek(). Bytes above 127 count as regular
// characters, so they can stand in names.
bool special(int c) { return c <= 32 || strchr("()<>{}[]/%", c); }

// The texts the kernel's scanner reads as numbers (by the same rules);
// only these go into the table as themselves, every other regular token
// becomes a name.
bool is_number(const std::string &t) {
  const size_t n = t.size();
  if (!n || !(isdigit((unsigned char)t[0]) || strchr(".+-", t[0]))) return false;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    if (n == 1) return false;
    negative = t[0] == '-';
    i = 1;
  }
  const size_t start = i;
  uint64_t value = 0;
  bool is_real = false;  // the digits left the 32-bit range
  for (; i < n && isdigit((unsigned char)t[i]); i++) {
    if (!is_real) value = value * 10 + (uint64_t)(t[i] - '0');
    // The sign widens the range by one: -2147483648 is still an integer, while 2147483648 without
    // a sign sets is_real. From then on no more digits are added, so value can't overflow however
    // long the token is.
    if (value > (uint64_t)INT32_MAX + negative) is_real = true;
  }
  const bool digits = i > start;
  auto exponent_ok = [&](size_t at) {
    if (at >= n || !(isdigit((unsigned char)t[at]) || t[at] == '+' || t[at] == '-')) return false;
    for (size_t k = at + 1; k < n; k++)
      if (!isdigit((unsigned char)t[k])) return false;
    return true;
  };
  if (i == n) return digits;
  const char c = t[i];
  if (c == '.') {
    if (i + 1 == n || isdigit((unsigned char)t[i + 1])) return true;
    return (t[i + 1] == 'E' || t[i + 1] == 'e') && exponent_ok(i + 2);
  }
  // Digits must come before the exponent: 1E5 is a number, but E5 stays a name.
  if (c == 'E' || c == 'e') return digits && exponent_ok(i + 1);
  // The digits before # are the base, from 2 to 36. 16#FF is a number, but in 8#19 the 9 is not
  // below 8, so that word becomes a name. A character that is neither digit nor letter counts as
  // 99, which no base admits.
  if (c != '#' || !digits || is_real || value < 2 || value > 36) return false;
  for (size_t k = i + 1; k < n; k++) {
    int ch = (unsigned char)t[k];
    uint64_t d = isdigit(ch) ? (uint64_t)(ch - '0') : (isalpha(ch) ? (uint64_t)(tolower(ch) - 'a' + 10) : 99);
    if (d >= value) return false;
  }
  return true;
}

// Reads the text in one pass through get() and peek(). It keeps a reference to the text, not a
// copy, so the text must outlive it.
struct Scanner {
  const std::string &s;
  size_t pos;
  int line;
  std::string error;

  explicit Scanner(const std::string &text) : s(text), pos(0), line(1) {}

  // The cast keeps byte 255 apart from the -1 that marks the end. Everything is consumed through
  // here so that line stays right for messages.
  int get() {
    if (pos >= s.size()) return -1;
    int c = (unsigned char)s[pos++];
    if (c == '\n') line++;
    return c;
  }
  int peek() const { return pos < s.size() ? (unsigned char)s[pos] : -1; }

  // Returns false so that a caller can report and leave in one statement. The line is the one
  // reached so far, which for an unclosed string is the end of the text, not where the string
  // began.
  bool fail(const std::string &what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // Starts after the opening parenthesis. Inner balanced parentheses belong to the string and are
  // stored; the one that brings depth to 0 is not.
  bool literal_string(std::string *out) {
    int depth = 1;
    for (;;) {
      int c = get();
      if (c < 0) return fail("string without its closing parenthesis");
      if (c == '(') depth++;
      if (c == ')' && --depth == 0) return true;
      if (c == '\r') {
        if (peek() == '\n') get();
        c = '\n';
      } else if (c == '\\') {
        c = get();
        if (c < 0) return fail("string without its closing parenthesis");
        if (c == '\n') continue;  // a backslash before a line end removes both
        if (c == '\r') {
          if (peek() == '\n') get();
          continue;
        }
        // An escaped character comes here after the depth tests, so \( and \) are stored without
        // changing the nesting. A character with no case of its own stands for itself, without its
        // backslash.
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          default:
            if (c >= '0' && c <= '7') {
              int v = c - '0';
              // Up to three octal digits in all: \053 gives 43. A value over a byte keeps its low
              // eight bits, so \777 gives 255.
              for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; k++) v = v * 8 + (get() - '0');
              c = v & 255;
            }
        }
      }
      out->push_back((char)c);
    }
  }

  bool hex_string(std::string *out) {
    int hi = -1;
    for (;;) {
      int c = get();
      if (c < 0) return fail("hexadecimal string without its closing >");
      if (c == '>') break;
      if (c <= 32) continue;
      int v = CODEC_HexVal(c);
      if (v < 0) return fail("bad character in a hexadecimal string");
      if (hi < 0) {
        hi = v;
      } else {
        out->push_back((char)(hi << 4 | v));
        hi = -1;
      }
    }
    // An odd last digit is taken as if a 0 followed: <901> gives the bytes 90 and 10.
    if (hi >= 0) out->push_back((char)(hi << 4));
    return true;
  }

  bool ascii85_string(std::string *out) {
    size_t end = s.find("~>", pos);
    if (end == std::string::npos) return fail("ASCII85 string without its closing ~>");
    A85_State st{0, 0};
    CODEC_Src src;
    CODEC_MemSrc(&src, s.data() + pos, end + 2 - pos, nullptr);
    uint8_t buf[256];
    int32_t n;
    while ((n = A85_Decode(&st, &src, buf, sizeof buf)) > 0) out->append((const char *)buf, (size_t)n);
    // The decoding loop ends in the same way at the end of the data and at an error. Only a source
    // used up exactly through the ~> shows that the whole string was decoded.
    if (src.cur != (const uint8_t *)s.data() + end + 2) return fail("bad ASCII85 string");
    while (pos < end + 2) get();
    return true;
  }

  std::string regular(int first) {
    std::string t(1, (char)first);
    while (peek() >= 0 && !special(peek())) t += (char)get();
    return t;
  }

  // Appends tokens in source order. Names are stored with a leading slash, while numbers, << and
  // >> have none, so the name /12 and the number 12 get different table entries.
  bool scan(std::vector<Token> *tokens) {
    for (;;) {
      int c = get();
      if (c < 0) return true;
      if (c <= 32) continue;
      if (c == '%') {
        while (peek() >= 0 && peek() != '\n' && peek() != '\r') get();
        continue;
      }
      Token t{kExec, "", 0};
      switch (c) {
        case '[': t = {kByte, "", VMIMAGE_OPENARRAY}; break;
        case ']': t = {kByte, "", VMIMAGE_CLOSEARRAY}; break;
        case '{': t = {kByte, "", VMIMAGE_OPENPROC}; break;
        case '}': t = {kByte, "", VMIMAGE_CLOSEPROC}; break;
        case '(':
          t.kind = kString;
          if (!literal_string(&t.text)) return false;
          break;
        case '<':
          if (peek() == '<') {
            get();
            t.text = "<<";
          } else {
            t.kind = kString;
            // The comma expression consumes the ~ only when it is there, so that ascii85_string
            // starts at the data; otherwise hex_string gets its first character unread.
            bool a85 = peek() == '~' && (get(), true);
            if (!(a85 ? ascii85_string(&t.text) : hex_string(&t.text))) return false;
          }
          break;
        case '>':
          if (peek() != '>') return fail("lone >");
          get();
          t.text = ">>";
          break;
        case '/': {
          t.kind = kLiteral;
          if (peek() == '/') {
            get();
            t.kind = kImmediate;
          }
          std::string name;
          while (peek() >= 0 && !special(peek())) name += (char)get();
          t.text = "/" + name;
          break;
        }
        default: {
          if (c == ')') return fail("unbalanced )");
          std::string word = regular(c);
          if (is_number(word)) {
            t = {kLiteral, word, 0};
          } else {
            t.text = "/" + word;
          }
        }
      }
      // The limit counts the leading slash, so a name has at most 127 bytes of its own. It also
      // lets the table store an entry's length in one byte.
      if ((t.kind != kString && t.kind != kByte && t.text.size() > 128) || t.text.size() > 65535)
        return fail("token too long");
      tokens->push_back(t);
    }
  }
};

// Writes 24 bits as low, high, middle, with the mask on the low byte alone: 0x012345 becomes 0x45
// ^ mask, 0x01, 0x23. The value must be below 2^24, as higher bits are dropped.
void put3(Bytes *out, uint32_t v, uint8_t mask) {
  out->push_back((uint8_t)(v & 0xFF) ^ mask);
  out->push_back((uint8_t)(v >> 16));
  out->push_back((uint8_t)(v >> 8));
}

}  // namespace

// Works in two passes: the first collects the distinct texts and strings, the second writes
// references to them. Each failure returns before out is touched.
bool VMI_Tokenize(const std::string &source, Bytes *out, std::string *error) {
  Scanner sc(source);
  std::vector<Token> tokens;
  if (!sc.scan(&tokens)) {
    *error = sc.error;
    return false;
  }
  // Table entries, the most used in executable form first so that most
  // references fit one byte; strings shared by their bytes.
  std::map<std::string, std::pair<long, long>> uses;  // text -> (executable uses, all uses)
  std::map<std::string, uint32_t> strings;
  std::vector<const std::string *> string_list;
  for (const Token &t : tokens) {
    if (t.kind == kString) {
      // The size is read before the insertion, so new strings are numbered 0, 1, 2 in order of
      // appearance and a repeat keeps its first number. The list points into tokens, which must
      // not change from here on.
      if (strings.emplace(t.text, (uint32_t)strings.size()).second) string_list.push_back(&t.text);
    } else if (t.kind != kByte) {
      auto &u = uses[t.text];
      u.first += t.kind == kExec;
      u.second++;
    }
  }
  if (uses.empty()) uses["/null"];  // the table may not be empty
  std::vector<std::string> entries;
  for (const auto &u : uses) entries.push_back(u.first);
  // Pairs compare by executable uses, then by all uses. Ties keep the map's byte order, so the
  // same source gives the same table.
  std::stable_sort(entries.begin(), entries.end(), [&](const std::string &a, const std::string &b) {
    return uses[a] > uses[b];
  });
  const uint32_t N = (uint32_t)entries.size(), S = (uint32_t)string_list.size();
  // Each entry takes three indexes, one for each way of using it, and each string takes one.
  if (3 * (uint64_t)N + S > VMIMAGE_MAXINDEX) {
    *error = std::to_string(N) + " distinct tokens and " + std::to_string(S) +
             " distinct strings do not fit one token table";
    return false;
  }
  std::map<std::string, uint32_t> index;
  for (uint32_t i = 0; i < N; i++) index[entries[i]] = i;

  // The string area: count, offsets, bytes.
  Bytes area;
  area.push_back((uint8_t)(S & 0xFF) ^ VMIMAGE_MASK4);
  area.push_back((uint8_t)(S >> 8));
  // Offsets count from the start of the area, past the count and S + 1 offsets of three bytes.
  // Strings of 3 and 5 bytes give 11, 14 and 19; the extra last offset marks where the final
  // string ends.
  uint64_t offset = 2 + 3 * ((uint64_t)S + 1);
  for (uint32_t s = 0; s <= S; s++) {
    put3(&area, (uint32_t)offset, VMIMAGE_MASK2);
    if (s < S) offset += string_list[s]->size();
  }
  // By now offset equals the size of the finished area, so this check also covers the size written
  // in front of it.
  if (offset > 0xFFFFFF) {
    *error = "the strings do not fit one token table";
    return false;
  }
  for (const std::string *str : string_list)
    for (char ch : *str) area.push_back((uint8_t)ch ^ VMIMAGE_MASK3);

  Bytes &o = *out;
  o.clear();
  put3(&o, (uint32_t)area.size(), VMIMAGE_MASK1);
  o.insert(o.end(), area.begin(), area.end());
  o.push_back((uint8_t)(N & 0xFF) ^ VMIMAGE_MASK2);
  o.push_back((uint8_t)(N >> 8));
  for (const std::string &e : entries) {
    o.push_back((uint8_t)e.size() ^ VMIMAGE_MASK3);
    for (char ch : e) o.push_back((uint8_t)ch ^ VMIMAGE_MASK4);
  }
  for (const Token &t : tokens) {
    if (t.kind == kByte) {
      o.push_back(t.byte);
      continue;
    }
    // With N = 10, entry 4 is 4 when executable, 14 as a literal and 24 as an immediate name;
    // string 2 is 3 * 10 + 2 = 32. Executable uses have the lowest range, which is why the sort
    // favours them.
    uint32_t i = t.kind == kString ? 3 * N + strings[t.text] : (t.kind == kExec ? 0 : (t.kind == kLiteral ? 1 : 2)) * N + index[t.text];
    if (i < VMIMAGE_TWOBYTE) {
      o.push_back((uint8_t)i);
    } else {
      // The first byte carries the high part of the index above VMIMAGE_TWOBYTE, the second the
      // low eight bits. Index 300, when it needs two bytes, becomes VMIMAGE_TWOBYTE + 1 and 44.
      o.push_back((uint8_t)(VMIMAGE_TWOBYTE + (i >> 8)));
      o.push_back((uint8_t)(i & 0xFF));
    }
  }
  return true;
}
