// Name lookup, dictionary load and define, and save/restore.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel_setup.h"

namespace {

// One interpreter for the whole run: systemdict with 400 operators at the
// bottom, globaldict, userdict with 200 keys on top.
struct World {
  std::vector<std::string> pooled;
  std::vector<int32_t> sysnames, usernames;
  World() {
    kenv::start();
    // Names of 3 to 12 letters, as procedure, key and glyph names are.
    uint32_t seed = 12345;
    while (pooled.size() < 5000) {
      std::string text;
      seed = seed * 1103515245 + 12345;
      int n = 3 + (seed >> 16) % 10;
      for (int k = 0; k < n; k++) {
        seed = seed * 1103515245 + 12345;
        text += (char)('a' + (seed >> 16) % 26);
      }
      if (PS_LookUp_Name(text.c_str(), -1) < 0) {
        PS_LookUp_Name(text.c_str(), 1);
        pooled.push_back(text);
      }
    }
    for (int i = 0; i < 400; i++) {
      PSOBJ_Struct op = PS_MakeOperator(0, i & 0xFF);
      int32_t id = PS_LookUp_Name(pooled[i].c_str(), -1);
      PS_def(PS_systemdict, id, &op);
      sysnames.push_back(id);
    }
    for (int i = 0; i < 200; i++) {
      PSOBJ_Struct v = PS_MakeInt(i);
      int32_t id = PS_LookUp_Name(pooled[1000 + i].c_str(), -1);
      PS_def(PS_userdict, id, &v);
      usernames.push_back(id);
    }
  }
};

World &world() {
  static World w;
  return w;
}

void BM_LookUpComputedName(benchmark::State &state) {
  const char *texts[] = {"x", "Az", "uni0041", "mo", "uniFFFE", "Q"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(PS_LookUp_Name(texts[i++ % 6], -1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookUpComputedName);

void BM_LookUpPooledName(benchmark::State &state) {
  World &w = world();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PS_LookUp_Name(w.pooled[i].c_str(), -1));
    i = (i + 97) % w.pooled.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookUpPooledName);

void BM_NameText(benchmark::State &state) {
  World &w = world();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PS_Name(w.sysnames[i]));
    i = (i + 1) % w.sysnames.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameText);

// An executable name found in systemdict, at the bottom of the dictionary
// stack as every operator name is (arg 0), or in userdict on top (arg 1).
void BM_Load(benchmark::State &state) {
  World &w = world();
  const std::vector<int32_t> &names = state.range(0) ? w.usernames : w.sysnames;
  size_t i = 0;
  for (auto _ : state) {
    PSOBJ_Struct o = PS_MakeName(names[i], 1);
    benchmark::DoNotOptimize(PS_load(&o));
    i = (i + 13) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1);

void BM_DefExistingKey(benchmark::State &state) {
  World &w = world();
  size_t i = 0;
  PSOBJ_Struct v = PS_MakeInt(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PS_def(PS_userdict, w.usernames[i], &v));
    i = (i + 13) % w.usernames.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DefExistingKey);

// 500 new keys into a fresh dictionary, inside a save that takes it back.
void BM_DefNewKeys(benchmark::State &state) {
  World &w = world();
  PSOBJ_Struct v = PS_MakeInt(1);
  std::vector<int32_t> keys;
  for (int i = 0; i < 500; i++) keys.push_back(PS_LookUp_Name(w.pooled[i * 9].c_str(), -1));
  for (auto _ : state) {
    PS_save();
    PS_Dict_Struct *d = PS_dict(512);
    for (int32_t key : keys) PS_def(d, key, &v);
    PS_restore(0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_DefNewKeys);

void BM_SaveRestoreEmpty(benchmark::State &state) {
  world();
  for (auto _ : state) {
    PS_save();
    PS_restore(0, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveRestoreEmpty);

// A save, stores into 50 old userdict keys (50 undo records), a restore.
void BM_SaveStoreRestore(benchmark::State &state) {
  World &w = world();
  PSOBJ_Struct v = PS_MakeInt(2);
  for (auto _ : state) {
    PS_save();
    for (int i = 0; i < 50; i++) PS_def(PS_userdict, w.usernames[i * 4], &v);
    PS_restore(0, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveStoreRestore);

}  // namespace
