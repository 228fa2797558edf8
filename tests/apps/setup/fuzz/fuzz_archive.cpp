// libFuzzer target for the archive reader, the record reader and the PFB
// writer. The first byte chooses how the rest is taken: as a whole archive
// file, or as archive content that is first packed with the SDK's encoder, so
// that the record and font code see structured data as well.
#include <lzma/LzmaEnc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "setup.h"
#include "xrt.h"

static void *alloc(void *, size_t size) { return malloc(size); }
static void release(void *, void *block) { free(block); }

static int no_box(const char *, const char *, int, int, int) { return 0; }

// One encoder for the whole run: it keeps its tables between inputs.
static unsigned char *pack(const uint8_t *data, size_t size, size_t *packed) {
  static ISzAlloc a = {alloc, release};
  static CLzmaEncHandle encoder;
  if (!encoder) {
    encoder = LzmaEnc_Create(&a);
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 0;  // the smallest tables: the output only has to be valid
    props.dictSize = 1 << 12;
    props.fb = 5;
    props.lc = 0;
    props.pb = 0;
    if (!encoder || LzmaEnc_SetProps(encoder, &props) != SZ_OK) return nullptr;
  }
  SizeT out_len = size + size / 2 + 1024, props_len = 5;
  unsigned char *out = (unsigned char *)malloc(13 + out_len);
  if (LzmaEnc_WriteProperties(encoder, out, &props_len) != SZ_OK ||
      LzmaEnc_MemEncode(encoder, out + 13, &out_len, data, size, 0, nullptr, &a, &a) != SZ_OK) {
    free(out);
    return nullptr;
  }
  for (int i = 0; i < 8; i++) out[5 + i] = (unsigned char)((uint64_t)size >> (8 * i));
  *packed = 13 + out_len;
  return out;
}

static void consume(const unsigned char *stream, size_t size) {
  FILE *in = fmemopen((void *)stream, size, "rb");
  if (!in) return;
  XFILE_Struct *x = xfopen(in, (long)size, 1);
  if (x) {
    FILE *out = fopen("/dev/null", "wb");
    Archive_Record_Struct r;
    while (Read_Archive_Record(x, &r) == 1) {
      size_t n = strlen(r.name);
      int ok = n > 4 && strcmp(r.name + n - 4, ".pfb") == 0
                   ? Encrypt_PFB(x, 0, 0, (long)r.size, out)
                   : Copy_gz(x, 0, 0, (long)r.size, out);
      if (!ok) break;
    }
    fclose(out);
    xclose(x);
  }
  fclose(in);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetMessageBoxFunction(no_box);
  if (size < 1) return 0;
  if (data[0] & 1) {
    // Stated sizes above 16 MiB only make the reader reserve a dictionary
    // that large, which the unit tests cover; here they would cost speed.
    uint64_t stated = 0;
    for (int i = 0; i < 8 && size >= 14; i++) stated |= (uint64_t)data[6 + i] << (8 * i);
    if (stated > (1u << 24) && stated < (1u << 31)) return 0;
    consume(data + 1, size - 1);
  } else {
    size_t packed = 0;
    unsigned char *stream = pack(data + 1, size - 1, &packed);
    if (stream) consume(stream, packed);
    free(stream);
  }
  return 0;
}
