// Objects as text: writeobject's PostScript and the short display form of
// ==, the stack listings and the trace messages.
#include <stdio.h>
#include <string.h>

#include "dict.h"
#include "module.h"
#include "objtext.h"
#include "psfile.h"

// Zero at start, so strings are written plain until file and byte are set; only strings going to
// that one file are encrypted.
CryptDesc_Struct CryptDesc;

namespace {

int put_text(PS_FILE_Struct *f, const char *t) {
  for (; *t; t++)
    if (PS_putbyte(f, (uint8_t)*t) < 0) return ioerror;
  return 0;
}

// Each byte is encrypted first and escaped after, so the escapes follow the cipher's output, while
// the parentheses and backslashes themselves stay plain. The key is set anew for each string where
// initkey exists.
int put_string(PS_FILE_Struct *f, const uint8_t *s, int32_t n) {
  bool crypt = CryptDesc.file && CryptDesc.file == f && CryptDesc.byte;
  if (crypt && CryptDesc.initkey) CryptDesc.initkey(CryptDesc.key);
  int bad = PS_putbyte(f, '(');
  for (int32_t i = 0; i < n && !bad; i++) {
    uint8_t c = crypt ? (uint8_t)CryptDesc.byte(s[i]) : s[i];
    char esc[5] = {(char)c, 0};
    switch (c) {
      case 0:
        // put_text stops at a NUL, so a zero byte can only go out as an escape. Three octal digits
        // keep a digit that follows from being read as part of it.
        memcpy(esc, "\\000", 5);
        break;
      case '\n':
        memcpy(esc, "\\n", 3);
        break;
      case '\r':
        memcpy(esc, "\\r", 3);
        break;
      case '(':
      case ')':
      case '\\':
        esc[0] = '\\';
        esc[1] = (char)c;
        esc[2] = 0;
        break;
    }
    bad = put_text(f, esc);
  }
  if (!bad) bad = PS_putbyte(f, ')');
  return bad ? ioerror : 0;
}

// The name under which systemdict holds an object, or null.
const char *system_name(PSOBJ_Struct obj) {
  if (!PS_systemdict) return nullptr;
  int32_t at = PS_searchkey(PS_systemdict, obj);
  if (at < 0) return nullptr;
  // Only a positive key is a name ID. PS_Name may answer from its static buffer, so the text must
  // be used before the next PS_Name call.
  int32_t key = PS_systemdict->entries[at].key;
  return key > 0 ? PS_Name(key) : nullptr;
}

}  // namespace

// The depth is the number of array levels still allowed: [1 [2]] needs 2. With 1, the outer
// bracket and the 1 are already in the file when the inner array returns limitcheck, so a failure
// can leave partial output. Simple objects end in a space, which separates array elements.
int PS_writeobject(PSOBJ_Struct obj, PS_FILE_Struct *f, int depth) {
  char buf[64];
  switch (PS_TYPE(obj)) {
    case PST_NULL:
      return put_text(f, "null ");
    case PST_BOOLEAN:
      return put_text(f, obj.value.i ? "true " : "false ");
    case PST_MARK:
      return put_text(f, "mark ");
    case PST_INTEGER:
      snprintf(buf, sizeof buf, "%ld ", (long)obj.value.i);
      return put_text(f, buf);
    case PST_REAL:
      snprintf(buf, sizeof buf, "%g ", (double)obj.value.f);
      return put_text(f, buf);
    case PST_NAME: {
      int r = (obj.type & PSA_EXEC) ? 0 : put_text(f, "/");
      if (!r) r = put_text(f, PS_Name(obj.value.i));
      return r ? r : put_text(f, " ");
    }
    case PST_OPERATOR: {
      // A nonzero length marks an operator that the module table cannot name, so its name is
      // sought by value in systemdict.
      const char *name = obj.length ? system_name(obj) : PS_OperatorName(obj);
      if (!name) return typecheck;
      int r = put_text(f, name);
      return r ? r : put_text(f, " ");
    }
    case PST_STRING:
      return put_string(f, obj.value.s, obj.length);
    case PST_ARRAY:
    case PST_PACKEDARRAY: {
      if (depth < 1) return limitcheck;
      bool exec = obj.type & PSA_EXEC;
      int r = put_text(f, exec ? "{" : "[");
      for (int32_t i = 0; i < obj.length && !r; i++)
        r = PS_writeobject(obj.value.a[i], f, depth - 1);
      return r ? r : put_text(f, exec ? "}" : "]");
    }
    // Written as a hex string and the operator that converts it back: units 0x41 and 0x42 become
    // <0041 0042> cvu.
    case PST_UNICODESTRING: {
      int r = put_text(f, "<");
      for (int32_t i = 0; i < obj.length && !r; i++) {
        snprintf(buf, sizeof buf, i ? " %04x" : "%04x", PS_GetUnit(obj, i));
        r = put_text(f, buf);
      }
      return r ? r : put_text(f, "> cvu ");
    }
    default:
      return typecheck;
  }
}

// Apart from a few constant texts, the result lives in one static buffer that the next call
// overwrites; to show two objects together, copy the first.
const char *PS_objtext(PSOBJ_Struct obj) {
  static char text[128];
  const size_t size = sizeof text;
  switch (PS_TYPE(obj)) {
    case PST_NULL:
      return "null";
    case PST_BOOLEAN:
      return obj.value.i ? "true" : "false";
    case PST_MARK:
      return "-mark-";
    case PST_INTEGER:
      snprintf(text, size, "%ld", (long)obj.value.i);
      break;
    case PST_REAL:
      snprintf(text, size, "%g", (double)obj.value.f);
      // The point tells a real from an integer in listings: 3.0 prints as 3 under %g and becomes
      // "3."
      if (!strchr(text, '.')) strcat(text, ".");
      break;
    case PST_NAME:
      snprintf(text, size, (obj.type & PSA_EXEC) ? "%s" : "/%s", PS_Name(obj.value.i));
      break;
    case PST_OPERATOR: {
      const char *name = obj.length ? system_name(obj) : PS_OperatorName(obj);
      snprintf(text, size, ".%s.", name ? name : "unonymous-operator");
      break;
    }
    case PST_STRING: {
      size_t n = 0;
      text[n++] = '(';
      // The bound leaves room for the tail. A step adds at most two characters, so n ends at 119
      // or less; three dots, the parenthesis and the NUL bring that to 124 of 128 bytes. Plain
      // text shows whole up to 116 bytes.
      for (int32_t i = 0; i < obj.length && n <= 117; i++) {
        uint8_t c = obj.value.s[i];
        const char *esc = c == 0 ? "\\0" : (c == '\n' ? "\\n" : (c == '\r' ? "\\r" : (c == '(' ? "\\(" : (c == ')' ? "\\)" : (c == '\\' ? "\\\\" : nullptr)))));
        if (esc) {
          text[n++] = esc[0];
          text[n++] = esc[1];
        } else {
          text[n++] = (char)c;
        }
      }
      if (n > 117) {
        memcpy(text + n, "...", 3);
        n += 3;
      }
      text[n++] = ')';
      text[n] = 0;
      break;
    }
    case PST_SAVE:
      snprintf(text, size, "-save:%d-", obj.length);
      break;
    case PST_ARRAY:
      snprintf(text, size, (obj.type & PSA_EXEC) ? "{size=%d}-%s-%d" : "[size=%d]-%s-%d",
               obj.length, (obj.type & PSA_GLOBAL) ? "g" : "l", PS_ALLOCLEVEL(obj));
      break;
    case PST_PACKEDARRAY:
      snprintf(text, size, (obj.type & PSA_EXEC) ? "{Size=%d}" : "[Size=%d]", obj.length);
      break;
    case PST_DICT: {
      const PS_Dict_Struct *d = obj.value.d;
      if (!d) return "-dict:NULL-";
      const char *name = system_name(obj);
      snprintf(text, size, "-%s:%d/%d-", name ? name : "dict", d->count, d->maxlength);
      break;
    }
    case PST_FILE: {
      const PS_FILE_Struct *f = obj.value.i < PS_FILESLOTS ? PS_fileptr(obj.value.i) : nullptr;
      // The buffered bytes not yet consumed are taken off the count: with count 4096 and 96 bytes
      // between current and end, the position is 4000. A slot without a file shows "?" and 0.
      long pos = f ? (long)f->count - (long)(f->end - f->current) : 0;
      snprintf(text, size, "-file(%d:%s+%ld)-", obj.value.i, f && f->name ? f->name : "?", pos);
      break;
    }
    case PST_EXTENDED:
      snprintf(text, size, "-%s-", obj.value.d ? PS_Name(obj.value.d->kind) : "?");
      break;
    default:
      snprintf(text, size, "-%x:%d,%d-", obj.type, obj.value.i, obj.length);
      break;
  }
  return text;
}
