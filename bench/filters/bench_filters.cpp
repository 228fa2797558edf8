// Decode throughput of the filter codecs in 256-byte windows, beside zlib's
// one-shot uncompress and `gzip -d` for Flate.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>

#include "codec.h"
#include "codec_flate.h"
#include "codec_support.h"
#include "filekind.h"
#include "kernel_setup.h"
#include "mkvmimage.h"
#include "psfilter.h"

namespace {

// 16 MiB, a multiple of four, so the ASCII85 loop below can take whole groups and needs no short
// last one.
const size_t kSize = 16 << 20;

// One plain sample and its encoded forms, made once by the first call of data(). The scratch
// folder holds the copies that the file-based benchmarks read, so it has to live as long as they
// run.
struct Data {
  csup::Bytes plain, flate, lzw, a85, hex, rle;
  csup::Scratch scratch;
  Data() : plain(csup::sample(kSize, 42)) {
    // compressBound gives the worst case for the buffer; compress2 then puts the real length in n,
    // and the second resize cuts the buffer to it.
    uLongf n = compressBound(plain.size());
    flate.resize(n);
    compress2(flate.data(), &n, plain.data(), plain.size(), 6);
    flate.resize(n);
    lzw = VMI_Compress(plain);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < plain.size(); i += 4) {
      // Four bytes make one big-endian number, written as five base-85 digits counted from '!'.
      // "Man " is 1298230816, with the digits 24, 73, 80, 78 and 61, which gives "9jqo^".
      uint32_t v = (uint32_t)plain[i] << 24 | (uint32_t)plain[i + 1] << 16 | (uint32_t)plain[i + 2] << 8 | plain[i + 3];
      // A group of four zero bytes has the short form z in place of five exclamation marks.
      if (!v) {
        a85.push_back('z');
        continue;
      }
      char g[5];
      // The division yields the lowest digit first, so the group is filled from its end.
      for (int k = 4; k >= 0; k--, v /= 85) g[k] = (char)('!' + v % 85);
      a85.insert(a85.end(), g, g + 5);
    }
    a85.push_back('~');
    a85.push_back('>');
    for (uint8_t b : plain) {
      // High half first: the byte 0x4D becomes "4d". No closing mark is added, so this data ends
      // where the source runs out.
      hex.push_back((uint8_t)digits[b >> 4]);
      hex.push_back((uint8_t)digits[b & 15]);
    }
    for (size_t i = 0; i < plain.size();) {  // runs as repeats, the rest as literals
      size_t run = 1;
      while (i + run < plain.size() && run < 128 && plain[i + run] == plain[i]) run++;
      if (run >= 2) {
        // The length byte for a repeat is 257 less the run: 255 for two bytes, 129 for the longest
        // run of 128. The value 128 is thus left free for the end mark.
        rle.push_back((uint8_t)(257 - run));
        rle.push_back(plain[i]);
      } else {
        // A literal grows until a byte equals the one before it, so it takes in the first byte of
        // a coming run. For A B C C C it writes 2 A B C, and the two C's left over become 255 C.
        size_t lit = 1;
        while (i + lit < plain.size() && lit < 128 && plain[i + lit] != plain[i + lit - 1]) lit++;
        rle.push_back((uint8_t)(lit - 1));
        rle.insert(rle.end(), plain.begin() + (long)i, plain.begin() + (long)(i + lit));
        // The step at the foot of the loop uses run for both cases, so the literal's length is
        // handed over here.
        run = lit;
      }
      i += run;
    }
    rle.push_back(128);
    csup::write_file(scratch.path("data"), plain);
    csup::write_file(scratch.path("data.z"), flate);
    // With -k gzip keeps the plain file and writes data.gz beside it, which BM_GzipD reads.
    run_command("gzip -6 -k " + shell_quote(scratch.path("data")));
  }
};

Data &data() {
  static Data d;
  return d;
}

void BM_FlateDecode(benchmark::State &state) {
  for (auto _ : state) {
    // A new decoder state for each round, since the last one has reached the end of its data.
    FLD_State st;
    FLD_Open(&st, nullptr);
    csup::Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return FLD_Read(&st, s, o, r); },
                                  data().flate, (int32_t)state.range(0), (size_t)state.range(1));
    FLD_Close(&st);
    // Only the length is compared, not the bytes.
    if (out.size() != kSize) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

// The whole way a program reads: a disk file in 256-byte windows, the
// FlateDecode filter over it, psread into the reader's buffer.
void BM_FlateDecodeFilter(benchmark::State &state) {
  // The library may call this function several times to settle the iteration count, so the static
  // keeps the start-up to one run. It must come before the name lookup below.
  static bool ready = false;
  if (!ready) kenv::start();
  ready = true;
  const int32_t flate = PS_LookUp_Name("FlateDecode", 0);
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int32_t file, slot;
    // A failed step leaves no file to read: stop there.
    if (PS_file(data().scratch.path("data.z").c_str(), "rb", &file)) {
      state.SkipWithError("open failed");
      break;
    }
    PSOBJ_Struct o = PS_MakeObj(PST_FILE);
    o.value.i = file;
    // PS_fileFilter is given only the filter's name and a place for the result; the file to read
    // from is passed on the operand stack.
    PS_PushObj(&o);
    if (PS_fileFilter(flate, &slot)) {
      state.SkipWithError("filter failed");
      PS_closefile(file);
      break;
    }
    size_t total = 0;
    // Zero or a negative result ends the reading, so a decoding error shows up as a wrong total
    // below.
    for (int32_t n; (n = psread(PS_fileptr(slot), buf.data(), (int32_t)buf.size())) > 0;) total += (size_t)n;
    // The filter is closed before the file it reads from.
    PS_closefile(slot);
    PS_closefile(file);
    if (total != kSize) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_ZlibUncompress(benchmark::State &state) {
  csup::Bytes out(kSize);
  for (auto _ : state) {
    // On entry n is the room in the buffer and on return the decoded length, so it is set again in
    // each round.
    uLongf n = kSize;
    if (uncompress(out.data(), &n, data().flate.data(), data().flate.size()) != Z_OK || n != kSize)
      state.SkipWithError("uncompress failed");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_GzipD(benchmark::State &state) {
  std::string cmd = "gzip -dc " + shell_quote(data().scratch.path("data.gz")) + " >/dev/null";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (run_command(cmd).status != 0) state.SkipWithError("gzip -d failed");
    // Timed by hand because the work is done in a child process, whose CPU time the library does
    // not count for this one. The figure includes starting the command and reading the file.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_LZWDecode(benchmark::State &state) {
  for (auto _ : state) {
    LZW_State *st = LZWOpen();
    csup::Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return LZWRead(st, s, o, r); },
                                  data().lzw, 256, 4096);
    LZWClose(st);
    if (out.size() != kSize) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_ASCII85Decode(benchmark::State &state) {
  for (auto _ : state) {
    A85_State st{0, 0};
    csup::Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return A85_Decode(&st, s, o, r); },
                                  data().a85, 256, 4096);
    if (out.size() != kSize) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_ASCIIHexDecode(benchmark::State &state) {
  for (auto _ : state) {
    AHX_State st{0};
    csup::Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return AHX_Decode(&st, s, o, r); },
                                  data().hex, 256, 4096);
    if (out.size() != kSize) state.SkipWithError("decoded size differs");
  }
  // The rate counts decoded bytes, not the hex text, which is twice as long; the other decoders
  // count the same way, so their figures can be compared.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

void BM_RunLengthDecode(benchmark::State &state) {
  for (auto _ : state) {
    RLE_State st{0, -1};
    csup::Bytes out = csup::drain([&](CODEC_Src *s, uint8_t *o, int32_t r) { return RLE_Decode(&st, s, o, r); },
                                  data().rle, 256, 4096);
    if (out.size() != kSize) state.SkipWithError("decoded size differs");
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}

}  // namespace

// Output window, source window.
BENCHMARK(BM_FlateDecode)->Args({256, 256})->Args({16384, 256})->Args({16384, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateDecodeFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library go by the times set in the loop.
BENCHMARK(BM_GzipD)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LZWDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASCII85Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASCIIHexDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthDecode)->Unit(benchmark::kMillisecond);
