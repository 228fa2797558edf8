// The CCITTFaxDecode and DCTDecode filters over their codecs.
#include <string.h>

#include "codec_dct.h"
#include "codec_fax.h"
#include "dict.h"
#include "filter_int.h"
#include "imagefilter.h"
#include "xrt.h"

// Decodes fax and JPEG data as read filters over another file record. Each open function pops its
// operands, builds an ImageFilter holding one codec and hands it to attach, which installs
// image_fill and image_close on the record. Each fill wraps the underlying record in a CopySrc, so
// the encoded bytes the codec consumes can also be written to a duplicate file. The ImageFilter
// belongs to the record's handle until image_close frees it.
PS_FILE_Struct *Duplicate_Source;

namespace {

struct ImageFilter {
  FAX_State *fax;  // one of the two
  DCT_State *dct;
  PS_FILE_Struct *copy;
  int started;
  Fax_Params params;  // a fax filter's, for a driver that takes the encoded stream
};

// A filter source whose consumed bytes also go to the copy target.
struct CopySrc {
  FILT_Src s;  // first: the source's context points here
  int (*more)(CODEC_Src *);
  // Start of the bytes consumed but not yet copied; it must point into the same window as the
  // source's cur.
  const uint8_t *mark;
  PS_FILE_Struct *copy;
};

void copy_out(CopySrc *c) {
  if (c->copy && c->s.src.cur > c->mark) pswrite(c->copy, c->mark, (int32_t)(c->s.src.cur - c->mark));
  c->mark = c->s.src.cur;
}

int copy_more(CODEC_Src *src) {
  CopySrc *c = (CopySrc *)src->ctx;
  // The old window has to be copied before the refill, which may replace it; the mark then
  // restarts at the new cur.
  copy_out(c);
  int r = c->more(src);
  c->mark = src->cur;
  return r;
}

int image_fill(PS_FILE_Struct *f) {
  ImageFilter *d = (ImageFilter *)f->handle;
  f->current = f->end = f->buffer;
  if (!d) return -1;
  if (!FILT_SourceOK(f)) {
    if (d->dct) message("DCT: ", "No source");
    return -1;
  }
  if (f->eod) return 0;
  if (!d->started) {
    d->started = 1;
    // Latched at the first fill, so later changes to Duplicate_Source don't affect a filter
    // already being read.
    d->copy = Duplicate_Source;
  }
  CopySrc c;
  FILT_BeginSrc(&c.s, f->underlying);
  c.more = c.s.src.more;
  c.s.src.more = copy_more;
  c.mark = c.s.src.cur;
  c.copy = d->copy;
  int32_t n = d->fax ? FAX_Decode(d->fax, &c.s.src, f->buffer, PS_FILEBUFSIZE)
                     : DCT_Decode(d->dct, &c.s.src, f->buffer, PS_FILEBUFSIZE);
  // Bytes consumed since the last refill are still uncopied here: with the mark at offset 0 and
  // cur at 300, this writes 300 bytes.
  copy_out(&c);
  FILT_EndSrc(&c.s);
  f->end = f->buffer + n;
  f->count += n;
  // The final bytes are still delivered by this call; the next fill finds eod set and returns an
  // empty window.
  if (d->fax ? FAX_Ended(d->fax) : DCT_Ended(d->dct)) f->eod = 1;
  return 0;
}

int image_close(PS_FILE_Struct *f) {
  ImageFilter *d = (ImageFilter *)f->handle;
  if (!d) return -1;
  FAX_Close(d->fax);
  DCT_Close(d->dct);
  _xfree(d, "DIDEDIZ");
  f->handle = nullptr;
  return 0;
}

// An entry of another type keeps the default.
void entry(PS_Dict_Struct *dict, const char *key, int type, int32_t *value) {
  const PSOBJ_Struct *v = dict ? PS_dictvalue(dict, PS_LookUp_Name(key, 0)) : nullptr;
  if (v && PS_TYPE(*v) == type) *value = v->value.i;
}

int attach(PS_FILE_Struct *f, ImageFilter *d, const char *label, int close_source) {
  f->handle = d;
  if (int r = FILT_AttachSource(f, label, close_source, image_fill, image_close)) {
    // Frees the codec and the state, so callers must not free d after a failed attach.
    image_close(f);
    return r;
  }
  return 0;
}

}  // namespace

int Filter_CCITTFaxDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  int32_t k = 0, columns = 1728, rows = 0, black_is_1 = 0, align = 0;
  entry(dict, "K", PST_INTEGER, &k);
  entry(dict, "Columns", PST_INTEGER, &columns);
  entry(dict, "Rows", PST_INTEGER, &rows);
  entry(dict, "BlackIs1", PST_BOOLEAN, &black_is_1);
  entry(dict, "EncodedByteAlign", PST_BOOLEAN, &align);
  // Row positions are 16-bit: wider rows cannot be held.
  if (columns < 1 || columns > FAX_MAXCOLUMNS) return rangecheck;
  ImageFilter *d = (ImageFilter *)_xmalloc(sizeof(ImageFilter), "DIDEDIZ");
  if (!d) return limitcheck;
  // Zeroing leaves the other codec pointer null, which is how image_fill tells fax from DCT.
  memset(d, 0, sizeof *d);
  d->params = {k, columns, rows, align, black_is_1};
  if (!(d->fax = FAX_Open(k, columns, align, black_is_1))) {
    _xfree(d, "DIDEDIZ");
    return limitcheck;
  }
  return attach(f, d, "CCITTFaxDecode", close_source);
}

int Filter_DCTDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  ImageFilter *d = (ImageFilter *)_xmalloc(sizeof(ImageFilter), "DIDEDIZ");
  if (!d) return limitcheck;
  memset(d, 0, sizeof *d);
  if (!(d->dct = DCT_Open())) {
    _xfree(d, "DIDEDIZ");
    return limitcheck;
  }
  return attach(f, d, "DCTDecode", close_source);
}

bool Filter_FaxParams(const PS_FILE_Struct *f, Fax_Params *p) {
  // The fill pointer shows that the handle is an ImageFilter; after image_close the handle is null
  // and this returns false.
  if (!f || f->fill != image_fill || !f->handle) return false;
  const ImageFilter *d = (const ImageFilter *)f->handle;
  if (!d->fax) return false;
  *p = d->params;
  return true;
}
