// The coding filters over the codecs: ASCIIHex, ASCII85, RunLength, LZW and
// Flate with predictors, and the Type 1 font filters eexec and PFB.
#include <stdio.h>
#include <string.h>

#include "codec_flate.h"
#include "dict.h"
#include "filter_int.h"
#include "opstack.h"
#include "vm.h"
#include "xrt.h"

// Runs the codecs one window at a time and keeps their state in the file record between calls. A
// decoder's fill goes through run_fill, which lends the source's window to a step function and
// takes it back with the consumed bytes accounted for. Encoders go the other way: the flush codes
// the window and writes to the target, and a close function, where there is one, sends what the
// codec still holds. Small states are packed into kind_short, kind_long and data; larger ones are
// allocated at handle and released on close. The Filter_ functions check operands and connect
// these parts.
int32_t Deflate_Compression_Level = 1;

namespace {

// Flate output goes into memory of the filter's own, which becomes the
// window: zlib is many times slower with 256-byte outputs.
const int32_t kFlateWindow = 16384;

// State and window share one allocation, so the window is valid exactly as long as handle is.
// Closing must therefore also move the record's pointers away from it.
struct FlateDecoder {
  FLD_State z;
  uint8_t out[kFlateWindow];
};

// One fill of a decoder: an empty window, nothing when the source is gone
// or the data has ended, else the step's bytes at `out`.
typedef int32_t (*Step)(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room);

int run_fill(PS_FILE_Struct *f, Step step, uint8_t *out, int32_t room) {
  // Emptied first, so that the early returns below leave no old bytes to be read twice.
  f->current = f->end = f->buffer;
  // This must come before underlying is used. A lost source is an error, -1, whereas data that has
  // ended gives 0 with an empty window.
  if (!FILT_SourceOK(f)) return -1;
  if (f->eod) return 0;
  FILT_Src s;
  FILT_BeginSrc(&s, f->underlying);
  int32_t n = step(f, &s.src, out, room);
  // Hands the codec's read position back to the source, so whoever reads it next continues right
  // after the encoded data that was used.
  FILT_EndSrc(&s);
  // The output may lie outside f->buffer, as it does for Flate, so both ends of the window are set
  // from out.
  f->current = out;
  f->end = out + n;
  f->count += n;
  return 0;
}

int32_t ahx_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  // The state starts afresh at each fill; nothing but the end of data is carried over, through
  // eod.
  AHX_State st{0};
  int32_t n = AHX_Decode(&st, src, out, room);
  if (st.ended) f->eod = 1;
  return n;
}

// Group digits in kind_long, the group's value in the data object.
int32_t a85_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  A85_State st{f->kind_long, f->data.value.u};
  int32_t n = A85_Decode(&st, src, out, room);
  f->kind_long = st.digits;
  f->data.value.u = st.value;
  // A negative digit count is the codec's sign that the data has ended. It is turned into eod so
  // that run_fill stops calling the step.
  if (st.digits < 0) f->eod = 1;
  return n;
}

// Bytes owed in kind_long, the run's byte in the data object.
int32_t rle_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  RLE_State st{f->kind_long, f->data.value.i};
  int32_t n = RLE_Decode(&st, src, out, room);
  f->kind_long = st.owed;
  f->data.value.i = st.byte;
  if (st.owed < 0) f->eod = 1;
  return n;
}

int32_t lzw_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  LZW_State *st = (LZW_State *)f->handle;
  int32_t n = LZWRead(st, src, out, room);
  // The codec may have seen the end while decoded bytes still wait for room. Setting eod at once
  // would lose them, so it waits until out_pos reaches out_end.
  if (st->ended && st->out_pos >= st->out_end) f->eod = 1;
  return n;
}

int32_t flate_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  FlateDecoder *d = (FlateDecoder *)f->handle;
  int32_t n = FLD_Read(&d->z, src, out, room);
  if (d->z.ended) f->eod = 1;
  return n;
}

// An empty window is the end of eexec data; no flag is set. The form, the
// count of waiting bytes and the left-over digit (plus one) in kind_long,
// the waiting bytes in the data object.
int32_t eexec_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  // Mode takes the low four bits, pending the next four, and the digit plus one sits from bit 8,
  // so that no digit (-1) is stored as 0. Mode 1, two pending bytes and digit 5 make 1 + 32 + 1536
  // = 1569, which unpacks to the same three values.
  EEX_State st{f->kind_short, (uint8_t)(f->kind_long & 15), (uint8_t)(f->kind_long >> 4 & 15),
               (int8_t)((f->kind_long >> 8 & 31) - 1), f->data.value.u};
  int32_t n = EEX_Decode(&st, src, out, room);
  f->kind_short = st.r;
  f->kind_long = st.mode | st.pending << 4 | (st.nibble + 1) << 8;
  f->data.value.u = st.held;
  return n;
}

int32_t pfb_step(PS_FILE_Struct *f, CODEC_Src *src, uint8_t *out, int32_t room) {
  PFB_State *st = (PFB_State *)f->handle;
  int32_t n = PFB_Decode(st, src, out, room);
  if (st->type == PFB_END) f->eod = 1;
  return n;
}

int _ASCIIHexDecode_Read(PS_FILE_Struct *f) { return run_fill(f, ahx_step, f->buffer, PS_FILEBUFSIZE); }
int _ASCII85Decode_Read(PS_FILE_Struct *f) { return run_fill(f, a85_step, f->buffer, PS_FILEBUFSIZE); }
int _LZWDecode_Read(PS_FILE_Struct *f) { return run_fill(f, lzw_step, f->buffer, PS_FILEBUFSIZE); }
int _eexecDecode_Read(PS_FILE_Struct *f) { return run_fill(f, eexec_step, f->buffer, PS_FILEBUFSIZE); }
int _PFBDecode_Read(PS_FILE_Struct *f) { return run_fill(f, pfb_step, f->buffer, PS_FILEBUFSIZE); }

int _RLEDecode_Read(PS_FILE_Struct *f) {
  // Tested separately because FILT_SourceOK is false both for no source and for a reused slot, and
  // here the two differ: the first is an error, the second a plain end of data.
  if (!f->underlying) {
    message("RLE: ", "No source");
    return -1;
  }
  if (!FILT_SourceOK(f)) {  // a source slot handed out again ends the data
    f->current = f->end = f->buffer;
    return 0;
  }
  return run_fill(f, rle_step, f->buffer, PS_FILEBUFSIZE);
}

int _FlateDecode_Read(PS_FILE_Struct *f) {
  return run_fill(f, flate_step, ((FlateDecoder *)f->handle)->out, kFlateWindow);
}

int _FlateDecode_Seek(PS_FILE_Struct *f, int32_t position) {
  // Going back works within the bytes still in the window, at most 16384; going forward decodes
  // and drops.
  return FILT_WindowSeek(f, ((FlateDecoder *)f->handle)->out, kFlateWindow, position);
}

int _FlateDecode_Close(PS_FILE_Struct *f) {
  FlateDecoder *d = (FlateDecoder *)f->handle;
  // Filter_FlateDecode also calls this when attaching fails, and clearing handle makes a second
  // call harmless.
  if (d) {
    FLD_Close(&d->z);
    _xfree(d, "z_stream(Decode)");
  }
  f->handle = nullptr;
  // The window lay inside the memory just freed.
  f->current = f->end = f->buffer;
  return 0;
}

int _LZWDecode_Close(PS_FILE_Struct *f) {
  LZWClose((LZW_State *)f->handle);
  f->handle = nullptr;
  return 0;
}

int _PFBDecode_Close(PS_FILE_Struct *f) {
  _xfree(f->handle, "PFBDecode");
  f->handle = nullptr;
  return 0;
}

// Encoders: the window's bytes go out through the target's window.

bool target_ok(PS_FILE_Struct *f) { return FILT_SourceOK(f) && f->underlying->save_level >= 0; }

// Call it after the old bytes have been sent, since it opens the whole buffer for overwriting.
void window_reset(PS_FILE_Struct *f) {
  f->current = f->buffer;
  f->end = f->buffer + PS_FILEBUFSIZE;
  f->count += PS_FILEBUFSIZE;
}

// Fits pswrite to the callback form the Flate encoder expects; ctx is the target's record.
int to_target(void *ctx, const uint8_t *bytes, int32_t n) {
  return pswrite((PS_FILE_Struct *)ctx, bytes, n);
}

// Codes since the last clear in the data object, pending bits in
// kind_short and their number in kind_long.
int _LZWEncode_Write(PS_FILE_Struct *f) {
  int32_t n = (int32_t)(f->current - f->buffer);
  if (!target_ok(f)) return -1;
  LZWE_State st{f->data.value.i, f->kind_short, f->kind_long};
  // Sized by the codec's bound for one full window, so n must never exceed PS_FILEBUFSIZE.
  uint8_t out[LZWE_BOUND(PS_FILEBUFSIZE)];
  int32_t k = LZWE_Encode(&st, f->buffer, n, out);
  pswrite(f->underlying, out, k);
  // Codes do not end on byte boundaries, so the unfinished bits wait in the record for the next
  // flush or the close.
  f->data.value.i = st.since_clear;
  f->kind_short = (uint16_t)st.acc;
  f->kind_long = st.nbits;
  window_reset(f);
  return 0;
}

// Works from the saved state alone and does not look at the window, so bytes there must have been
// flushed before. If the target is gone, the last bits are dropped without an error.
int _LZWEncode_Close(PS_FILE_Struct *f) {
  if (!target_ok(f)) return 0;
  LZWE_State st{f->data.value.i, f->kind_short, f->kind_long};
  uint8_t out[4];
  int32_t k = LZWE_Finish(&st, out);
  pswrite(f->underlying, out, k);
  return 0;
}

int _FlateEncode_Write(PS_FILE_Struct *f) {
  int32_t n = (int32_t)(f->current - f->buffer);
  if (!target_ok(f)) return -1;
  FLE_Write((FLE_State *)f->handle, f->buffer, n, to_target, f->underlying);
  window_reset(f);
  return 0;
}

int _FlateEncode_Close(PS_FILE_Struct *f) {
  FLE_State *st = (FLE_State *)f->handle;
  if (!st) return 0;
  // Only the end of the stream depends on the target; the codec's memory is released either way.
  if (target_ok(f)) FLE_Finish(st, to_target, f->underlying, FILT_Note);
  FLE_End(st);
  _xfree(st, "z_stream");
  f->handle = nullptr;
  return 0;
}

int _eexecEncode_Write(PS_FILE_Struct *f) {
  int32_t n = (int32_t)(f->current - f->buffer);
  if (!target_ok(f)) return -1;
  // Encrypts in place and keeps the returned key for the next window. The plain bytes are gone
  // afterwards, so a window must pass through here once.
  f->kind_short = T1_Encrypt(f->buffer, n, f->kind_short);
  pswrite(f->underlying, f->buffer, n);
  window_reset(f);
  return 0;
}

// Encoders over a target: write-only, the first byte written calls the
// flush with an empty window.
void as_encoder(PS_FILE_Struct *f, int32_t slot, uint32_t link, int (*flush)(PS_FILE_Struct *),
                int (*close)(PS_FILE_Struct *)) {
  f->flags = PSF_NOREAD;
  f->count = 0;
  f->flush = flush;
  f->close = close;
  f->link = link;
  FILT_Underlying(f, slot);
}

int pop_file(PSOBJ_Struct *obj) {
  if (PS_VSP < 1) return stackunderflow;
  *obj = PS_VStack[PS_VSP - 1];
  if (PS_TYPE(*obj) != PST_FILE || obj->value.i < 0 || obj->value.i >= PS_FILESLOTS) return typecheck;
  // The operand is popped after all checks have passed, so on an error it is still on the stack.
  if (!PS_fileobj(obj)) return ioerror;  // stale: the slot holds another file now
  PS_VSP--;
  return 0;
}

// eexecEncode and eexecDecode: a file under an integer key.
int eexec_operands(PS_FILE_Struct *f, int32_t *slot) {
  if (PS_VSP < 2) return stackunderflow;
  if (PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_INTEGER) return typecheck;
  // The key keeps its low 16 bits, so 65537 becomes 1. It is popped before the file is checked and
  // is not put back if that check fails.
  f->kind_short = (uint16_t)PS_VStack[--PS_VSP].value.i;
  PSOBJ_Struct file = PS_MakeObj(PST_NULL);
  if (int r = pop_file(&file)) return r;
  if (&PS_File[file.value.i] == f) return ioerror;  // a stale object naming this slot
  *slot = file.value.i;
  return 0;
}

// Integer value of a dictionary key, when it is there.
int dict_int(PS_Dict_Struct *dict, const char *key, int32_t *value, bool *present) {
  const PSOBJ_Struct *v = PS_dictvalue(dict, PS_LookUp_Name(key, 0));
  *present = v != nullptr;
  // A missing key leaves *value alone, so callers set the default beforehand.
  if (!v) return 0;
  if (PS_TYPE(*v) != PST_INTEGER) return typecheck;
  *value = v->value.i;
  return 0;
}

}  // namespace

int Filter_ASCIIHexDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  // The dictionary has to come off first because the source lies beneath it. The same order holds
  // for the other decoders that take one.
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  return FILT_AttachSource(f, "ASCIIHexDecode", close_source, _ASCIIHexDecode_Read, nullptr);
}

int Filter_ASCII85Decode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  return FILT_AttachSource(f, "PS:ASCII85Decode", close_source, _ASCII85Decode_Read, nullptr);
}

// Opens a decoder directly on a record, bypassing the operand stack and PS_openFilter, which is
// why it clears the codec's state itself. Returns the slot, or -1 when none is free.
int ASCII85Decode(PS_FILE_Struct *source) {
  int32_t slot = Search_Free_File("ASCII85Decode");
  if (slot < 0) return -1;
  PS_FILE_Struct *f = &PS_File[slot];
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOWRITE;
  f->fill = _ASCII85Decode_Read;
  f->name = "ASCII85Decode";
  f->kind_long = 0;
  f->data = PS_MakeObj(PST_NULL);
  f->underlying = source;
  f->underlying_generation = source->generation;
  return slot;
}

int Filter_RLEDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  // This is the starting byte that the first rle_step loads. It survives the next call because
  // FILT_AttachSource does not touch data.
  f->data.value.i = -1;
  return FILT_AttachSource(f, "RLEDecode", close_source, _RLEDecode_Read, nullptr);
}

int Filter_LZWDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  LZW_State *st = LZWOpen();
  if (!st) return ioerror;
  int r = FILT_AttachSource(f, "LZWDecode", close_source, _LZWDecode_Read, _LZWDecode_Close);
  // The state belongs to this function until attaching succeeds; handle is set only then, so a
  // failed open leaves no pointer to freed memory.
  if (r) LZWClose(st);
  else f->handle = st;
  return r;
}

int Parse_FilterPredictor(PS_Dict_Struct *dict, PRED_Params *p) {
  *p = PRED_Params{1, 1, 1, 8};
  bool present;
  if (!dict) return 0;
  if (int r = dict_int(dict, "Predictor", &p->predictor, &present)) return r;
  // Without a Predictor key the other keys are not even looked at, and the defaults stand.
  if (!present) return 0;
  if (!(p->predictor == 1 || p->predictor == 2 || (p->predictor >= 10 && p->predictor <= 15)))
    return rangecheck;
  if (int r = dict_int(dict, "Columns", &p->columns, &present)) return r;
  if (p->columns < 1) return rangecheck;
  if (int r = dict_int(dict, "Colors", &p->colors, &present)) return r;
  if (p->colors < 1 || p->colors > 4) return rangecheck;
  if (int r = dict_int(dict, "BitsPerComponent", &p->bpc, &present)) return r;
  if (p->bpc != 1 && p->bpc != 2 && p->bpc != 4 && p->bpc != 8) return rangecheck;
  // A row is held whole: rows beyond the limit are refused, not allocated.
  if (((int64_t)p->bpc * p->colors * p->columns + 7) / 8 > PRED_MAXROW) return rangecheck;
  char text[80];
  snprintf(text, sizeof text, "Predictor=%d, Cols=%d, Colors=%d, BPC=%d", p->predictor, p->columns,
           p->colors, p->bpc);
  message("INFO: Filter ", text);
  return 0;
}

int Filter_FlateDecode(PS_FILE_Struct *f) {
  PS_Dict_Struct *dict;
  int close_source;
  if (int r = FILT_PopDict(&dict, &close_source)) return r;
  PRED_Params p;
  if (int r = Parse_FilterPredictor(dict, &p)) return r;
  PRED_State *pred = nullptr;
  // Predictor 1 means no prediction, so pred stays null and the decoder is opened without one.
  if (p.predictor > 1 && !(pred = PRED_Open(&p))) return VMerror;
  FlateDecoder *d = (FlateDecoder *)_xmalloc(sizeof(FlateDecoder), "z_stream(Decode)");
  if (!d || FLD_Open(&d->z, pred) != 0) {
    // Until FLD_Open succeeds, pred must be closed here; afterwards it is reached only through the
    // decoder's state.
    PRED_Close(pred);
    if (d) _xfree(d, "z_stream(Decode)");
    return VMerror;
  }
  // Set before attaching, because the failure path below frees the decoder through handle.
  f->handle = d;
  int r = FILT_AttachSource(f, "FlateDecode", close_source, _FlateDecode_Read, _FlateDecode_Close);
  if (r) {
    _FlateDecode_Close(f);
    return r;
  }
  f->seek = _FlateDecode_Seek;
  return 0;
}

int Filter_LZWEncode(PS_FILE_Struct *f) {
  if (PS_VSP < 1) return stackunderflow;
  int32_t slot = 0;
  uint32_t link = 0;
  // The target is read without popping, so it is still on the stack if it is refused.
  if (int r = Prepare_FilterTarget(PS_VStack[PS_VSP - 1], &slot, &link, "LZWEncode")) return r;
  if (&PS_File[slot] == f) return ioerror;
  PS_VSP--;
  // The state that the first _LZWEncode_Write loads: no bits pending, and -1 as the count of codes
  // since the last clear.
  f->data = PS_MakeInt(-1);
  f->kind_short = 0;
  f->kind_long = 0;
  as_encoder(f, slot, link, _LZWEncode_Write, _LZWEncode_Close);
  return 0;
}

int Filter_FlateEncode(PS_FILE_Struct *f) {
  PSOBJ_Struct file = PS_MakeObj(PST_NULL);
  // Takes file objects only, while LZWEncode also accepts a string through Prepare_FilterTarget.
  if (int r = pop_file(&file)) return r;
  if (&PS_File[file.value.i] == f) return ioerror;
  FLE_State *st = (FLE_State *)_xmalloc(sizeof(FLE_State), "z_stream");
  // The level is read once, at opening, so changing it later affects only filters opened
  // afterwards.
  if (!st || FLE_Open(st, Deflate_Compression_Level) != 0) {
    if (st) _xfree(st, "z_stream");
    return VMerror;
  }
  f->handle = st;
  as_encoder(f, file.value.i, 0, _FlateEncode_Write, _FlateEncode_Close);
  return 0;
}

int Filter_eexecEncode(PS_FILE_Struct *f) {
  int32_t slot = 0;
  if (int r = eexec_operands(f, &slot)) return r;
  // No close function is needed: the cipher gives one byte for each byte taken and holds nothing
  // back. The key is already in kind_short.
  as_encoder(f, slot, 0, _eexecEncode_Write, nullptr);
  return 0;
}

int Filter_eexecDecode(PS_FILE_Struct *f) {
  int32_t slot = 0;
  if (int r = eexec_operands(f, &slot)) return r;
  f->flags = PSF_NOWRITE;
  f->count = 0;
  // Stored without a digit or waiting bytes, so eexec_step unpacks nibble as -1 and pending as 0.
  f->kind_long = EEX_UNDECIDED;
  f->data.value.u = 0;
  f->fill = _eexecDecode_Read;
  FILT_Underlying(f, slot);
  return 0;
}

int Filter_PFBDecode(PS_FILE_Struct *f) {
  PSOBJ_Struct file = PS_MakeObj(PST_NULL);
  if (int r = pop_file(&file)) return r;
  if (&PS_File[file.value.i] == f) return ioerror;
  // Allocated after the operand checks, so no error return below this point has to free it.
  PFB_State *st = (PFB_State *)_xmalloc(sizeof(PFB_State), "PFBDecode");
  if (!st) return VMerror;
  PFB_Init(st);
  f->handle = st;
  f->flags = PSF_NOWRITE;
  f->count = 0;
  f->fill = _PFBDecode_Read;
  f->close = _PFBDecode_Close;
  FILT_Underlying(f, file.value.i);
  return 0;
}
