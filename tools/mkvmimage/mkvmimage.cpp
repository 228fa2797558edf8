// mkvmimage: turns PostScript into a start-up image ("name.VM").
//   mkvmimage [-t] [-n NAME] SOURCE IMAGE
// -t writes a token table and binary tokens instead of the text; NAME, the
// image's name as a module gives it, defaults to IMAGE's base name without
// its extension. The image is written beside IMAGE and renamed over it.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "idea.h"
#include "mkvmimage.h"

bool VMI_Build(const std::string &source, const std::string &name, bool tokens, Bytes *image,
               std::string *error) {
  Bytes payload;
  if (tokens) {
    if (!VMI_Tokenize(source, &payload, error)) return false;
  } else {
    payload.assign(source.begin(), source.end());
  }
  *image = VMI_Compress(payload);
  // Whole blocks only: the loader's zero-filled last group is never needed.
  image->resize((image->size() + 7) / 8 * 8, 0);
  uint16_t key[8];
  VMImage_Key(name.c_str(), key);
  cipher_str(image->data(), image->data(), key, (int32_t)(image->size() / 2));
  return true;
}

namespace {

int usage() {
  fprintf(stderr, "usage: mkvmimage [-t] [-n NAME] SOURCE IMAGE\n");
  return 2;
}

bool read_all(const char *path, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

bool write_all(const std::string &path, const Bytes &bytes) {
  std::string tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  bool tokens = false;
  std::string name;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
    if (!strcmp(argv[i], "-t")) {
      tokens = true;
    } else if (!strcmp(argv[i], "-n") && i + 1 < argc) {
      name = argv[++i];
    } else {
      return usage();
    }
  }
  if (argc - i != 2) return usage();
  const char *source = argv[i], *target = argv[i + 1];
  if (name.empty()) {
    const char *base = strrchr(target, '/');
    name = base ? base + 1 : target;
    name = name.substr(0, name.rfind('.'));
  }
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  std::string text, error;
  if (!read_all(source, &text)) {
    fprintf(stderr, "mkvmimage: cannot read %s: %s\n", source, strerror(errno));
    return 1;
  }
  Bytes image;
  if (!VMI_Build(text, name, tokens, &image, &error)) {
    fprintf(stderr, "mkvmimage: %s: %s\n", source, error.c_str());
    return 1;
  }
  if (!write_all(target, image)) {
    fprintf(stderr, "mkvmimage: cannot write %s: %s\n", target, strerror(errno));
    return 1;
  }
  return 0;
}
