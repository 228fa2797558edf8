// Font programs for embedding: the entry point that has the start-up code
// load a font by name, Type 1 subsets (marking, renaming, the program as
// Type 1 text with an eexec part, as CFF, or as an SVG font) and whole
// TrueType fonts. Everything changed in VM lies above a save that is
// restored once the program is written; the font is worked on as a copy.
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <string>

#include "cff_write.h"
#include "exec.h"
#include "module.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_fonts.h"
#include "pdfw_internal.h"
#include "pdfw_prim.h"
#include "psfilter.h"
#include "save.h"
#include "svgfont.h"
#include "kernelcase.h"
#include "t1cs_pass.h"
#include "t1cs.h"
#include "vm.h"
#include "xrt.h"

namespace {

// The key of objects stored under no name (array elements).
const int32_t kNoKey = -1;

// The charstring-making procedures' names: kept from font to font.
std::string RD_String = "-|", ND_String = "|-", NP_String = "|";

// Name IDs of texts that live as long as the program.
int32_t id(const char *text) { return PS_LookUp_Name(text, 0); }
// Name IDs of passing texts: a new name keeps its own copy.
int32_t id_copied(const char *text) { return PS_LookUp_Name(text, 1); }

// The result points at the stored object, so a change made through it, as font_bbox makes, changes
// the dictionary. A null dictionary or an absent key gives null.
PSOBJ_Struct *value(PS_Dict_Struct *d, const char *key) { return d ? PS_dictvalue(d, id(key)) : nullptr; }

// The mark shares the type byte with the type and the executable flag, so types are compared
// through PS_TYPE, which still works on a marked object.
void mark(PSOBJ_Struct &o) { o.type |= T1CS_USED; }
void unmark(PSOBJ_Struct &o) { o.type &= (uint8_t)~T1CS_USED; }
bool marked(const PSOBJ_Struct &o) { return (o.type & T1CS_USED) != 0; }

// Copies in local VM, so that marks and new entries never reach the
// loaded font itself (which may live in global VM, beyond any restore).
PSOBJ_Struct copy_array(const PSOBJ_Struct &a) {
  PSOBJ_Struct c = PS_array(a.length);
  if (a.length && !c.value.a) return a;
  // Copies the element objects but not what they point to: marks sit in the objects and stay
  // private to the copy, while charstring bytes remain shared with the loaded font.
  if (a.length) memcpy(c.value.a, a.value.a, sizeof(PSOBJ_Struct) * a.length);
  // The type is built anew, so a packed array becomes a plain one and just the executable flag
  // carries over.
  c.type = (uint8_t)((a.type & PSA_EXEC) | PST_ARRAY);
  return c;
}

// A shallow copy with room for that many further entries; null when VM is exhausted.
PS_Dict_Struct *copy_dict(PS_Dict_Struct *d, int32_t room) {
  PS_Dict_Struct *c = PS_dict(d->count + room);
  if (!c) return nullptr;
  for (int32_t i = 0; i < d->count; i++) PS_def(c, d->entries[i].key, &d->entries[i].value);
  return c;
}

// Swaps a dictionary or array entry of d for its own copy, so d must be a copy already. An absent
// entry is no failure here; check_entries reports it later.
bool copy_entry(PS_Dict_Struct *d, const char *key, int32_t room) {
  PSOBJ_Struct *v = value(d, key);
  if (!v) return true;
  PSOBJ_Struct c = *v;
  if (PS_TYPE(*v) == PST_DICT) {
    PS_Dict_Struct *copy = copy_dict(v->value.d, room);
    if (!copy) return false;
    c = PS_DictObject(copy);
  } else if (PS_IsArray(*v)) {
    c = copy_array(*v);
  }
  return PS_def(d, id(key), &c) != 0;
}

// Copies the containers that get marks or new entries. Private has to be copied before its Subrs,
// or the new Subrs would be stored in the loaded font's own Private.
PS_Dict_Struct *copy_font(PS_Dict_Struct *font) {
  PS_Dict_Struct *c = copy_dict(font, 4);
  if (!c || !copy_entry(c, "CharStrings", 1) || !copy_entry(c, "Private", 2) ||
      !copy_entry(c, "Encoding", 0))
    return nullptr;
  PSOBJ_Struct *p = value(c, "Private");
  if (p && PS_TYPE(*p) == PST_DICT && !copy_entry(p->value.d, "Subrs", 0)) return nullptr;
  return c;
}

// Whether the objects below o nest within the bound (a cyclic dictionary
// never does); visits are counted so shared parts cannot blow up.
bool nesting_ok(const PSOBJ_Struct &o, int depth, int32_t *visits) {
  // Without the count, a nest in which every level holds the next one twice would double the
  // visits with each level, even within the depth bound.
  if (++*visits > 1000000 || depth > PDFW_FONT_DEPTH) return false;
  if (PS_TYPE(o) == PST_DICT) {
    const PS_Dict_Struct *d = o.value.d;
    for (int32_t i = 0; i < d->count; i++)
      if (!nesting_ok(d->entries[i].value, depth + 1, visits)) return false;
  } else if (PS_IsArray(o)) {
    for (int32_t i = 0; i < o.length; i++)
      if (!nesting_ok(o.value.a[i], depth + 1, visits)) return false;
  }
  return true;
}

// Goes by length because charstrings are binary and may hold zero bytes, at which a C string would
// end.
void put_bytes(PS_FILE_Struct *f, const uint8_t *b, int32_t n) {
  for (int32_t i = 0; i < n; i++) PS_putbyte(f, b[i]);
}

// Writes the length, the reading procedure's name, one blank and the raw bytes, such as " 9 -| "
// and then 9 bytes. The procedure reads exactly that many bytes after the single blank, so neither
// the count nor the spacing may change.
void charstring_form(PS_FILE_Struct *f, const PSOBJ_Struct &s) {
  psputs(f, " ");
  psputi(f, s.length);
  psputs(f, " ");
  psputs(f, RD_String.c_str());
  psputs(f, " ");
  if (PS_TYPE(s) == PST_STRING) put_bytes(f, s.value.s, s.length);
  psputs(f, " ");
}

void Dump_Object(int32_t key, const PSOBJ_Struct &o, PS_FILE_Struct *f);

// Writes the codes that Process_Type1 marked and sets the others to .notdef: a 256-entry array
// with code 65 marked as A gives one "dup 65 /A put". With no marked glyph, as when the codes came
// from encodings outside the font, StandardEncoding is named instead.
void encoding_form(PS_FILE_Struct *f, const PSOBJ_Struct &a) {
  int32_t counted = 0, notdef = id(".notdef");
  for (int32_t i = 0; i < a.length; i++) {
    const PSOBJ_Struct &e = a.value.a[i];
    if (marked(e) && !(PS_TYPE(e) == PST_NAME && e.value.i == notdef)) counted++;
  }
  if (!counted) {
    psputs(f, "StandardEncoding");
    return;
  }
  psputi(f, a.length);
  psputs(f, " array\r0 1 ");
  psputi(f, a.length - 1);
  psputs(f, " {1 index exch /.notdef put} for\r");
  for (int32_t i = 0; i < a.length; i++) {
    const PSOBJ_Struct &e = a.value.a[i];
    if (!marked(e) || PS_TYPE(e) != PST_NAME || e.value.i == notdef) continue;
    psputs(f, "dup ");
    psputi(f, i);
    psputs(f, " /");
    psputs(f, PS_Name(e.value.i));
    psputs(f, " put\r");
  }
  psputs(f, "readonly");
}

// Takes the array and count from T1CS and not from the dictionary, because keep_marked_subrs
// shortens the count there alone. Every index below the count is written, so subroutine numbers in
// the charstrings stay right.
void subrs_form(PS_FILE_Struct *f) {
  psputi(f, T1CS.MaxSubrs);
  psputs(f, " array\r");
  for (int32_t i = 0; i < T1CS.MaxSubrs; i++) {
    psputs(f, "dup ");
    psputi(f, i);
    charstring_form(f, T1CS.Subrs[i]);
    psputs(f, NP_String.c_str());
    psputs(f, "\r");
  }
}

void put_key(PS_FILE_Struct *f, int32_t key) {
  // Integer keys are held with the top bit set: the key -2147483643 is written as 5.
  if (key < 0) psputl(f, key & 0x7FFFFFFF);  // an integer key
  else psputs(f, (std::string("/") + PS_Name(key)).c_str());
}

// Key 0 stands for the font dictionary itself, whose CharStrings and Private are left for
// Dump_Font to write after the clear part. A nested dictionary leaves itself on the reader's
// operand stack for the def that follows. The count written as its size may exceed the entries,
// since some are skipped.
void dict_form(int32_t key, PS_Dict_Struct *d, PS_FILE_Struct *f) {
  bool top = key == 0;
  int32_t cs = id("CharStrings"), priv = id("Private"), subrs = id("Subrs");
  psputi(f, d->count);
  psputs(f, top ? " dict begin\r" : " dict dup begin\r");
  bool has_subrs = false;
  for (int32_t i = 0; i < d->count; i++) {
    const PS_DictEntry_Struct &e = d->entries[i];
    if (top && (e.key == cs || e.key == priv)) continue;
    // Held back until the other entries are out: the text of Subrs runs the charstring-making
    // procedures as it is read, and those are entries of this same dictionary.
    if (e.key == subrs) {
      has_subrs = true;
      continue;
    }
    if (PS_TYPE(e.value) == PST_EXTENDED) continue;
    if (key == cs) {
      if (!marked(e.value) || PS_TYPE(e.value) != PST_STRING) continue;
      put_key(f, e.key);
      psputs(f, " ");
      charstring_form(f, e.value);
      psputs(f, ND_String.c_str());
      psputs(f, "\r");
      continue;
    }
    put_key(f, e.key);
    psputs(f, " ");
    Dump_Object(e.key, e.value, f);
    psputs(f, " def\r");
  }
  // No "end" is written here, so Private stays on the reader's dictionary stack while the
  // CharStrings, which run the same procedures, are read. Dump_Font's closing text has the
  // matching "end".
  if (has_subrs) {
    psputs(f, "/Subrs ");
    subrs_form(f);
    psputs(f, ND_String.c_str());
    psputs(f, "\r");
  } else {
    psputs(f, top ? "currentdict end" : "end");
  }
}

// The key is the name the object is stored under and picks the special forms; array elements pass
// kNoKey and get the plain one. It recurses with dict_form, so Dump_Font checks the nesting before
// the first call.
void Dump_Object(int32_t key, const PSOBJ_Struct &o, PS_FILE_Struct *f) {
  char b[32];
  switch (PS_TYPE(o)) {
    case PST_BOOLEAN:
      psputs(f, o.value.i ? "true" : "false");
      break;
    case PST_INTEGER:
      psputl(f, o.value.i);
      break;
    case PST_REAL:
      psputf(f, o.value.f);
      break;
    case PST_NAME:
      // The slash keeps a literal name as data; an executable one is written bare so that it runs
      // when read.
      if (!(o.type & PSA_EXEC)) psputs(f, "/");
      psputs(f, PS_Name(o.value.i) ? PS_Name(o.value.i) : "");
      break;
    case PST_OPERATOR: {
      const char *name = PS_OperatorName(o);
      psputs(f, name ? name : "");
      break;
    }
    case PST_STRING:
      if (key == id("CharStrings")) {
        charstring_form(f, o);
        break;
      }
      psputs(f, "(");
      for (int32_t i = 0; i < o.length; i++) {
        uint8_t c = o.value.s[i];
        // A bare parenthesis could end the string early or unbalance it, and a bare backslash
        // would swallow the character after it.
        if (c == '(' || c == ')' || c == '\\') PS_putbyte(f, '\\');
        if (c == '\n') psputs(f, "\\n");
        else PS_putbyte(f, c);
      }
      psputs(f, ") ");
      break;
    case PST_ARRAY:
    case PST_PACKEDARRAY:
      if (key == id("Encoding")) {
        encoding_form(f, o);
      } else if (key == id("Subrs")) {
        subrs_form(f);
      } else {
        bool exec = (o.type & PSA_EXEC) != 0;
        psputs(f, exec ? "{" : "[");
        for (int32_t i = 0; i < o.length; i++) {
          if (i) psputs(f, " ");
          Dump_Object(kNoKey, o.value.a[i], f);
        }
        psputs(f, exec ? "}" : "]");
      }
      break;
    case PST_DICT:
      dict_form(key, o.value.d, f);
      break;
    case PST_EXTENDED:
      break;
    default:
      snprintf(b, sizeof b, "%x", PS_TYPE(o));
      message("Strange object inside font", b);
      break;
  }
}

// Returns the fault, or null when the entries are there. Process_Type1 uses Encoding and Private
// without testing them again, so this check has to come first.
const char *check_entries(PS_Dict_Struct *font) {
  PSOBJ_Struct *cs = value(font, "CharStrings");
  if (!cs || PS_TYPE(*cs) != PST_DICT) return "No CharStrings";
  if (!value(font, "Encoding")) return "No Encoding";
  PSOBJ_Struct *priv = value(font, "Private");
  if (!priv || PS_TYPE(*priv) != PST_DICT) return "No Private";
  PSOBJ_Struct *subrs = value(priv->value.d, "Subrs");
  if (!subrs || !PS_IsArray(*subrs)) return "No Subrs";
  return nullptr;
}

void font_bbox(PS_Dict_Struct *font, const char *name, FontDesc_Struct *desc) {
  PSOBJ_Struct *box = value(font, "FontBBox");
  if (!box) {
    message("Missing FontBBox in font:", name);
    return;
  }
  // An executable array makes Dump_Object write the box in braces instead of brackets.
  box->type |= PSA_EXEC;
  if (!PS_IsArray(*box) || box->length != 4) {
    message("Invalid type or size of FontBBox in font:", name);
    return;
  }
  float v[4];
  for (int i = 0; i < 4; i++) {
    const PSOBJ_Struct &e = box->value.a[i];
    if (PS_TYPE(e) != PST_INTEGER && PS_TYPE(e) != PST_REAL) {
      message("Invalid type of value in FontBBox in font:", name);
      return;
    }
    v[i] = PS_AsFloat(e);
  }
  // Stored after the four values have passed, so a faulty box leaves the preset box and the
  // descriptor as they were. For a box of -168 -218 1000 898 the ascent is 898 and the descent
  // -218.
  memcpy(T1CS.FontBBox, v, sizeof v);
  desc->ascent = CS_Whole(v[3]);
  desc->descent = CS_Whole(v[1]);
}

// Takes a plain number or the first element of an array, so [84] gives 84. When the entry is
// absent or of another type the target keeps its value.
void stem_width(const char *key, int32_t *target) {
  PSOBJ_Struct *v = value(T1CS.PrivateDict, key);
  if (!v) {
    message((std::string("WARNING: missed ") + key + " in font").c_str(), "");
    return;
  }
  const PSOBJ_Struct *x = PS_IsArray(*v) && v->length > 0 ? &v->value.a[0] : v;
  if (PS_TYPE(*x) == PST_INTEGER) *target = x->value.i;
  else if (PS_TYPE(*x) == PST_REAL) *target = CS_Whole(x->value.f);
  else message((std::string("WARNING: Insvalid type of ") + key + " in font").c_str(), "");
}

// The names have to be ones this Private defines, because the written Subrs and CharStrings call
// them. The first of each set stands for the whole set.
void procedure_names(void) {
  if (value(T1CS.PrivateDict, "-|")) {
    RD_String = "-|", ND_String = "|-", NP_String = "|";
  } else if (value(T1CS.PrivateDict, "RD")) {
    RD_String = "RD", ND_String = "ND", NP_String = "NP";
  } else {
    message("It is not ATM compatible font: ",
            "Missing one of set of CharString making procedures ('-|,|-,|' or 'RD,ND,NP')");
  }
}

// Marks the glyph and what it needs (or re-encodes it, as Type 2 for CFF):
// whether it was new.
bool take_glyph(int32_t name, bool recompute, bool type2) {
  int32_t entry = PS_known(T1CS.CharStrings, name);
  if (entry < 0) return false;
  PSOBJ_Struct &cs = T1CS.CharStrings->entries[entry].value;
  // A glyph shown under several codes is handled once. The mark is set before its charstring is
  // processed, so a composite that refers back to it finds it taken.
  if (marked(cs)) return false;
  mark(cs);
  // Each glyph starts with empty stacks and counters. The base is the present operand stack
  // height, so results popped by the charstring cannot come from the caller's operands.
  T1CS.sp = 0;
  T1CS.depth = 0;
  T1CS.calls = 0;
  T1CS.stack_base = PS_VSP;
  // Re-encoding builds new subroutines and charstrings under T1CS; otherwise the charstring is
  // just walked, which marks the subroutines it needs for keep_marked_subrs.
  if (recompute) RecomputeChar(entry, type2);
  else if (PS_TYPE(cs) == PST_STRING) ProcessCharString(cs.value.s, cs.length, 0);
  return true;
}

// The new Subrs and CharStrings of a re-encoded font replace its own.
bool take_new_programs(PS_Dict_Struct *font) {
  if (!value(T1CS.PrivateDict, "Subrs")) {
    message("WARNING: Inconsistent font: ", "STRANGE No Subrs");
    return false;
  }
  if (!value(font, "CharStrings")) {
    message("WARNING: Inconsistent font: ", "STRANGE No CharStrings");
    return false;
  }
  // The collected subroutines move into a VM array, and the T1CS pointers and count follow it,
  // since subrs_form writes from those.
  PSOBJ_Struct subrs = PS_array(T1CS.New_nSubrs);
  if (T1CS.New_nSubrs) {
    if (!subrs.value.a) return false;
    memcpy(subrs.value.a, T1CS.New_Subrs, sizeof(PSOBJ_Struct) * T1CS.New_nSubrs);
  }
  PS_def(T1CS.PrivateDict, id("Subrs"), &subrs);
  T1CS.Subrs = subrs.value.a;
  T1CS.MaxSubrs = T1CS.New_nSubrs;
  // When no glyph was re-encoded, an empty dictionary takes the place of the old charstrings.
  if (!T1CS.New_CharStrings) T1CS.New_CharStrings = PS_dict(1);
  if (!T1CS.New_CharStrings) return false;
  PSOBJ_Struct cs = PS_DictObject(T1CS.New_CharStrings);
  PS_def(font, id("CharStrings"), &cs);
  T1CS.CharStrings = T1CS.New_CharStrings;
  // The multiple-master data goes along with the charstrings it belonged to. An XUID identifies
  // one particular font program, so it cannot stay with changed charstrings.
  for (const char *k : {"Blend", "WeightVector", "$Blend", "XUID", "NormalizeDesignVector",
                        "ConvertDesignVector", "FontInfo"})
    PS_undef(font, id(k));
  PSOBJ_Struct *other = value(T1CS.PrivateDict, "OtherSubrs");
  // Keeps entries 0 to 3, which in Type 1 fonts serve flex and hint replacement. The array is
  // copied first so that the shortened length stays out of the loaded font.
  if (other && PS_IsArray(*other) && other->length > 4) {
    PSOBJ_Struct cut = copy_array(*other);
    cut.length = 4;
    PS_def(T1CS.PrivateDict, id("OtherSubrs"), &cut);
  }
  return true;
}

// Unused subroutines are replaced by Subrs[3], by Type 1 convention a bare return, and the numbers
// of the used ones stay put. With 10 subroutines of which 0 to 3 and 6 are marked, 4 and 5 become
// Subrs[3] and the count drops to 7. The copied object brings the mark of Subrs[3] along, hence
// the unmark.
void keep_marked_subrs(void) {
  int32_t last = -1;
  for (int32_t i = 0; i < T1CS.MaxSubrs; i++) {
    if (marked(T1CS.Subrs[i])) {
      last = i;
    } else if (T1CS.MaxSubrs > 3) {
      T1CS.Subrs[i] = T1CS.Subrs[3];
      unmark(T1CS.Subrs[i]);
    }
  }
  T1CS.MaxSubrs = last + 1 > 0 ? last + 1 : 1;
}

// The font program's stream object in PDF: its number.
int32_t write_stream_object(int64_t total, int64_t length1, bool type1, bool cff, bool flate) {
  int32_t object = PDF.next_object++;
  PS_FILE_Struct *out = PDF.document_output;
  PDF_StartObject(object);
  psputs(out, "<<\n/Length ");
  psputl(out, (long)total);
  // Type 1 programs go out unfiltered, so the part after the clear text is a plain difference:
  // 5000 bytes with 1200 clear give Length2 3800. Length3 is 0 because no trailer of zeros is
  // written. For TrueType, Length1 is the size before compression and total the size after it.
  if (type1) {
    psputs(out, "\n/Length1 ");
    psputl(out, (long)length1);
    psputs(out, "\n/Length2 ");
    psputl(out, (long)(total - length1));
    psputs(out, "\n/Length3 0");
  } else if (cff) {
    psputs(out, "\n/Subtype /Type1C");
  } else {
    psputs(out, "\n/Length1 ");
    psputl(out, (long)length1);
  }
  PDFW_FinishStreamObject(object, out, flate);
  return object;
}

}  // namespace

// Writes the clear part, then Private and CharStrings, enciphered for PDF and plain otherwise.
// Returns the length of the clear part, or -1 before writing anything when the nesting is refused.
int64_t Dump_Font(PS_Dict_Struct *font, PS_FILE_Struct *out) {
  int32_t visits = 0;
  if (!nesting_ok(PS_DictObject(font), 0, &visits)) {
    message("Dump_Font ERROR: ", "font objects nest too deep (a cyclic dictionary?)");
    return -1;
  }
  // Line ends must go out as they are: charstrings are binary, and their lengths and the clear
  // part's length are counted in bytes. The caller's setting returns at the end.
  int32_t saved_crlf = LFtoCRLF;
  LFtoCRLF = 0;
  int64_t start = PDF_Offset(out);
  psputs(out, "%!FontType1-1.0: (attend)\r");
  Dump_Object(0, PS_DictObject(font), out);
  psputs(out, "\r");
  PS_FILE_Struct *f = out;
  int32_t eexec = -1;
  if (PDF.kind == PDFW_PDF) psputs(out, "currentfile eexec\n");
  int64_t clear = PDF_Offset(out) - start;
  if (PDF.kind == PDFW_PDF && out == PDF.output && PDF.output_file >= 0) {
    PSOBJ_Struct file = PS_FileObj(PDF.output_file);
    // 55665 is the starting key the Type 1 format lays down for eexec. The filter takes the file
    // first and the key on top of it.
    PSOBJ_Struct key = PS_MakeInt(55665);
    PS_PushObj(&file);
    PS_PushObj(&key);
    eexec = PDFW_OpenFilter("eexecEncode");
    if (eexec >= 0) f = PS_fileptr(eexec);
    // Four lead bytes: an eexec reader throws away the first four it deciphers, so the useful text
    // has to begin after them.
    psputs(f, "ZPF!");
  }
  PSOBJ_Struct *priv = value(font, "Private");
  if (priv) {
    psputs(f, "dup /Private ");
    Dump_Object(id("Private"), *priv, f);
  } else {
    message("Dump_Font ERROR: ", "There is no Private Dictionary");
  }
  PSOBJ_Struct *cs = value(font, "CharStrings");
  if (cs) {
    // The reader's stack holds the font, the font again, /Private and the Private dictionary, so
    // "2 index" fetches the font to receive CharStrings.
    psputs(f, "\r2 index /CharStrings ");
    Dump_Object(id("CharStrings"), *cs, f);
  } else {
    message("Dump_Font ERROR: ", "There is no CharStrings Dictionary");
  }
  // The "end" closes Private, the first put stores CharStrings and the second stores Private,
  // which leaves the font alone on the stack. It is then defined under its FontName, the embedded
  // name Process_Type1 put there.
  psputs(f, "\rend\rreadonly put\rnoaccess put\rdup /FontName get exch definefont pop\r");
  // This text is still enciphered and ends the reader's eexec part. The filter is closed before
  // the caller ends the stream, so that its last bytes are counted.
  if (eexec >= 0) {
    psputs(f, "mark currentfile closefile\r");
    PS_closefile(eexec);
  }
  LFtoCRLF = saved_crlf;
  return clear;
}

// Writes the strings of sfnts back to back in array order. The result counts bytes before any
// compression and becomes Length1.
int64_t Dump_TTF(const PSOBJ_Struct *sfnts, PS_FILE_Struct *out) {
  if (!sfnts || !PS_IsArray(*sfnts)) {
    message("ERROR: invalid type of sfnts", "");
    return 0;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < sfnts->length; i++) {
    const PSOBJ_Struct &s = sfnts->value.a[i];
    if (PS_TYPE(s) != PST_STRING) {
      message("ERROR: invalid type of sfnts component.", "");
      continue;
    }
    put_bytes(out, s.value.s, s.length);
    total += s.length;
  }
  return total;
}

// Returns the number of the stream object, or 0 when nothing was embedded. The font is read and
// not changed, which is why it is not copied first.
int32_t Process_TrueType(PS_Dict_Struct *font, FontDesc_Struct *desc) {
  Subseting_CRC = 0;
  PSOBJ_Struct *sfnts = value(font, "sfnts");
  const char *fault = !sfnts ? "No sfnts" : (!PS_IsArray(*sfnts) ? "Invalif type of sfnts" : (!value(font, "Encoding") ? "No Encoding" : nullptr));
  if (fault) {
    message("WARNING: Inconsistent font: ", fault);
    return 0;
  }
  if (PDF.kind != PDFW_PDF) {
    // SVG and PostScript output carry no TrueType program.
    message("PDFWrite: TrueType font not embedded in this output: ", "");
    return 0;
  }
  bool flate = PDF_Compression != 0;
  if (!PDFW_BeginStream(flate)) return 0;
  int64_t length1 = Dump_TTF(sfnts, PDF.output);
  int64_t total = PDFW_EndStream();
  int32_t object = write_stream_object(total, length1, false, false, flate);
  desc->font_file_key = "FontFile2";
  return object;
}

// Returns 0 when nothing was embedded, 1 for PostScript output, the object number for Type 1 and
// its negative for CFF; for SVG the result of Dump_SVGFont is passed on.
int32_t Process_Type1(PS_Dict_Struct *font, const char *, PDFFont_Struct *record,
                      const FontInstances_Struct &instances, FontDesc_Struct *desc) {
  // SVG glyphs are drawn from Type 1 charstrings whatever a PDF export
  // before asked for its font programs.
  bool type2 = PDF_CompressFonts && PDF.kind != PDFW_SVG;
  bool recompute = Always_RecomputeCS || type2;
  Subseting_CRC = 0;
  if (const char *fault = check_entries(font)) {
    message("WARNING: Inconsistent font: ", fault);
    return 0;
  }
  // Multiple-master fonts are re-encoded whatever the settings, and take_new_programs then drops
  // their blend data.
  if (value(font, "WeightVector") && value(font, "Blend") && value(font, "$Blend")) recompute = true;
  PSOBJ_Struct *font_name = value(font, "FontName");
  if (!font_name) {
    message("WARNING: Inconsistent font: ", "No FontName");
    return 0;
  }
  // Held across T1CS_SetFont so that a font without a usable FontBBox ends up with the box that
  // stood before.
  float preset[4];
  memcpy(preset, T1CS.FontBBox, sizeof preset);
  T1CS_SetFont(font);
  memcpy(T1CS.FontBBox, preset, sizeof preset);
  font_bbox(font, record->name, desc);
  stem_width("StdVW", &desc->stem_v);
  stem_width("StdHW", &desc->stem_h);
  procedure_names();

  // The subset: marks cleared, then set from the shown codes.
  for (int32_t i = 0; i < T1CS.MaxSubrs; i++) unmark(T1CS.Subrs[i]);
  PSOBJ_Struct *encoding = value(font, "Encoding");
  bool own_encoding = PS_IsArray(*encoding);
  for (int32_t i = 0; own_encoding && i < encoding->length && i < 256; i++) unmark(encoding->value.a[i]);
  for (int32_t i = 0; i < T1CS.CharStrings->count; i++) unmark(T1CS.CharStrings->entries[i].value);
  if (recompute && !type2) New_Subrs_Start();
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t n = 0; n < instances.maps.size(); n++) {
    const uint8_t *map = instances.maps[n];
    const int32_t *names = instances.encodings[n];
    for (int c = 0; map && c < 256; c++) {
      if (!map[c]) continue;
      int32_t name = -1;
      // A map with its own encoding names the glyphs directly. Otherwise the font's Encoding does,
      // and the entry is marked so that encoding_form writes it.
      if (names) {
        name = names[c];
      } else if (own_encoding && c < encoding->length && PS_TYPE(encoding->value.a[c]) == PST_NAME) {
        name = encoding->value.a[c].value.i;
        mark(encoding->value.a[c]);
      }
      if (name < 0) continue;
      const char *text = PS_Name(name);
      // The checksum takes in the name of a glyph when it is first met and present in the font:
      // codes showing A, B and A again count A and B. The test has to precede take_glyph, which
      // sets the mark.
      if (PS_known(T1CS.CharStrings, name) >= 0 &&
          !marked(T1CS.CharStrings->entries[PS_known(T1CS.CharStrings, name)].value))
        crc = crc32(crc, (const Bytef *)text, (uInt)strlen(text));
      take_glyph(name, recompute, type2);
    }
  }
  if (PDF.kind != PDFW_SVG) take_glyph(T1CS.NotdefID, recompute, type2);
  // A checksum of 0 becomes 1, so that a finished subset differs from the 0 Process_TrueType sets
  // for a font written whole.
  Subseting_CRC = crc ? (uint32_t)crc : 1;
  std::string embedded = PDFFontName(record->name);
  // 127 bytes is the longest name PostScript allows, so a longer embedded name ends the attempt.
  int32_t embedded_id = embedded.size() <= 127 ? id_copied(embedded.c_str()) : -1;
  if (embedded_id < 0) {
    message("WARNING: font name cannot be stored: ", embedded.c_str());
    return 0;
  }
  PSOBJ_Struct literal = PS_MakeName(embedded_id, 0);
  PS_def(font, id("FontName"), &literal);
  if (recompute) {
    if (!take_new_programs(font)) return 0;
  } else {
    keep_marked_subrs();
  }

  if (PDF.kind == PDFW_SVG) {
    SVGFontFace_Struct face = {record->name};
    return Dump_SVGFont(font, &face, PDF.output);
  }
  bool cff = type2;
  bool flate = cff && PDF_Compression;
  if (!PDFW_BeginStream(flate)) return 0;
  int64_t length1 = 0;
  if (cff) {
    Dump_CFF(font, PDF.output);
  } else {
    length1 = Dump_Font(font, PDF.output);
  }
  int64_t total = PDFW_EndStream();
  // The stream is ended first, since the buffer must be complete before it can be discarded. No
  // object number has been taken yet, so a refused font leaves none behind.
  if (length1 < 0) {
    PDFW_DiscardBuffer();
    return 0;
  }
  // PostScript output carries the program inside the document itself, so 1 reports success and is
  // no object number.
  if (PDF.kind == PDFW_PS) {
    CopyBuffer(PDF.document_output);
    desc->font_file_key = "PSFont";
    return 1;
  }
  int32_t object = write_stream_object(total, length1, !cff, cff, flate);
  desc->font_file_key = cff ? "FontFile3" : "FontFile";
  return cff ? -object : object;
}

int32_t Process_Font(PDFFont_Struct *record, const FontInstances_Struct &instances,
                     FontDesc_Struct *desc) {
  // The Type 1 default for the number of lead bytes in a charstring, set anew so that an earlier
  // font's value does not linger.
  T1CS.lenIV = 4;
  desc->font_file_key = "FontFile";
  int32_t name = strlen(record->name) <= 127 ? id_copied(record->name) : -1;
  if (name < 0) {
    message("WARNING: Inconsistent font: ", "Can't load font");
    return 0;
  }
  // Allocation is switched to local VM before the save, because a restore does not take back
  // global VM. Both ways out put the setting back.
  int32_t global = VM_Global;
  VM_Global = 0;
  int level = PS_save();
  if (level < 0) {
    VM_Global = global;
    return 0;
  }
  // What lies above this height after the hook is its result: the font dictionary on top and,
  // optionally, the file name as a string below it.
  int32_t depth = PS_VSP;
  // The name is data: a literal name object, never PostScript text.
  PSOBJ_Struct literal = PS_MakeName(name, 0);
  PS_PushObj(&literal);
  PDFW_RunNamedHook("PDF.LoadFont");
  const char *reason = nullptr;
  PS_Dict_Struct *font = nullptr;
  std::string file;
  if (PS_VSP <= depth) {
    reason = "Can't load font";
  } else if (PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_DICT) {
    reason = "Not a dictionary";
  } else {
    font = PS_VStack[--PS_VSP].value.d;
    if (PS_VSP > depth && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_STRING) {
      const PSOBJ_Struct &s = PS_VStack[--PS_VSP];
      // Copied out of VM, cut to 127 bytes and stripped of its directory: "fonts/x.pfb" becomes
      // "x.pfb".
      file.assign((const char *)s.value.s, s.length > 127 ? 127 : s.length);
      size_t slash = file.find_last_of("/\\");
      if (slash != std::string::npos) file = file.substr(slash + 1);
    } else {
      file = std::string(record->name) + (PDF_CompressFonts ? ".cff" : ".pfa");
      message("PDFWrite WARNING: Unknown file name, assume: ", file.c_str());
    }
  }
  int32_t result = 0;
  if (font) {
    PSOBJ_Struct *type = value(font, "FontType");
    if (!type) {
      reason = "Unknown font type";
    } else if (PS_TYPE(*type) != PST_INTEGER) {
      reason = "Invalid type of Type entry";
    } else if (type->value.i == 1) {
      // Type 1 processing marks, renames and cuts the font, so it gets a copy.
      PS_Dict_Struct *copy = copy_font(font);
      if (copy) result = Process_Type1(copy, file.c_str(), record, instances, desc);
      else message("VMERROR", " Can't copy font");
    } else if (type->value.i == 42) {
      result = Process_TrueType(font, desc);
    } else {
      message("ERROR: Unsupported Font Type = ", std::to_string(type->value.i).c_str());
    }
  }
  // Leftovers of the hook go before the restore, since objects newer than the save may not remain
  // on the stack. What outlives the restore is a number and message texts from outside VM.
  if (PS_VSP > depth) PS_VSP = depth;
  // Nothing may point into the VM the restore releases.
  T1CS.currentFontDict = T1CS.CharStrings = T1CS.PrivateDict = T1CS.New_CharStrings = nullptr;
  T1CS.Subrs = T1CS.OtherSubrs = T1CS.New_Subrs = nullptr;
  T1CS.MaxSubrs = T1CS.MaxOtherSubrs = T1CS.New_nSubrs = T1CS.New_Subrs_Room = 0;
  PS_restore(level, 1);
  VM_Global = global;
  if (reason) message("WARNING: Inconsistent font: ", reason);
  return result;
}
