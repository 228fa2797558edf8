// What SVG pages have beyond PDF: animation frames cut from the page
// content, the navigation bar, "svg:" specials with the current point or
// path put in, and elements made by svgmark.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "exec.h"
#include "gstate.h"
#include "opstack.h"
#include "pdfw_content.h"
#include "pdfw_hyper.h"
#include "pdfw_prim.h"
#include "pdfw_svg.h"
#include "psfilter.h"
#include "xrt.h"

// Adds animation frames, a navigation bar and caller-supplied markup to an SVG page. For an
// animation, SVGWrite_StartFrames marks a place in the page buffer, each SVGWrite_NextFrame moves
// what was drawn since then into a numbered group in the document, and SVGWrite_EndFrames writes a
// <use> element that steps through those groups. Specials and marks go straight to the page output
// once open text and clipping are closed. Both share PDF.svg_groups, the count of open groups, so
// that a closing tag with no open group is dropped.
int32_t SVG_NavBar = 7, SVG_NBSize = 30, SVG_xmargin = 60, SVG_ymargin = 60;
int32_t SVG_PanelColor = 0xB0B0B0, SVG_ButtonColor = 0x000080;

namespace {

struct Frame_Entry {
  int32_t id;
  float duration;
};
// Entry k for the k-th frame (k from 1); later frames are written as
// groups but not listed in the animation.
Frame_Entry frame_table[SVG_MAX_FRAMES + 1];

// A nonzero next_object shows that a document is in progress.
bool svg_open(void) { return PDF.next_object && PDF.kind == PDFW_SVG && PDF.output; }

// Text and clip elements still open would otherwise enclose, or be cut apart by, the markup that
// follows.
void close_open_state(void) {
  PDFWrite_EndText();
  PDFW_CloseClip();
}

// Frames move bytes out of the page buffer, so there must be one.
bool buffered(void) { return PDF.output_file != PDF.document_file; }

int32_t buffer_offset(void) { return (int32_t)PDF_Offset(PDF.output); }

// NavBar writes this definition once per call, and SVGWrite_NBPath refers to it by the id
// NBFilter, so the two must keep the same name.
const char kNBFilter[] =
    "<filter id=\"NBFilter\">\n"
    "  <feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"1\" result=\"blur\"/>\n"
    "  <feOffset in=\"blur\" dx=\"3\" dy=\"3\" result=\"offsetBlur\"/>\n"
    "  <feSpecularLighting in=\"blur\" surfaceScale=\"3\" specularConstant=\"1\"\n"
    "    specularExponent=\"10\" lighting-color=\"white\" result=\"specOut\">\n"
    "    <fePointLight x=\"-5000\" y=\"-10000\" z=\"2000\"/>\n"
    "  </feSpecularLighting>\n"
    "  <feComposite in=\"specOut\" in2=\"SourceAlpha\" operator=\"in\" result=\"specOut\"/>\n"
    "  <feComposite in=\"SourceGraphic\" in2=\"specOut\" operator=\"arithmetic\"\n"
    "    k1=\"0\" k2=\"1\" k3=\"1\" k4=\"0\" result=\"litPaint\"/>\n"
    "  <feMerge>\n"
    "    <feMergeNode in=\"offsetBlur\"/>\n"
    "    <feMergeNode in=\"litPaint\"/>\n"
    "  </feMerge>\n"
    "</filter>\n";

void put_number(PS_FILE_Struct *f, const PSOBJ_Struct &o) {
  if (PS_TYPE(o) == PST_INTEGER) psputi(f, (int)o.value.i);
  else psputf(f, o.value.f);
}

bool is_number(const PSOBJ_Struct &o) { return PS_TYPE(o) == PST_INTEGER || PS_TYPE(o) == PST_REAL; }

const char *name_text(const PSOBJ_Struct &o) {
  const char *n = PS_Name((int32_t)o.value.i);
  return n ? n : "";
}

// Declared early because mark_value and mark_pairs call each other: an array value that starts
// with a name is itself a list of pairs. For transform, [/translate [10 20] /rotate [45]] gives "
// translate(10,20) rotate(45)".
int mark_pairs(PSOBJ_Struct *objects, int32_t count, bool named, exec_Trace_Struct *trace);

// One attribute value; a nonzero result ends the element's attributes.
int mark_value(PS_FILE_Struct *f, const char *key, const PSOBJ_Struct &v, exec_Trace_Struct *trace) {
  switch (PS_TYPE(v)) {
    case PST_NAME: {
      SVGW_PutEscaped(f, name_text(v));
      return 0;
    }
    case PST_STRING: {
      std::string s((const char *)v.value.s, v.length);
      SVGW_PutEscaped(f, s.c_str());
      return 0;
    }
    case PST_INTEGER:
    case PST_REAL:
      put_number(f, v);
      return 0;
    case PST_ARRAY:
      break;
    default:
      // Returning 0 after the message lets mark_pairs close the quote, so a bad value leaves an
      // empty attribute and the rest are still written.
      message("ERROR: svgmark has wrong type of argument: ", key);
      return 0;
  }
  PSOBJ_Struct *a = v.value.a;
  int32_t n = v.length;
  // A procedure is accepted only if it begins with currentpath, which writes the path and ignores
  // what follows, or currentpoint, which runs the remaining items with the point on the stack.
  if (v.type & PSA_EXEC) {
    if (n < 1 || PS_TYPE(a[0]) != PST_NAME) {
      message("ERROR: svgmark has wrong type of argument: ", key);
      return 0;
    }
    const char *first = name_text(a[0]);
    if (strcmp(first, "currentpath") == 0) {
      psput_SVGPath(f, GC.path, GC.path_count);
      return 0;
    }
    if (strcmp(first, "currentpoint") != 0) {
      message("ERROR: svgmark has undefined procedure in argument: ", key);
      return 0;
    }
    // Taken before the point is pushed, so that everything above this depth afterwards belongs to
    // the result. At point 10,20 the procedure {currentpoint exch} leaves 20 and 10, written as
    // "20,10".
    int32_t depth = PS_VSP;
    float x, y;
    SVGWrite_svgcurrentpoint(&x, &y);
    PS_Push(x);
    PS_Push(y);
    int code = Execute_PS_Array(a + 1, n - 1, trace);
    if (PS_CallbackEnd(depth, code, trace, "svgmark") < 0) return PS_CallbackStop;
    if (code) {
      // An error may leave operands behind; they are dropped so the caller finds no extra ones.
      if (PS_VSP > depth) PS_VSP = depth;
      return code;
    }
    for (int32_t i = depth; i < PS_VSP; i++) {
      if (i > depth) psputs(f, ",");
      if (is_number(PS_VStack[i])) put_number(f, PS_VStack[i]);
      else message("ERROR: svgmark has wrong values for argument: ", key);
    }
    if (PS_VSP > depth) PS_VSP = depth;
    return 0;
  }
  if (n >= 1 && PS_TYPE(a[0]) == PST_NAME) return mark_pairs(a, n, false, trace);
  for (int32_t i = 0; i < n; i++) {
    if (i) psputs(f, ",");
    if (is_number(a[i])) put_number(f, a[i]);
    else message("ERROR: svgmark has wrong type of argument: ", key);
  }
  return 0;
}

int mark_pairs(PSOBJ_Struct *objects, int32_t count, bool named, exec_Trace_Struct *trace) {
  PS_FILE_Struct *f = PDF.output;
  // Items are read two at a time and an unpaired last one is ignored: with a count of 5, pairs
  // start at 0 and 2. A pair whose key is not a name is skipped whole.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    if (PS_TYPE(objects[i]) != PST_NAME) continue;
    const char *key = name_text(objects[i]);
    psputs(f, " ");
    SVGW_PutEscaped(f, key);
    psputs(f, named ? "=\"" : "(");
    PSOBJ_Struct value = objects[i + 1];
    if (int code = mark_value(f, key, value, trace)) return code;
    psputs(f, named ? "\"" : ")");
  }
  return 0;
}

}  // namespace

int SVGWrite_StartFrames(void) {
  if (!svg_open()) return 0;
  message("SVG: ", "Start Frames");
  close_open_state();
  // frame_count is the number of the frame being drawn, from 1; 0 means no animation is in
  // progress. The duration is not reset here, so an earlier value holds until Dur changes it.
  PDF.frame_count = 1;
  PDF.repeat_count = 0;
  PDF.frame_mark = buffer_offset();
  return 1;
}

int SVGWrite_FrameParams(int32_t key, const PSOBJ_Struct *value) {
  if (!svg_open()) return 0;
  if (PDF.frame_count <= 0) return 1;
  message("SVG: ", "Frame Params");
  const char *k = PS_Name(key);
  // The result is 0 with no SVG page open, 1 outside an animation and 2 otherwise, even when the
  // key or value was not usable.
  if (!k || !value) return 2;
  if (strcmp(k, "Dur") == 0) {
    if (PS_TYPE(*value) == PST_REAL) PDF.frame_duration = value->value.f;
    else if (PS_TYPE(*value) == PST_INTEGER) PDF.frame_duration = (float)value->value.i;
    char b[32];
    snprintf(b, sizeof b, "%g", (double)PDF.frame_duration);
    message("Frame Duration: ", b);
  } else if (strcmp(k, "repeatCount") == 0) {
    if (PS_TYPE(*value) == PST_INTEGER) PDF.repeat_count = (int32_t)value->value.i;
    else message("SVGWrite_FrameParams Warning: Wrong type of repeatCount", "");
  }
  return 2;
}

int SVGWrite_NextFrame(void) {
  if (!svg_open()) return 0;
  if (PDF.frame_count < 1) return 1;
  message("SVG: ", "Next Frame");
  // Must come before the copy, so that the closing tags land inside the frame they belong to.
  close_open_state();
  // Ids keep rising from one animation to the next, as StartFrames does not reset them, so groups
  // of a later animation do not reuse the earlier ids.
  PDF.frame_id++;
  // Stores the duration in force now, so Dur has to be set before the frame is ended. Entry 0
  // stays unused.
  if (PDF.frame_count <= SVG_MAX_FRAMES) frame_table[PDF.frame_count] = {PDF.frame_id, PDF.frame_duration};
  PS_FILE_Struct *doc = PDF.document_output;
  psputs(doc, "  <g id=\"Fr");
  psputi(doc, PDF.frame_id);
  psputs(doc, "\">\n");
  if (buffered()) CopyBufferFromPos(PDF.output, PDF.frame_mark, doc);
  psputs(doc, "  </g>\n");
  PDF.frame_count++;
  return 2;
}

int SVGWrite_EndFrames(void) {
  if (!svg_open()) return 0;
  if (PDF.frame_count <= 0) return 1;
  message("SVG: ", "End Frames");
  // If NextFrame was never called, there is nothing to animate and the drawing stays in the page
  // as it is.
  if (PDF.frame_count > 1) {
    // Whatever was drawn after the last NextFrame becomes the final frame. This has to happen
    // before the frames are counted, since it raises frame_count.
    if (buffer_offset() > PDF.frame_mark) SVGWrite_NextFrame();
    // frame_count is one ahead of the finished frames: after three of them it is 4, so 3 are
    // listed, up to the size of the table.
    int32_t listed = PDF.frame_count - 1 < SVG_MAX_FRAMES ? PDF.frame_count - 1 : SVG_MAX_FRAMES;
    double total = 0;
    for (int32_t k = 1; k <= listed; k++) total += frame_table[k].duration;
    PS_FILE_Struct *f = PDF.output;
    psputs(f, "<use x=\"0\" y=\"0\" xlink:href=\"#Fr");
    psputi(f, frame_table[1].id);
    psputs(f, "\">\n");
    // A single frame needs no animation; the plain <use> shows it.
    if (listed >= 2) {
      psputs(f, "  <animate attributeType=\"XML\" attributeName=\"xlink:href\"\n    begin=\"0s\" dur=\"");
      psputf(f, (float)total);
      psputs(f, "s\" repeatCount=\"");
      if (PDF.repeat_count >= 1) psputi(f, PDF.repeat_count);
      else psputs(f, "indefinite");
      psputs(f, "\" fill=\"freeze\"\n    values=");
      for (int32_t k = 1; k <= listed; k++) {
        psputs(f, k == 1 ? "\"" : ";");
        psputs(f, "#Fr");
        psputi(f, frame_table[k].id);
      }
      psputs(f, "\"\n    keyTimes=");
      // Each key time is the share of the total that has passed when the frame starts. Durations 1
      // and 3 total 4 and give 0 and 0.25. A total of zero would divide by zero, so all times are
      // then 0.
      double at = 0;
      for (int32_t k = 1; k <= listed; k++) {
        psputs(f, k == 1 ? "\"" : ";");
        psputf(f, total > 0 ? (float)(at / total) : 0.0f);
        at += frame_table[k].duration;
      }
      psputs(f, "\"\n  />\n");
    }
    psputs(f, "</use>\n");
  }
  PDF.frame_count = 0;
  PDF.frame_mark = 0;
  return 2;
}

void SVGWrite_NBPath(int x, int y, const char *data, int colour, int filter) {
  PS_FILE_Struct *f = PDF.output;
  // Bar shapes are drawn on a panel 112 by 30 units, so a size of 30 means no scaling. At size 60
  // the factor is 2: a button at x 10 moves to 20, and its outline is doubled by scale() below.
  float s = (float)SVG_NBSize / 30.0f;
  // Comes before svg_link_open is read, because that flag decides whether the shape gets the
  // filter.
  SVGW_OpenPendingLink();
  int xs = (int)((float)x * s), ys = (int)((float)y * s);
  // Bit 1 places the bar against the right edge and bit 2 against the bottom; otherwise the
  // margins count from the left and top. At factor 1, a page width of 612 and a margin of 60 put
  // the panel at 612 - 112 - 60 = 440.
  int h = SVG_NavBar & 1 ? (int)(s * -112.0f + PS_PageWidth - (float)SVG_xmargin + (float)xs) : xs + SVG_xmargin;
  int v = SVG_NavBar & 2 ? (int)(s * -30.0f + PS_PageHeight - (float)SVG_ymargin + (float)ys) : ys + SVG_ymargin;
  psputs(f, "<path ");
  if (PDF.svg_link_open || filter) psputs(f, "filter=\"url(#NBFilter)\" ");
  char b[64];
  snprintf(b, sizeof b, "fill=\"#%06X\" transform=\"translate(", (unsigned)colour & 0xFFFFFF);
  psputs(f, b);
  psputi(f, h);
  psputs(f, ",");
  psputi(f, v);
  psputs(f, ")");
  if (s != 1.0f) {
    psputs(f, " scale(");
    psputf(f, s);
    psputs(f, ")");
  }
  psputs(f, "\" d=\"");
  psputs(f, data);
  psputs(f, "\"/>\n");
}

void SVGWrite_NavBar(void) {
  // Bit 4 turns the bar on; the lower two bits only place it.
  if (!svg_open() || !(SVG_NavBar & 4)) return;
  PDFWrite_EndText();
  psputs(PDF.document_output, kNBFilter);
  struct Button {
    const char *link;
    int x, y;
    const char *data;
  };
  static const Button buttons[] = {
      {"menu:FirstPage", 10, 5, "M0,0L-3,0L-3,20L0,20Z M0,10L15,0L15,20Z"},
      {"menu:PrevPage", 34, 5, "M0,10L15,0L15,20Z"},
      {"menu:NextPage", 61, 5, "M0,0L15,10L0,20Z"},
      {"menu:LastPage", 85, 5, "M0,0L15,10L0,20Z M15,0L18,0L18,20L15,20Z"},
  };
  // The panel goes first because SVG paints in document order, and a later panel would hide the
  // buttons. It has no link around it, so it asks for the filter explicitly.
  SVGWrite_NBPath(0, 0, "M0,0L112,0L112,30L0,30Z", SVG_PanelColor, 1);
  for (const Button &b : buttons) {
    SVGWrite_BeginLink(b.link);
    SVGWrite_NBPath(b.x, b.y, b.data, SVG_ButtonColor, 0);
    SVGWrite_EndLink();
  }
}

void psput_SVGPath(PS_FILE_Struct *file, const PS_PATH *e, int32_t count) {
  for (int32_t i = 0; e && i < count; i++) {
    SVG_PathLetter(file, e, (int)count, (int)i);
    // Closing a path takes no coordinates.
    if (e[i].op < PATH_CLOSE) {
      float x, y;
      SVGW_Point(e[i].x, e[i].y, &x, &y);
      psputf(PDF.output, x);
      psputs(PDF.output, ",");
      psputf(PDF.output, y);
      psputs(PDF.output, " ");
    }
  }
}

// Applies the device matrix, then scales by 0.072, so 1000 units become 72. The y axis is turned
// over because it points down in SVG: with an identity matrix, 1000,1000 becomes 72,-72.
void SVGW_Point(float x, float y, float *sx, float *sy) {
  const float *m = PDF.device_matrix;
  *sx = (m[0] * x + m[2] * y + m[4]) * 0.072f;
  *sy = (m[1] * x + m[3] * y + m[5]) * -0.072f;
}

void SVGWrite_svgcurrentpoint(float *x, float *y) { SVGW_Point(GC.current_point[0], GC.current_point[1], x, y); }

// Copies the text to the page, replacing $x and $y by the current point, $-x and $-y by its
// negated coordinates and $p by the current path. Any other letter after the dollar sign is
// dropped along with it.
void SVGWrite_Special(const char *text) {
  if (!svg_open() || !text) return;
  while (*text >= 1 && *text <= 32) text++;
  message("SVG Special: ", text);
  if (strncasecmp(text, "</g>", 4) == 0) {
    if (PDF.svg_groups < 1) return;
    PDF.svg_groups--;
  }
  close_open_state();
  PS_FILE_Struct *f = PDF.output;
  for (const char *s = text; *s; s++) {
    if (*s != '$') {
      PS_putbyte(f, (uint8_t)*s);
      continue;
    }
    bool negative = s[1] == '-';
    char what = negative ? s[2] : s[1];
    if (!what) break;  // a trailing "$" or "$-" writes nothing
    // Stops on the letter itself; the loop's own step then moves past it.
    s += negative ? 2 : 1;
    float x, y;
    SVGWrite_svgcurrentpoint(&x, &y);
    if (what == 'x') psputf(f, negative ? -x : x);
    else if (what == 'y') psputf(f, negative ? -y : y);
    else if (what == 'p' && !negative) psput_SVGPath(f, GC.path, GC.path_count);
  }
  PS_putbyte(f, '\n');
  if (strncasecmp(text, "<g", 2) == 0) PDF.svg_groups++;
}

// A negative mode writes a closing tag, zero a self-closing element and a positive one an opening
// tag. Without an element name only the pairs are written, in the form key(value), and open text
// or clipping is left alone.
int SVGWrite_Mark(int32_t name, PSOBJ_Struct *objects, int32_t count, int mode, exec_Trace_Struct *trace) {
  if (!svg_open()) return 0;
  PS_FILE_Struct *f = PDF.output;
  const char *element = name ? PS_Name(name) : nullptr;
  if (element) {
    bool group = strcmp(element, "g") == 0;
    if (mode < 0 && group) {
      // Checked before anything is written, so an unmatched closing tag leaves no trace in the
      // page.
      if (PDF.svg_groups < 1) return 0;
      PDF.svg_groups--;
    }
    close_open_state();
    psputs(f, "<");
    if (mode < 0) psputs(f, "/");
    SVGW_PutEscaped(f, element);
  }
  if (int code = mark_pairs(objects, count, element != nullptr, trace)) return code;
  if (element) {
    psputs(f, mode != 0 ? ">\n" : "/>\n");
    if (mode > 0 && strcmp(element, "g") == 0) PDF.svg_groups++;
  }
  return 0;
}
