// Throughput of the EPS writer core: rows of a photo-like and of a
// screenshot-like image through run-length packing and each encoding.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <vector>

#include "raxo.h"

// Builds one RGB image in memory, then pushes it row by row through the writer's header, row and
// end calls, with the output going to /dev/null. The benchmark arguments reach the writer through
// its globals mode and Compression, set before the loop along with outfile.
const char FilterName[] = "Dotlift";
const char ReaderLine[] = "";
FILE *infile;
const char *convert(void) { return nullptr; }

namespace {

const int W = 2000, H = 100;

std::vector<unsigned char> image(bool photo) {
  std::vector<unsigned char> px((size_t)W * H * 3);
  unsigned seed = 7;
  for (size_t i = 0; i < px.size(); i++) {
    seed = seed * 1103515245 + 12345;
    size_t x = i / 3 % W;
    // The photo case is a ramp plus noise of 0 to 15, wrapping past 255: 249 + 15 at x = 1999
    // gives 8. The screen case has flat bands 400 pixels wide, valued 0, 40, 80, 120 and 160.
    px[i] = photo ? (unsigned char)(x / 8 + (seed >> 28)) : (unsigned char)(x / 400 * 40);
  }
  return px;
}

void encode(benchmark::State &state, bool photo) {
  std::vector<unsigned char> px = image(photo), row((size_t)W * 3);
  outfile = fopen("/dev/null", "wb");
  mode = (int)state.range(0);
  Compression = (int)state.range(1);
  Prembole_ShippedOut = 1;
  for (auto _ : state) {
    PageNo = 1;
    RAXO_Header(W, H, 8, 3, 0, nullptr);
    for (int y = 0; y < H; y++) {
      std::copy(px.begin() + (size_t)y * row.size(), px.begin() + (size_t)(y + 1) * row.size(),
                row.begin());
      RAXO_ImageRow8(row.data(), row.size());
    }
    RAXO_EndImage();
  }
  // Counts the raw input, 600,000 bytes a pass, so rates compare across encodings whatever their
  // output size.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)px.size());
  fclose(outfile);
  outfile = nullptr;
}

void Photo(benchmark::State &state) { encode(state, true); }
void Screen(benchmark::State &state) { encode(state, false); }

// mode (0 binary, 1 hex, 2 ASCII85) x compression (0 none, 1 run-length)
BENCHMARK(Photo)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(Screen)->ArgsProduct({{0, 2}, {1}});

}  // namespace

BENCHMARK_MAIN();
