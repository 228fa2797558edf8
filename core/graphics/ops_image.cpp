// Operators of images and their decode filters: image, imagemask and
// colorimage in their operand and dictionary forms, the reading of image
// dictionaries, and /DCTDecode and /CCITTFaxDecode. Sources the image
// code opened are closed on every exit.
#include <math.h>
#include <string.h>

#include "graph_internal.h"
#include "image.h"
#include "imagefilter.h"
#include "kernelcase.h"
#include "psfilter.h"
#include "xrt.h"

namespace graph_ops {

static const PSOBJ_Struct *entry(PS_Dict_Struct *d, const char *key) {
  return PS_dictvalue(d, PS_LookUp_Name(key, 0));
}

// 12 and 16 bits are read and drawn as 8 (PS_image).
static bool valid_bits(int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16;
}

// A width or height operand: truncated toward zero, NaN and values beyond
// the integer range refused before the conversion.
static int size_operand(const PSOBJ_Struct &o, int32_t *out) {
  // The caller has made sure that o is a number, so whatever is not an integer is read as a real.
  if (PS_TYPE(o) == PST_INTEGER) {
    *out = o.value.i;
  } else {
    float v = o.value.f;
    // The test is written as a negated range because each comparison with NaN is false, which
    // sends NaN to rangecheck. The upper bound itself is excluded, as 2147483648 does not fit an
    // int32_t.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return rangecheck;
    *out = (int32_t)v;
  }
  // The sign is tested after the truncation: -0.5 becomes 0 and passes, -1.5 becomes -1 and is
  // refused.
  return *out < 0 ? rangecheck : 0;
}

// Gives the record a state from which each exit can call Close_ImageSources: the close entries are
// 0, meaning nothing to close. It must therefore run before the first source is added.
static void new_record(Image_Dict_Struct *image) {
  memset(image, 0, sizeof *image);
  image->sources = 1;
  for (auto &d : image->Decode) {
    d[0] = 0;
    d[1] = 1;
  }
  image->MaskColor = PS_MakeObj(PST_NULL);
}

static void gray_space(Image_Dict_Struct *image) {
  Parse_ColorSpace(&CS_DeviceGray, &image->color_space, 0);
}

static int add_source(Image_Dict_Struct *image, int index, const PSOBJ_Struct &obj,
                      const char *label) {
  // Nothing is written to the record until the source is ready, so a failure here leaves its entry
  // in close untouched. A link of 0 means there is nothing to close; otherwise it is the slot
  // number plus one.
  int32_t slot = 0;
  uint32_t link = 0;
  if (int r = Prepare_FilterSource(obj, &slot, &link, label)) return r;
  image->source[index] = slot;
  image->close[index] = link;
  // The file of source 0 is also kept as a pointer, besides its slot number.
  if (index == 0) image->first = PS_fileptr(slot);
  return 0;
}

// Runs the record and closes its sources, whatever the outcome.
static int draw(Image_Dict_Struct *image, exec_Trace_Struct *trace) {
  int r = PS_image(image, trace);
  Close_ImageSources(image);
  return r;
}

// The operand forms share width height x matrix below the sources.
static int pop_geometry(Image_Dict_Struct *image, bool mask) {
  // These are references into the stack, not copies. They stay good because PS_VSP is lowered at
  // the very end, which also leaves all four operands in place on an error.
  const PSOBJ_Struct &matrix = PS_TOP(0), &third = PS_TOP(1), &height = PS_TOP(2), &width = PS_TOP(3);
  if (!GPS_IsMatrix(matrix)) return typecheck;
  // The third operand depends on the operator: imagemask has a boolean polarity there, image and
  // colorimage have the integer bits per sample.
  if (mask ? PS_TYPE(third) != PST_BOOLEAN : PS_TYPE(third) != PST_INTEGER) return typecheck;
  if (!PS_IsNumber(width) || !PS_IsNumber(height)) return typecheck;
  if (int r = PS_loadmatrix(&matrix, &image->ImageMatrix)) return r;
  if (int r = size_operand(width, &image->Width)) return r;
  if (int r = size_operand(height, &image->Height)) return r;
  if (mask) {
    image->polarity = third.value.i != 0;
    image->BitsPerComponent = 1;
  } else {
    if (!valid_bits(third.value.i)) return rangecheck;
    image->BitsPerComponent = third.value.i;
  }
  PS_VSP -= 4;
  return 0;
}

static int operand_image(exec_Trace_Struct *trace, bool mask) {
  // Width, height, bits or polarity, matrix and one source.
  PS_NEED(5);
  Image_Dict_Struct image;
  new_record(&image);
  gray_space(&image);
  image.ImageType = mask ? 0 : 1;
  image.mask = mask;
  // The source has to go first, since pop_geometry expects the matrix on top of the stack.
  PSOBJ_Struct source = PS_VStack[--PS_VSP];
  // A failure here can return at once because no source has been recorded. From the next step on,
  // each exit has to close the source.
  if (int r = add_source(&image, 0, source, mask ? "imagemask" : "image")) return r;
  if (int r = pop_geometry(&image, mask)) {
    Close_ImageSources(&image);
    return r;
  }
  return draw(&image, trace);
}

int op_image(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(1);
  // The type of the top operand chooses the form: a dictionary holds the whole image, anything
  // else is taken as the data source of the five-operand form.
  if (PS_TYPE(PS_TOP(0)) != PST_DICT) return operand_image(trace, false);
  Image_Dict_Struct image;
  // No closing is needed on this error, since Parse_PSImage closes what it opened before it
  // reports a failure.
  if (int r = Parse_PSImage(PS_TOP(0).value.d, &image)) return r;
  // The dictionary is off the stack before drawing starts, and it is not put back if the drawing
  // fails.
  PS_VSP--;
  return draw(&image, trace);
}

static int mask_dictionary(PS_Dict_Struct *d, Image_Dict_Struct *image) {
  // Must come before the first return below, because op_imagemask closes the sources of the record
  // on any error.
  new_record(image);
  gray_space(image);
  image->mask = 1;
  image->BitsPerComponent = 1;
  const PSOBJ_Struct *w = entry(d, "Width"), *h = entry(d, "Height"), *m = entry(d, "ImageMatrix");
  if (!w || PS_TYPE(*w) != PST_INTEGER || !h || PS_TYPE(*h) != PST_INTEGER) return typecheck;
  if (!m || PS_loadmatrix(m, &image->ImageMatrix)) return typecheck;
  const PSOBJ_Struct *decode = entry(d, "Decode");
  if (!decode || PS_TYPE(*decode) != PST_ARRAY) return typecheck;
  if (decode->length != 2) return rangecheck;
  int32_t v[2];
  for (int i = 0; i < 2; i++) {
    const PSOBJ_Struct &e = decode->value.a[i];
    if (!PS_IsNumber(e)) return typecheck;
    // Each value is cut to a whole number and sorted into 1, 0 or -1, where -1 marks a value that
    // fits neither accepted pair. So 1.7 counts as 1 and 0.9 as 0, while -3 and NaN give -1.
    float f = truncf(PS_AsFloat(e));
    v[i] = f >= 1 ? 1 : (f == 0 ? 0 : -1);
  }
  // Two pairs are accepted: [1 0] sets the polarity, [0 1] leaves it at the 0 from new_record.
  // Others, such as [1 1], are refused.
  if (v[0] == 1 && v[1] == 0) image->polarity = 1;
  else if (!(v[0] == 0 && v[1] == 1)) return rangecheck;
  image->Width = w->value.i;
  image->Height = h->value.i;
  const PSOBJ_Struct *source = entry(d, "DataSource");
  if (!source) return typecheck;
  // Opening the source is the last step, so none of the errors above leaves one open.
  return add_source(image, 0, *source, "imagemask DataSource");
}

int op_imagemask(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  PS_NEED(1);
  if (PS_TYPE(PS_TOP(0)) != PST_DICT) return operand_image(trace, true);
  Image_Dict_Struct image;
  if (int r = mask_dictionary(PS_TOP(0).value.d, &image)) {
    Close_ImageSources(&image);
    return r;
  }
  PS_VSP--;
  return draw(&image, trace);
}

int op_colorimage(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  // The smallest form: width, height, bits, matrix, one source, the multi flag and the component
  // count.
  PS_NEED(7);
  const PSOBJ_Struct &ncomp = PS_TOP(0), &multi = PS_TOP(1);
  if (PS_TYPE(ncomp) != PST_INTEGER || PS_TYPE(multi) != PST_BOOLEAN) return typecheck;
  const int32_t n = ncomp.value.i;
  if (n != 1 && n != 3 && n != 4) return rangecheck;
  // Number of sources on the stack: one for each component if multi is true, otherwise one with
  // all components in it. A single component makes one source in either case.
  const int k = multi.value.i && n > 1 ? n : 1;
  // The exact depth is known only now. Four separate sources need 4 + 4 operands below the two on
  // top, 10 in all.
  if (PS_VSP - 2 < k + 4) return stackunderflow;
  Image_Dict_Struct image;
  new_record(&image);
  image.ImageType = 1;
  const PSOBJ_Struct &space = n == 1 ? CS_DeviceGray : (n == 3 ? CS_DeviceRGB : CS_DeviceCMYK);
  Parse_ColorSpace(&space, &image.color_space, 0);
  image.sources = k;
  PS_VSP -= 2;
  // The last source is on top, so the index runs downward and source 0 gets the first component.
  for (int s = k - 1; s >= 0; s--) {
    PSOBJ_Struct source = PS_VStack[--PS_VSP];
    if (int r = add_source(&image, s, source, "colorimage")) {
      // Closes the sources taken in earlier rounds; the entry that failed is still 0 and is passed
      // over.
      Close_ImageSources(&image);
      return r;
    }
  }
  if (int r = pop_geometry(&image, false)) {
    Close_ImageSources(&image);
    return r;
  }
  return draw(&image, trace);
}

// Opens a decode filter through PS_openFilter and pushes a file object for its slot. If the
// opening fails, its code is returned and nothing is pushed.
static int push_filter(int (*open)(PS_FILE_Struct *), const char *name) {
  int32_t slot;
  if (int r = PS_openFilter(open, name, &slot)) return r;
  PSOBJ_Struct file = PS_FileObj(slot);
  return GPS_Push(&file);
}

int op_dctdecode(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_filter(Filter_DCTDecode, "DCTDecode");
}

int op_ccittfaxdecode(exec_Trace_Struct *, PSOBJ_Struct *) {
  return push_filter(Filter_CCITTFaxDecode, "CCITTFaxDecode");
}

// Fills a record that new_record has prepared. On an error no source opened here stays open; on
// success they belong to the caller. The depth is 0 for the operand's dictionary and 1 for the
// data dictionary of a type 3 image.
static int parse(PS_Dict_Struct *d, Image_Dict_Struct *image, int depth) {
  image->polarity = 0;
  const PSOBJ_Struct *v = entry(d, "ImageType");
  image->ImageType = 1;
  if (v) {
    if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
    if (v->value.i != 1 && v->value.i != 3 && v->value.i != 4) return rangecheck;
    image->ImageType = v->value.i;
  }
  if (image->ImageType == 3) {
    // A data dictionary of type 3 again would nest without end.
    if (depth > 0) return rangecheck;
    v = entry(d, "InterleaveType");
    if (!v || PS_TYPE(*v) != PST_INTEGER) return typecheck;
    if (v->value.i < 1 || v->value.i > 3) return rangecheck;
    // The values 1 and 2 are in range but not drawn, so they get a message as well as the error.
    if (v->value.i != 3) {
      message("ERROR: image don't support InterleaveType != 3", "");
      return rangecheck;
    }
    const PSOBJ_Struct *data = entry(d, "DataDict");
    if (!data || PS_TYPE(*data) != PST_DICT) return typecheck;
    // The data dictionary is parsed into the same record and overwrites its ImageType with its
    // own. The test that follows therefore sees the inner type.
    if (int r = parse(data->value.d, image, depth + 1)) return r;
    if (image->ImageType != 1) {
      // The inner parse succeeded, with type 4, and has its sources open, so they must be closed
      // before the refusal.
      Close_ImageSources(image);
      return rangecheck;
    }
    // The outcome is a record of type 1 whose InterleaveType tells it apart from a plain image.
    image->InterleaveType = 3;
    return 0;
  }
  const PSOBJ_Struct *w = entry(d, "Width"), *h = entry(d, "Height"), *b = entry(d, "BitsPerComponent");
  if (!w || !h || !b || PS_TYPE(*w) != PST_INTEGER || PS_TYPE(*h) != PST_INTEGER || PS_TYPE(*b) != PST_INTEGER)
    return typecheck;
  const PSOBJ_Struct *m = entry(d, "ImageMatrix");
  if (!m || PS_loadmatrix(m, &image->ImageMatrix)) return typecheck;
  image->Width = w->value.i;
  image->Height = h->value.i;
  image->BitsPerComponent = b->value.i;
  bool multiple = false;
  if ((v = entry(d, "MultipleDataSources"))) {
    if (PS_TYPE(*v) != PST_BOOLEAN) return typecheck;
    multiple = v->value.i != 0;
  }
  bool mask = false;
  if ((v = entry(d, "ImageMask"))) {
    if (PS_TYPE(*v) != PST_BOOLEAN) return typecheck;
    mask = v->value.i != 0;
  }
  // A stencil mask has one component whatever the colour space.
  if (mask) {
    gray_space(image);
    // BitsPerComponent must be present in the dictionary even for a mask, but its value is
    // replaced by 1 here.
    image->BitsPerComponent = 1;
  } else {
    // Samples are read in the space current at this moment, copied into the record. A pattern
    // space is refused.
    image->color_space = GC.color_space;
    if (image->color_space.family[0] == CS_PATTERN) return undefinedresult;
  }
  if (!valid_bits(image->BitsPerComponent)) return rangecheck;
  const int n = image->color_space.ncomp[0];
  // The record holds four sources and four Decode pairs.
  if (n < 1 || n > IMAGE_MAXSOURCES) return rangecheck;
  // Separate sources make sense from two components upward; with one component the flag has no
  // effect.
  image->sources = multiple && n > 1 ? n : 1;
  const bool indexed = image->color_space.family[0] == CS_INDEXED;
  if ((v = entry(d, "Decode"))) {
    if (PS_TYPE(*v) != PST_ARRAY) return typecheck;
    // One pair for each component: RGB needs 6 numbers, and number 5 lands in Decode[2][1]. All
    // are tested before the first is stored.
    if (v->length != 2 * n) return rangecheck;
    for (int i = 0; i < 2 * n; i++)
      if (!PS_IsNumber(v->value.a[i])) return typecheck;
    for (int i = 0; i < 2 * n; i++) image->Decode[i / 2][i % 2] = PS_AsFloat(v->value.a[i]);
  } else {
    for (int i = 0; i < n; i++) {
      image->Decode[i][0] = 0;
      // Indexed samples keep their value as the index, so 8 bits decode to 0 to 255 and 4 bits to
      // 0 to 15. In other spaces the samples spread over 0 to 1.
      image->Decode[i][1] = indexed ? (float)((1 << image->BitsPerComponent) - 1) : 1;
    }
  }
  // For a mask the Decode array stands in for the polarity operand: [1 0] gives 1, [0 1] leaves 0.
  if (mask && image->Decode[0][0] >= 1 && image->Decode[0][1] < 1) image->polarity = 1;
  if (image->ImageType == 4) {
    v = entry(d, "MaskColor");
    if (!v || PS_TYPE(*v) != PST_ARRAY) return typecheck;
    // Either one integer or a pair of them for each component: 3 or 6 for RGB.
    if (v->length != n && v->length != 2 * n) return rangecheck;
    for (int i = 0; i < v->length; i++)
      if (PS_TYPE(v->value.a[i]) != PST_INTEGER) return typecheck;
    // Copies the object, which still refers to the array of the dictionary.
    image->MaskColor = *v;
  }
  image->mask = mask;
  const PSOBJ_Struct *source = entry(d, "DataSource");
  if (!source) return typecheck;
  // From here on, close lists just what this call opens, so the error exit below cannot close
  // anything else.
  memset(image->close, 0, sizeof image->close);
  if (image->sources == 1) return add_source(image, 0, *source, "Image:MultiDataSource");
  if (!PS_IsArray(*source)) return typecheck;
  // A longer array is accepted and its surplus entries are not read.
  if (source->length < image->sources) return rangecheck;
  for (int s = 0; s < image->sources; s++)
    if (int r = add_source(image, s, source->value.a[s], "Image:DataSource")) {
      Close_ImageSources(image);
      return r;
    }
  return 0;
}

}  // namespace graph_ops

int Parse_PSImage(PS_Dict_Struct *dict, Image_Dict_Struct *image) {
  // The record may come in uninitialised, as it does from op_image. After a return of 0 the caller
  // must pass it to Close_ImageSources, which draw does.
  graph_ops::new_record(image);
  return graph_ops::parse(dict, image, 0);
}

void Close_ImageSources(Image_Dict_Struct *image) {
  for (uint32_t &c : image->close) {
    // Entries hold the slot plus one, so that slot 0, stored as 1, differs from nothing to close.
    // Each entry is cleared afterwards, which makes a second call on the same record harmless.
    if (c) PS_closefile((int32_t)c - 1);
    c = 0;
  }
}
