// libFuzzer target for the archive reader, unpacking (records, tar form and
// the PFB writer). The first byte chooses how the rest is taken: as a whole archive
// file, or as archive content that is first packed with the SDK's encoder, so
// that the record and font code see structured data as well.
#include <lzma/LzmaEnc.h>
#include <dirent.h>
#include <ftw.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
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

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

/* Unpacks like an installation does, below a private root; a file that
 * appears anywhere else in the private folder is a finding. */
static void consume(const unsigned char *stream, size_t size, int tar) {
  static char folder[4096];
  if (!folder[0]) {
    snprintf(folder, sizeof folder, "%s/fuzz-unpack-XXXXXX", getcwd(Dst, sizeof Dst) ? Dst : ".");
    if (!mkdtemp(folder)) abort();
  }
  std::string archive = std::string(folder) + "/p.bkz", root = std::string(folder) + "/root";
  FILE *f = fopen(archive.c_str(), "wb");
  if (!f) abort();
  fwrite(stream, 1, size, f);
  fclose(f);
  mkdir(root.c_str(), 0777);
  snprintf(Dst, sizeof Dst, "%s", root.c_str());
  Root_Cnt = 0;
  Unpack(nullptr, 0, 100, archive.c_str(), root.c_str(), tar);
  nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  unlink(archive.c_str());
  DIR *d = opendir(folder);
  while (dirent *e = d ? readdir(d) : nullptr)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) {
      fprintf(stderr, "written outside the root: %s\n", e->d_name);
      abort();
    }
  if (d) closedir(d);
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
    consume(data + 1, size - 1, (data[0] & 2) != 0);
  } else {
    size_t packed = 0;
    unsigned char *stream = pack(data + 1, size - 1, &packed);
    if (stream) consume(stream, packed, (data[0] & 2) != 0);
    free(stream);
  }
  return 0;
}
