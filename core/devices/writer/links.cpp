// Named destinations, the link rectangles of the current page with their
// PDF annotations, the destination dictionary, and the pending link of
// SVG pages.
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gstate.h"
#include "kernelcase.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_hyper.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "pdfw_seams.h"
#include "xrt.h"

namespace {

// Grows with the target: a DVI special may name a target of any length.
std::string SVG_Link;
// Where the open <a> was written: inside a text element, or inside that
// many clip groups. It is closed before they are, so the page stays well
// formed, and written again before the next element drawn.
bool LinkInText = false;
int32_t LinkClipDeep = 0;

// Compares names byte for byte, so case matters. PDFWrite_RegisterDestination looks here before it
// adds a record, which keeps names unique in the list.
Destination_Struct *find_destination(const char *name) {
  for (Destination_Struct *d = (Destination_Struct *)PDF.destinations; d; d = d->next)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// Without an installed lookup the answer is -1, the same as for an unknown label, so callers have
// one case to handle.
int32_t label_page(const char *label) {
  return PDFWrite_Seams.HyperLabel_Page ? PDFWrite_Seams.HyperLabel_Page(label, 0) : -1;
}

const char *skip_blanks(const char *s) {
  while (*s >= 1 && *s <= 32) s++;
  return s;
}

// The start tag for an href; the value is XML-escaped, so a target holding
// quotes or markup cannot leave the attribute.
// A URL scheme ("https:", "mailto:"): a letter, then letters, digits, "+",
// "-" or ".", then ":". One letter before the colon is a drive, not a scheme.
bool has_scheme(const char *target) {
  if (!isalpha((unsigned char)target[0])) return false;
  size_t n = 1;
  while (isalnum((unsigned char)target[n]) || target[n] == '+' || target[n] == '-' || target[n] == '.') n++;
  return target[n] == ':' && n > 1;
}

// Link targets are a document's data: in either output only addresses of
// the schemes a reader follows as links, and files (our own pages), become
// links. The scheme is judged as a URL parser reads it, without the
// control bytes and blanks it drops ("java\tscript:"), and after "file:"
// as the SVG pages read it.
bool scheme_allowed(const char *target) {
  // The stripped copy serves the judgement alone; callers go on to write the target as it was
  // given.
  std::string read;
  for (const char *p = target; *p; p++)
    if ((unsigned char)*p > 32 && *p != 127) read += *p;
  if (strncasecmp(read.c_str(), "file:", 5) == 0) read.erase(0, 5);
  // Relative paths, "#name" and drive paths such as "c:/x" have no scheme and pass as files.
  if (!has_scheme(read.c_str())) return true;
  static const char *const kSchemes[] = {"http:", "https:", "ftp:", "mailto:", "news:"};
  for (const char *scheme : kSchemes)
    if (strncasecmp(read.c_str(), scheme, strlen(scheme)) == 0) return true;
  return false;
}

// An href holds no control byte, which XML cannot carry either.
bool allowed_href(const std::string &href) {
  for (unsigned char c : href)
    if (c < 32 || c == 127) return false;
  return scheme_allowed(href.c_str());
}

// A refused href gives an empty string, which the callers store as "no pending link", so the text
// is still drawn but not linked. The extra text goes in unescaped and has to be well-formed
// attributes with a leading blank.
std::string anchor(const std::string &href, const char *extra) {
  if (!allowed_href(href)) {
    message("WARNING: link target refused: ", href.c_str());
    return "";
  }
  std::string tag = "<a xlink:href=\"";
  for (char c : href) {
    switch (c) {
      case '&': tag += "&amp;"; break;
      case '<': tag += "&lt;"; break;
      case '>': tag += "&gt;"; break;
      case '"': tag += "&quot;"; break;
      default: tag += c;
    }
  }
  tag += "\"";
  tag += extra;
  tag += ">";
  return tag;
}

// The tspan lies inside the link, so it has to end before the link's end tag is written. Clearing
// the flag keeps a second call from ending it twice.
void close_span(void) {
  if (PDF.text_open && PDF.text_array_open) {
    psputs(PDF.output, "\n  </tspan>\n");
    PDF.text_array_open = 0;
  }
}

// Elements opened after the link and still open are closed first.
void close_inner(void) {
  // With LinkInText set, the text element encloses the link and must stay open. Otherwise an open
  // text element was begun inside the link and would overlap its end tag.
  if (!LinkInText && PDF.text_open) PDFWrite_EndText();
  if (SVG_ClipDeep > LinkClipDeep) PDFW_CloseClip();
}

// ---- the extra keys of a link annotation ----
// A document's text is read as PDF objects and only the keys that shape a
// link's look pass, written again by us: no action, script or raw syntax
// of a document reaches the file.

struct KeyObject {
  // Strings, true, false and null stay Other: the reader steps over them without keeping a value,
  // and link_value accepts that kind nowhere, so they cannot reach the output.
  enum Kind { Number,
              Name,
              Array,
              Dict,
              Other } kind = Other;
  double number = 0;
  std::string name;
  std::vector<KeyObject> items;  // a dictionary's keys and values in turn
};

// Bounds the recursion of KeyReader::read. The outermost object has depth 0, so depth 8 is still
// read and depth 9 is refused.
const int kKeyDepth = 8;
// Counted over the whole key text, with keys, values, containers and their members alike; the
// 257th object ends the reading.
const size_t kKeyItems = 256;

// A cursor over one key text. It moves forward only, and after a refusal it stays where reading
// stopped, which is what PDFW_LinkKeys shows in its message.
struct KeyReader {
  const char *at, *end;
  size_t items = 0;

  static bool white(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
  static bool delimiter(char c) { return strchr("()<>[]{}/%", c) != nullptr; }

  void skip() {
    while (at < end) {
      if (white(*at)) {
        at++;
      } else if (*at == '%') {
        while (at < end && *at != '\n' && *at != '\r') at++;
      } else {
        break;
      }
    }
  }

  bool string_literal() {  // "(" seen; nesting and escapes as PDF has them
    int open = 1;
    for (at++; at < end; at++) {
      // The escaped byte is stepped over unseen, so an escaped parenthesis does not change the
      // nesting count. For "(a(b)c)" the count runs 1, 2, 1, 0 and the string ends at the last
      // byte.
      if (*at == '\\') {
        at++;
      } else if (*at == '(') {
        open++;
      } else if (*at == ')' && --open == 0) {
        at++;
        return true;
      }
    }
    return false;
  }

  // One object; false at the end of the text or at syntax this reader
  // refuses (keywords such as "obj" or "R", unbalanced brackets).
  bool read(KeyObject *o, int depth) {
    skip();
    if (at >= end || depth > kKeyDepth || ++items > kKeyItems) return false;
    char c = *at;
    if (c == '/') {
      o->kind = KeyObject::Name;
      for (at++; at < end && !white(*at) && !delimiter(*at); at++) {
        // Names are decoded before they are compared, so "/#48" is the key H. The length test
        // makes sure that both hex digits lie inside the text.
        if (*at == '#' && end - at > 2 && isxdigit((unsigned char)at[1]) && isxdigit((unsigned char)at[2])) {
          o->name += (char)strtol(std::string(at + 1, 2).c_str(), nullptr, 16);
          at += 2;
        } else {
          o->name += *at;
        }
      }
      return true;
    }
    if (c == '[' || (c == '<' && end - at > 1 && at[1] == '<')) {
      bool dict = c == '<';
      at += dict ? 2 : 1;
      o->kind = dict ? KeyObject::Dict : KeyObject::Array;
      for (;;) {
        skip();
        if (at < end && !dict && *at == ']') return at++, true;
        // A dictionary must hold whole pairs: one with a key, a value and a lone key has three
        // items and is refused. link_value relies on this when it steps through the items by two.
        if (end - at > 1 && dict && at[0] == '>' && at[1] == '>') return at += 2, (o->items.size() % 2) == 0;
        KeyObject item;
        if (!read(&item, depth + 1)) return false;
        o->items.push_back(std::move(item));
      }
    }
    if (c == '(') return string_literal();
    // A hex string is skipped up to its closing bracket without a look at its digits, since its
    // value is not used.
    if (c == '<') {
      const char *close = (const char *)memchr(at, '>', (size_t)(end - at));
      if (!close) return false;
      at = close + 1;
      return true;
    }
    if (c == '+' || c == '-' || c == '.' || isdigit((unsigned char)c)) {
      const char *start = at;
      if (c == '+' || c == '-') at++;
      bool digits = false, point = false;
      // A second point ends the loop and then fails the test below, as does an exponent: "1.2.3"
      // and "1e5" are refused, while ".5" and "-3." are read.
      for (; at < end && (isdigit((unsigned char)*at) || (*at == '.' && !point)); at++) {
        if (*at == '.') point = true;
        else digits = true;
      }
      if (!digits || (at < end && !white(*at) && !delimiter(*at))) return false;
      o->kind = KeyObject::Number;
      o->number = strtod(std::string(start, at).c_str(), nullptr);
      // A run of digits too long for a double becomes infinite and is refused here.
      return std::isfinite(o->number);
    }
    // A stray closing bracket also ends up here. It is a delimiter, so the word is empty and the
    // object is refused.
    const char *start = at;
    while (at < end && !white(*at) && !delimiter(*at)) at++;
    std::string word(start, at);
    return word == "true" || word == "false" || word == "null";
  }
};

// Accepts an array of up to the given count of numbers, the empty array included. The magnitude
// limit also keeps the values within what put_number can convert to an integer.
bool numbers(const KeyObject &o, size_t most) {
  if (o.kind != KeyObject::Array || o.items.size() > most) return false;
  for (const KeyObject &i : o.items)
    if (i.kind != KeyObject::Number || fabs(i.number) > 1e5) return false;
  return true;
}

// The names argument is a set of single letters, not one name: "NIOP" accepts /N, /I, /O and /P,
// while /NI fails on its length.
bool one_of(const KeyObject &o, const char *names) {
  if (o.kind != KeyObject::Name || o.name.size() != 1) return false;
  return strchr(names, o.name[0]) != nullptr;
}

void put_number(std::string *out, double v) {
  char b[32];
  // Whole values are written without a point. Others get four decimals and lose their trailing
  // zeros below: 0.5 is printed as 0.5000 and cut to 0.5, and 2.00001 goes through 2.0000 to 2.
  if (v == (double)(long long)v) snprintf(b, sizeof b, "%lld", (long long)v);
  else snprintf(b, sizeof b, "%.4f", v);
  // Without this test the trimming would eat the zeros of whole numbers and turn 100 into 1.
  if (strchr(b, '.')) {
    size_t n = strlen(b);
    while (b[n - 1] == '0') b[--n] = 0;
    if (b[n - 1] == '.') b[--n] = 0;
  }
  *out += b;
}

void put_object(std::string *out, const KeyObject &o) {
  switch (o.kind) {
    case KeyObject::Number: put_number(out, o.number); break;
    case KeyObject::Name: *out += "/" + o.name; break;  // only names checked against a list
    case KeyObject::Array:
    case KeyObject::Dict:
      *out += o.kind == KeyObject::Array ? "[" : "<<";
      // Keys and values alternate in items, so a dictionary is written by the same loop as an
      // array.
      for (size_t i = 0; i < o.items.size(); i++) {
        if (i) *out += ' ';
        put_object(out, o.items[i]);
      }
      *out += o.kind == KeyObject::Array ? "]" : ">>";
      break;
    default: break;
  }
}

// A value the key may take, with its parts that may not pass left out
// (a border style's unknown keys); false drops the key.
bool link_value(const std::string &key, KeyObject *v) {
  if (key == "Border") {
    // Three numbers and an optional dash array of up to eight: [0 0 1] and [0 0 1 [3 2]] pass, [0
    // 0] drops the key.
    if (v->kind != KeyObject::Array || (v->items.size() != 3 && v->items.size() != 4)) return false;
    for (size_t i = 0; i < 3; i++)
      if (v->items[i].kind != KeyObject::Number || fabs(v->items[i].number) > 1e5) return false;
    return v->items.size() == 3 || numbers(v->items[3], 8);
  }
  if (key == "C") {
    // The count of components selects the colour space in PDF: none is transparent, one gray,
    // three RGB, four CMYK. Two mean nothing and are refused.
    size_t n = v->items.size();
    return numbers(*v, 4) && n != 2;
  }
  if (key == "H") return one_of(*v, "NIOP");
  if (key == "F") return v->kind == KeyObject::Number && v->number == (double)(int)v->number &&
                         v->number >= 0 && v->number < 1024;
  if (key == "BS") {
    if (v->kind != KeyObject::Dict) return false;
    // Pairs are judged one by one, so an unknown key costs only itself. If no pair passes, the
    // style is still accepted and written as an empty dictionary.
    std::vector<KeyObject> kept;
    for (size_t i = 0; i + 1 < v->items.size(); i += 2) {
      const KeyObject &k = v->items[i], &value = v->items[i + 1];
      bool ok = k.kind == KeyObject::Name &&
                ((k.name == "W" && value.kind == KeyObject::Number && fabs(value.number) <= 1e5) ||
                 (k.name == "S" && one_of(value, "SDBIU")) || (k.name == "D" && numbers(value, 8)) ||
                 (k.name == "Type" && value.kind == KeyObject::Name && value.name == "Border"));
      if (!ok) continue;
      kept.push_back(k);
      kept.push_back(value);
    }
    v->items = kept;
    return true;
  }
  return false;
}

}  // namespace

// Reads key and value pairs until the text ends. "/Border [0 0 1] /A (x)" gives "/Border [0 0 1]"
// and a message for A. A null text gives an empty string.
std::string PDFW_LinkKeys(const char *text) {
  std::string out;
  if (!text) return out;
  KeyReader r{text, text + strlen(text)};
  std::vector<std::string> seen;
  for (;;) {
    KeyObject key, value;
    r.skip();
    if (r.at >= r.end) break;
    // After a syntax error there is no telling where the next key begins, so reading stops. The
    // pairs accepted up to then are still returned.
    if (!r.read(&key, 0) || key.kind != KeyObject::Name || !r.read(&value, 0)) {
      message("PDFWrite WARNING: link keys not read past: ", r.at < r.end ? r.at : "the end");
      break;
    }
    bool again = std::find(seen.begin(), seen.end(), key.name) != seen.end();
    // The value has been read already, so leaving the key out continues cleanly at the next one.
    // link_value may also trim the value, so it has to run before put_object.
    if (again || !link_value(key.name, &value)) {
      message("PDFWrite WARNING: link key left out: ", key.name.c_str());
      continue;
    }
    // Noted only once accepted: the first good value of a key wins, and a refused one does not
    // block a later one of the same name.
    seen.push_back(key.name);
    if (!out.empty()) out += ' ';
    out += "/" + key.name + " ";
    put_object(&out, value);
  }
  return out;
}

// A negative page only makes the name known; a record that exists keeps its page and height. A
// page of 0 or more sets both, also over earlier values. Null without a name, without an open
// document or when the arena refuses.
Destination_Struct *PDFWrite_RegisterDestination(const char *name, int32_t page, float y) {
  if (!name || !PDF.next_object) return nullptr;
  Destination_Struct *d = find_destination(name);
  if (!d) {
    // The struct already has one byte of the name, which leaves room for the terminating NUL.
    d = (Destination_Struct *)PDF_Alloc((uint32_t)(sizeof(Destination_Struct) + strlen(name)), 1);
    if (!d) return nullptr;
    strcpy(d->name, name);
    d->page = -1;
    d->y = 0;
    d->next = (Destination_Struct *)PDF.destinations;
    PDF.destinations = d;
  }
  if (page < 0) return d;
  d->page = page;
  // Here y counts thousandths of an inch downwards from the top of the page: on a page 792 points
  // high, 1000 becomes 792 - 72 = 720.
  d->y = (float)(PS_PageHeight + (double)y * 72.0 / -1000.0);
  return d;
}

Link_Struct *PDFWrite_HyperLink(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char *target,
                                const char *keys) {
  if (!target || !PDF.next_object) return nullptr;
  Link_Struct *l = (Link_Struct *)PDF_Alloc((uint32_t)(sizeof(Link_Struct) + strlen(target)), 1);
  if (!l) return nullptr;
  l->x0 = (float)(0.072 * x0);
  // Thousandths of an inch become points at 0.072 each, but y is negative below the top edge, the
  // opposite sign to PDFWrite_RegisterDestination: on a 792 point page, -1000 becomes 720.
  l->y0 = (float)(0.072 * y0 + PS_PageHeight);
  l->x1 = (float)(0.072 * x1);
  l->y1 = (float)(0.072 * y1 + PS_PageHeight);
  // The keys are filtered once, here, so PDFW_WriteLinks can copy them out as they are. If there
  // is no memory for them the link is kept without them.
  std::string kept = PDFW_LinkKeys(keys);
  if (!kept.empty()) {
    l->keys = (char *)PDF_Alloc((uint32_t)kept.size() + 1, 1);
    if (l->keys) strcpy(l->keys, kept.c_str());
  }
  strcpy(l->target, target);
  l->next = (Link_Struct *)PDF.links;
  PDF.links = l;
  // The annotation will refer to this name, so it is entered now, still unresolved, for
  // PDFW_WriteDestinations to define at the end.
  if (target[0] == '#') PDFWrite_RegisterDestination(target + 1, -1, 0);
  return l;
}

// Answers -1 both for a name that was not registered, without a message, and for one whose label
// has no page. A page once found is kept in the record, so the label is not looked up again.
int32_t PDF_SearchDestination(const char *name) {
  Destination_Struct *d = name ? find_destination(name) : nullptr;
  if (!d) return -1;
  if (d->page < 0) d->page = label_page(name);
  if (d->page < 0) message("Found unresolved destination: ", name);
  return d->page;
}

// Has to run before PDFW_ListLinks, since it gives out the object numbers listed there. A link
// that is refused or fails keeps the number 0.
void PDFW_WriteLinks(void) {
  PS_FILE_Struct *out = PDF.document_output;
  for (Link_Struct *l = (Link_Struct *)PDF.links; l; l = l->next) {
    // A link within the document names its destination and needs no hook. Its page may still be
    // unknown at this point.
    if (l->target[0] == '#') {
      l->object = PDF.next_object++;
      PDF_StartObject(l->object);
      psputs(out, "<<\n/Type /Annot\n/Subtype /Link\n/Rect [");
      psputfb(out, l->x0);
      psputfb(out, l->y0);
      psputfb(out, l->x1);
      psputf(out, l->y1);
      psputs(out, "]\n");
      if (l->keys) {
        psputs(out, l->keys);
        psputs(out, "\n");
      }
      psputs(out, "/Dest ");
      psputn(out, l->target + 1);
      psputs(out, "\n>>\nendobj\n");
      continue;
    }
    if (!scheme_allowed(l->target)) {
      message("WARNING: link target refused: ", l->target);
      continue;
    }
    // The stack depth before the operands: whatever the hook leaves above it is dropped
    // afterwards, so one link cannot disturb the next.
    int32_t depth = PS_VSP;
    PS_Push(l->x0);
    PS_Push(l->y0);
    PS_Push(l->x1);
    PS_Push(l->y1);
    if (PS_PushString(l->target, 1) != 0) {
      // Longer than a PostScript string: no procedure can read it.
      PS_VSP = depth;
      message("PDFWrite WARNING: link target too long: ", "");
      continue;
    }
    // The hook gets the rectangle and the target, and answers false, or a string with true above
    // it. That string is the rest of the annotation; no /Rect is written here for these links.
    int code = PDFW_RunNamedHook("PDF.HyperShell");
    if (code) PS_handleerror(code);
    bool made = false;
    std::string body;
    if (!code && PS_VSP > depth && PS_TYPE(PS_TOP(0)) == PST_BOOLEAN) {
      made = PS_TOP(0).value.i != 0;
      PS_VSP--;
      if (made && PS_VSP > depth && PS_TYPE(PS_TOP(0)) == PST_STRING) {
        // Copied out before the stack is cut back and further output is written.
        body.assign((const char *)PS_TOP(0).value.s, PS_TOP(0).length);
        PS_VSP--;
      } else {
        made = false;
      }
    }
    if (PS_VSP > depth) PS_VSP = depth;
    if (!made) continue;
    // The number is taken only after the hook has delivered, so a link that fails uses up none.
    l->object = PDF.next_object++;
    PDF_StartObject(l->object);
    psputs(out, "<<\n/Type /Annot\n/Subtype /Link\n");
    if (l->keys) {
      psputs(out, l->keys);
      psputs(out, "\n");
    }
    // Written by length, not with psputs, as a PostScript string is not NUL-terminated and may
    // hold any byte.
    for (char c : body) PS_putbyte(out, (uint8_t)c);
    psputs(out, "\n>>\nendobj\n");
  }
}

void PDFW_ListLinks(PS_FILE_Struct *f) {
  for (Link_Struct *l = (Link_Struct *)PDF.links; l; l = l->next) {
    // Links that PDFW_WriteLinks passed over have no object to refer to.
    if (!l->object) continue;
    psputi(f, l->object);
    psputs(f, " 0 R ");
  }
}

void PDFW_WriteDestinations(void) {
  PS_FILE_Struct *out = PDF.document_output;
  psputs(out, "<<\n");
  for (Destination_Struct *d = (Destination_Struct *)PDF.destinations; d; d = d->next) {
    // The last chance to find the page of a name that was only referred to. Names still without
    // one get a message and no entry.
    if (d->page < 0) d->page = label_page(d->name);
    if (d->page < 0) {
      message("Found unresolved destination: ", d->name);
      continue;
    }
    int32_t page_object = PDF_RegisterPage(d->page);
    if (!page_object) continue;  // a label outside the document
    int32_t depth = PS_VSP;
    PS_Push(0.0f);
    // Together with the other operands this describes a strip as wide as the page and 30 points
    // high, with its top at the destination: for y = 720 it spans 690 to 720.
    PS_Push(d->y - 30.0f);
    PS_Push(PS_PageWidth);
    PS_Push(d->y);
    PS_PushI(page_object);
    if (PS_PushString(d->name, 1) != 0) {
      PS_VSP = depth;
      continue;
    }
    int code = PDFW_RunNamedHook("PDF.Destination");
    if (code) PS_handleerror(code);
    if (!code && PS_VSP > depth && PS_TYPE(PS_TOP(0)) == PST_STRING) {
      std::string body((const char *)PS_TOP(0).value.s, PS_TOP(0).length);
      PS_VSP--;
      // The name is written only once its value is at hand. A key without a value would shift
      // every pair after it in the dictionary.
      psputn(out, d->name);
      psputs(out, " << /D [");
      for (char c : body) PS_putbyte(out, (uint8_t)c);
      psputs(out, "] >>\n");
    }
    if (PS_VSP > depth) PS_VSP = depth;
  }
  psputs(out, ">>\nendobj\n");
}

// The pointer is good only until the pending link is next changed or cleared.
const char *SVG_LinkTag(void) { return SVG_Link.c_str(); }

// Forgets the link and asks for its memory back, but writes no end tag; an open link has to be
// closed by other means.
void SVG_ClearLink(void) {
  SVG_Link.clear();
  SVG_Link.shrink_to_fit();
}

void SVGW_OpenPendingLink(void) {
  // While the link is open nothing more is written, so one link can enclose several elements drawn
  // in a row.
  if (PDF.kind != PDFW_SVG || SVG_Link.empty() || PDF.svg_link_open || !PDF.output) return;
  psputs(PDF.output, " ");
  psputs(PDF.output, SVG_Link.c_str());
  psputs(PDF.output, "\n");
  PDF.svg_link_open = 1;
  // Remembered for closing: close_inner and the SVGW_Close functions use these two to tell which
  // elements enclose the link and which lie inside it.
  LinkInText = PDF.text_open != 0;
  LinkClipDeep = SVG_ClipDeep;
}

// SVG_Link is left alone, so the next SVGW_OpenPendingLink writes the same start tag again.
void SVGW_SuspendLink(void) {
  if (PDF.kind != PDFW_SVG || !PDF.svg_link_open || !PDF.output) return;
  close_span();
  psputs(PDF.output, "</a>\n");
  PDF.svg_link_open = 0;
}

void SVGW_CloseTextLink(void) {
  // A link opened outside the text encloses it and may stay open when the text element ends.
  if (PDF.svg_link_open && LinkInText) SVGW_SuspendLink();
}

void SVGW_CloseGroupLink(void) {
  if (PDF.svg_link_open && LinkClipDeep > 0) SVGW_SuspendLink();
}

void SVGWrite_BeginLink(const char *target) {
  if (PDF.kind != PDFW_SVG || !PDF.next_object || !target) return;
  // Links cannot nest, so the earlier one ends first, with everything that was opened inside it.
  if (PDF.svg_link_open) {
    close_inner();
    close_span();
    psputs(PDF.output, "</a>");
    PDF.svg_link_open = 0;
  }
  // Cleared before the target is judged, so an unresolved or refused target leaves no link instead
  // of the earlier one.
  SVG_Link.clear();
  target = skip_blanks(target);
  if (strncasecmp(target, "file:", 5) == 0) target = skip_blanks(target + 5);
  if (target[0] == '#') {
    // Only registered names are resolved, and the link leads to the file of the page, not to a
    // place on it.
    Destination_Struct *d = find_destination(target + 1);
    int32_t page = d ? PDF_SearchDestination(target + 1) : -1;
    if (page < 0) {
      message("WARNING: Unresolved local reference: ", target);
      return;
    }
    SVG_Link = anchor(SVG_PageFile(page, 1), "");
  } else if (strncasecmp(target, "menu:", 5) == 0) {
    const char *what = target + 5;
    int32_t page = -1;
    // On the first page FirstPage and PrevPage give no link, and on the last page neither do
    // NextPage and LastPage.
    bool first = PDF.current_page == PDF.first_page, last = PDF.current_page == PDF.last_page;
    if (strcasecmp(what, "FirstPage") == 0 && !first) page = PDF.first_page;
    else if (strcasecmp(what, "PrevPage") == 0 && !first) page = PDF.previous_page;
    else if (strcasecmp(what, "NextPage") == 0 && !last) page = PDF.next_page;
    else if (strcasecmp(what, "LastPage") == 0 && !last) page = PDF.last_page;
    if (page >= 0) SVG_Link = anchor(SVG_PageFile(page, 1), "");
  } else if (has_scheme(target)) {
    SVG_Link = anchor(target, "");  // an address of its own, never one of our pages
  } else {
    std::string whole = target;
    size_t hash = whole.find('#');
    std::string file = whole.substr(0, hash);
    std::string fragment = hash == std::string::npos ? "" : whole.substr(hash + 1);
    size_t sep = file.find_last_of("/\\");
    size_t base = sep == std::string::npos ? 0 : sep + 1;
    size_t dot = file.rfind('.');
    // A point in a folder name is no extension: in "my.dir/book" the point is at 2 and the base
    // name starts at 7, so the file counts as having none.
    if (dot != std::string::npos && dot < base) dot = std::string::npos;
    bool nothing_after = base >= file.size();
    // Files with another extension are linked as given. Those with .dvv or none are taken as
    // documents written like this one and get its extension.
    bool foreign = dot != std::string::npos && strcasecmp(file.c_str() + dot, ".dvv") != 0;
    if (nothing_after || foreign) {
      SVG_Link = anchor(whole, "");
    } else {
      const char *out_name = PDF.file_name ? PDF.file_name : "";
      const char *out_base = out_name;
      for (const char *s = out_name; *s; s++)
        if (*s == '/' || *s == '\\') out_base = s + 1;
      const char *out_dot = strrchr(out_base, '.');
      std::string ext = out_dot ? out_dot : ".svg";
      // With the output "out/book.svgz", the target "part2.dvv#x" becomes "part2.svgz#x".
      std::string href = file.substr(0, dot) + ext;
      if (!fragment.empty()) href += "#" + fragment;
      SVG_Link = anchor(href, strcasecmp(ext.c_str(), ".svg") == 0 ? "" : " target=\"_parent\"");
    }
  }
  // Ends an open tspan, so that the new start tag is not written inside it.
  close_span();
}

void SVGWrite_EndLink(void) {
  if (PDF.kind != PDFW_SVG || !PDF.next_object) return;
  // Emptied before the elements are closed, so nothing run by close_inner can find a pending link
  // to open again.
  SVG_Link.clear();
  if (PDF.svg_link_open) {
    close_inner();
    close_span();
    psputs(PDF.output, " </a>\n");
    PDF.svg_link_open = 0;
  }
}
