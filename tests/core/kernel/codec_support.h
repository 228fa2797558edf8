// Helpers for the codec and filter tests: sample data, sources that hand
// out bytes in small pieces, whole-stream decoding and the external tools
// that serve as oracles (Ghostscript, Python's zlib, t1utils).
#ifndef CODEC_SUPPORT_H
#define CODEC_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "codec.h"
#include "run_command.h"

namespace csup {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Text, long runs, a ramp and noise: something for every codec to chew on.
inline Bytes sample(size_t size, uint32_t seed = 1) {
  Bytes b;
  uint32_t x = seed * 2654435761u + 12345u;
  auto next = [&x] { return x = x * 1103515245u + 12345u, (uint8_t)(x >> 16); };
  const std::string words = "the quick brown fox jumps over the lazy dog 0123456789\n";
  while (b.size() < size) {
    switch (next() % 4) {
      case 0:
        for (int i = next() % 200; i >= 0; i--) b.push_back((uint8_t)words[b.size() % words.size()]);
        break;
      case 1: {
        uint8_t c = next();
        for (int i = next() % 300; i >= 0; i--) b.push_back(c);
        break;
      }
      case 2:
        for (int i = 0; i < 256; i++) b.push_back((uint8_t)i);
        break;
      default:
        for (int i = next() % 150; i >= 0; i--) b.push_back(next());
    }
  }
  b.resize(size);
  return b;
}

// A memory source that hands out at most `piece` bytes per refill, so that
// every codec meets its source's window edges.
struct PieceSrc {
  CODEC_Src src;
  const Bytes *data;
  size_t pos;
  size_t piece;
};

inline int piece_more(CODEC_Src *s) {
  PieceSrc *p = (PieceSrc *)s->ctx;
  if (p->pos >= p->data->size()) return -1;
  size_t n = std::min(p->piece, p->data->size() - p->pos);
  s->cur = p->data->data() + p->pos;
  s->end = s->cur + n;
  p->pos += n;
  return 0;
}

inline std::vector<std::string> &notes() {
  static std::vector<std::string> n;
  return n;
}
inline void note(const char *text, const char *detail) {
  notes().push_back(std::string(text) + (detail ? detail : ""));
}
inline bool noted(const std::string &t) {
  for (const std::string &n : notes())
    if (n.find(t) != std::string::npos) return true;
  return false;
}

inline void piece_src(PieceSrc *p, const Bytes &data, size_t piece) {
  p->data = &data;
  p->pos = 0;
  p->piece = piece ? piece : 1;
  p->src.cur = p->src.end = nullptr;
  p->src.more = piece_more;
  p->src.ctx = p;
  p->src.note = note;
}

// Calls a decoder with windows of `room` until it gives nothing.
using Step = std::function<int32_t(CODEC_Src *, uint8_t *, int32_t)>;
inline Bytes drain(const Step &step, const Bytes &in, int32_t room = 256, size_t piece = 4096) {
  PieceSrc p;
  piece_src(&p, in, piece);
  Bytes out;
  std::vector<uint8_t> win((size_t)room);
  for (int guard = 0; guard < 100000000; guard++) {
    int32_t n = step(&p.src, win.data(), room);
    if (n <= 0) break;
    out.insert(out.end(), win.begin(), win.begin() + n);
  }
  return out;
}

// A scratch folder for files handed to the tools, removed with the object.
struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/tilvex-codec-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~Scratch() { run_command("rm -rf " + shell_quote(dir)); }
  std::string path(const std::string &name) const { return dir + "/" + name; }
};

inline bool write_file(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

inline Bytes read_file(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  fclose(f);
  return b;
}

inline bool have(const char *tool) { return have_tool(tool); }

// Runs data through a Ghostscript filter: `filter` is the PostScript that
// follows the file operand ("/LZWEncode filter", "<< ... >> /FlateDecode
// filter"); `encode` says whether the filter writes (encoders) or reads.
inline Bytes gs_filter(const Bytes &in, const std::string &filter, bool encode) {
  Scratch s;
  write_file(s.path("in.bin"), in);
  std::string prog =
      "/buf 65536 string def\n"
      "/rin (" +
      s.path("in.bin") + ") (r) file def\n"
                         "/rout (" +
      s.path("out.bin") + ") (w) file def\n" +
      (encode ? "/src rin def /dst rout " + filter + " def\n"
              : "/src rin " + filter + " def /dst rout def\n") +
      "{ src buf readstring exch dst exch writestring not { exit } if } loop\n"
      "dst closefile rout closefile\n";
  FILE *f = fopen(s.path("prog.ps").c_str(), "w");
  fputs(prog.c_str(), f);
  fclose(f);
  CommandResult r = run_command("gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dNOSAFER " +
                                shell_quote(s.path("prog.ps")));
  if (r.status != 0) fprintf(stderr, "gs: %s\n", r.out.c_str());
  return read_file(s.path("out.bin"));
}

}  // namespace csup

#endif
