// libFuzzer target for shading and function dictionaries: the input picks
// the shading type, the colour space, the functions (nested stitching
// included), the numbers of every array (lengths sometimes off by one) and
// the mesh or sample data; the dictionary goes to PS_shfill with the
// recording driver bound, in the restricted state.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "exec.h"
#include "graph.h"
#include "gstate.h"
#include "opstack.h"
#include "recorder.h"
#include "restrict.h"
#include "shading.h"
#include "xrt.h"
#include "fuzz_start.h"

namespace {

// A cursor over the input that the generators share by reference, so each choice uses up a byte.
// Once the input is spent it yields 0 for good, which lets a short input still produce a complete
// dictionary.
struct Bytes {
  const uint8_t *p;
  size_t n;
  unsigned next() {
    if (!n) return 0;
    n--;
    return *p++;
  }
};

// Must keep 16 entries, since the callers index it with a byte modulo 16.
const char *const kNumbers[] = {"0", "1", "2", "-1", "0.5", "100", "-3", "1e30", "-1e30", "1e-30",
                                "7", "0.25", "65535", "3", "256", "4"};

// count numbers, now and then one more or one fewer.
std::string numbers(Bytes &b, int count) {
  // One byte decides the length: 11 adds a number, 13 drops one, and 0 or 143 does both and so
  // leaves the count as it was. Spent input therefore gives arrays of the right length, filled
  // with 0.
  unsigned k = b.next();
  if (k % 11 == 0) count++;
  if (k % 13 == 0 && count > 0) count--;
  std::string s = "[";
  for (int i = 0; i < count; i++) s += std::string(kNumbers[b.next() % 16]) + " ";
  return s + "]";
}

std::string hex(Bytes &b, size_t most) {
  static const char digits[] = "0123456789ABCDEF";
  // The length is 0 to most, taken from one byte: with most 48, a byte of 100 gives 100 % 49 = 2
  // data bytes.
  size_t count = b.next() % (most + 1);
  std::string s = "<";
  for (size_t i = 0; i < count; i++) {
    unsigned v = b.next();
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s + ">";
}

// Only depths 0 to 2 may pick the stitching case, so recursion ends at depth 3 with at most 27
// functions there. Spent input picks case 0, which does not recurse.
std::string function(Bytes &b, int depth, int inputs, int outputs) {
  static const char *const kBits[] = {"1", "2", "4", "8", "12", "16", "24", "32"};
  switch (b.next() % (depth < 3 ? 4 : 3)) {
    case 0: {
      std::string size = "[";
      for (int i = 0; i < inputs; i++) size += std::to_string(1 + b.next() % 4) + " ";
      return "<< /FunctionType 0 /Domain " + numbers(b, 2 * inputs) + " /Range " + numbers(b, 2 * outputs) +
             " /BitsPerSample " + kBits[b.next() % 8] + " /Size " + size + "] /DataSource " + hex(b, 48) +
             (b.next() & 1 ? " /Encode " + numbers(b, 2 * inputs) : "") +
             (b.next() & 1 ? " /Decode " + numbers(b, 2 * outputs) : "") + " >>";
    }
    case 1:
      return "<< /FunctionType 2 /Domain " + numbers(b, 2 * inputs) + " /N " + kNumbers[b.next() % 16] +
             " /C0 " + numbers(b, outputs) + " /C1 " + numbers(b, outputs) + " >>";
    case 2:
      // Types 0 to 4 with nothing but a Domain, so the keys a type requires besides it are absent.
      return "<< /FunctionType " + std::to_string(b.next() % 5) + " /Domain " + numbers(b, 2 * inputs) + " >>";
    default: {
      int k = 1 + b.next() % 3;
      std::string subs = "[";
      // Stitching functions take one input, so the parts and the Domain are built for one whatever
      // inputs says. With k = 3 there are three parts, nominally 2 Bounds and 6 Encode numbers.
      for (int i = 0; i < k; i++) subs += function(b, depth + 1, 1, outputs) + " ";
      return "<< /FunctionType 3 /Domain " + numbers(b, 2) + " /Functions " + subs + "] /Bounds " +
             numbers(b, k - 1) + " /Encode " + numbers(b, 2 * k) + " >>";
    }
  }
}

// Type 0 is not a defined shading type and is generated on purpose along with 1 to 7. kComponents
// runs parallel to kSpaces, so nc sizes the function outputs, Background and Decode for the chosen
// space; Indexed has one component.
std::string shading(Bytes &b) {
  static const char *const kSpaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK",
                                        "[/Indexed /DeviceRGB 1 <FF000000FF00>]"};
  static const int kComponents[] = {1, 3, 4, 1};
  static const char *const kBits[] = {"1", "2", "4", "8", "12", "16", "24", "32"};
  int type = b.next() % 8, space = b.next() % 4, nc = kComponents[space];
  int inputs = type == 1 ? 2 : 1;
  std::string s = "<< /ShadingType " + std::to_string(type) + " /ColorSpace " + kSpaces[space];
  // Either one function with nc outputs, an array of nc functions with one output each, or no
  // function at all.
  switch (b.next() % 3) {
    case 0: s += " /Function " + function(b, 0, inputs, nc); break;
    case 1: {
      s += " /Function [";
      for (int i = 0; i < nc; i++) s += function(b, 0, inputs, 1) + " ";
      s += "]";
      break;
    }
    default: break;
  }
  if (b.next() % 4 == 0) s += " /Background " + numbers(b, nc);
  if (type == 1) s += " /Domain " + numbers(b, 4) + " /Matrix " + numbers(b, 6);
  if (type == 2 || type == 3) {
    // An axial shading (type 2) needs 4 coordinates and a radial one (type 3) needs 6, hence twice
    // the type.
    s += " /Coords " + numbers(b, 2 * type) + " /Domain " + numbers(b, 2);
    s += b.next() & 1 ? " /Extend [true false]" : " /Extend [false true]";
  }
  if (type >= 4) {
    // Every mesh type gets the same keys, used or not. The moduli limit components to 16 bits and
    // flags to 2, 4 or 8, while VerticesPerRow runs from 0 to 5 and so includes rows too short for
    // a lattice. Decode holds a pair for x, for y and for each component: 10 numbers for RGB.
    s += std::string(" /BitsPerCoordinate ") + kBits[b.next() % 8] + " /BitsPerComponent " +
         kBits[b.next() % 6] + " /BitsPerFlag " + kBits[1 + b.next() % 3] + " /VerticesPerRow " +
         std::to_string(b.next() % 6) + " /Decode " + numbers(b, 4 + 2 * nc);
    s += " /DataSource " + (b.next() % 3 ? hex(b, 200) : numbers(b, b.next() % 40));
  }
  return s + " >>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_start();
  // A fast failure beats a million fills per input.
  PSS_MaxFills = 2000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1024) return 0;
  Bytes b = {data, size};
  Recorder_Clear();
  Reset_GPS(&Recorder_Driver, 0, 0xFFFFFF);
  PS_exec_String("612 792 .setuppage /fuzzsave save def");
  // The first byte sets the smoothness, from 0 to 0.5 in steps of an eighth, and the next two pick
  // type and space: bytes 7, 3, 1 give 0.25 and a radial shading in DeviceRGB.
  GC.smoothness = (float)(b.next() % 5) / 8;
  std::string text = shading(b);
  // Running the text only builds the dictionary on the operand stack. It is popped here and passed
  // to PS_shfill directly, and only if the text ran without error and left a dictionary on top.
  if (PS_exec_String(text.c_str()) == 0 && PS_VSP > 0 && PS_TYPE(PS_VStack[PS_VSP - 1]) == PST_DICT) {
    PS_Dict_Struct *d = PS_VStack[--PS_VSP].value.d;
    PS_shfill(d);
  }
  // Run as a separate string, so it happens even when the text above failed. clear has to come
  // first, because restore refuses while composite objects newer than the save are on the stack.
  PS_exec_String("clear fuzzsave restore");
  PS_flush();
  return 0;
}
