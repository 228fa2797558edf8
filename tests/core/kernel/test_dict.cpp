// Dictionaries, keys, arrays, the dictionary stack and bind.
#include <string.h>

#include "kernel_env.h"

namespace {

using kenv::Kernel;
using kenv::name;

// Keys are PS_INTKEY(0) up to count - 1, each holding its own number, so a later lookup can check
// value against key. A count above room makes PS_def grow the dictionary on the way; the header
// pointer stays valid through that, which is why d can be returned. EXPECT is used because ASSERT
// needs a function returning void.
PS_Dict_Struct *filled(int32_t room, int32_t count) {
  PS_Dict_Struct *d = PS_dict(room);
  for (int32_t i = 0; i < count; i++) {
    PSOBJ_Struct v = PS_MakeInt(i);
    EXPECT_EQ(PS_def(d, PS_INTKEY(i), &v), 1);
  }
  return d;
}

// A negative result is the bitwise complement of the index where the key would go. With 10 stored
// alone, 20 belongs at index 1 and gives ~1 = -2, while 5 belongs at index 0 and gives ~0 = -1. A
// null dictionary also gives -1, so the posted message is what tells the two apart.
TEST_F(Kernel, KnownGivesTheIndexOrTheInsertionPoint) {
  PS_Dict_Struct *d = PS_dict(4);
  EXPECT_EQ(PS_known(d, 10), -1);
  PSOBJ_Struct v = PS_MakeInt(1);
  PS_def(d, 10, &v);
  EXPECT_EQ(PS_known(d, 10), 0);
  EXPECT_EQ(PS_known(d, 20), -2);
  EXPECT_EQ(PS_known(d, 5), -1);
  EXPECT_EQ(PS_known(nullptr, 5), -1);
  EXPECT_TRUE(kenv::posted("PS_known: NULL dictionary address"));
}

TEST_F(Kernel, KeysStaySortedAsSignedNumbers) {
  PS_Dict_Struct *d = PS_dict(16);
  // Integer keys are negative and name keys positive, so the mix crosses zero and arrives out of
  // order; an unsigned comparison would put the integer keys last.
  int32_t keys[] = {500, 3, PS_INTKEY(7), 70000, PS_INTKEY(-1), 1, PS_INTKEY(0), 68959};
  for (int32_t k : keys) {
    PSOBJ_Struct v = PS_MakeInt(k);
    ASSERT_EQ(PS_def(d, k, &v), 1);
  }
  ASSERT_EQ(d->count, 8);
  // Strictly less, so a key entered twice would fail here as well as one out of order.
  for (int i = 1; i < d->count; i++) EXPECT_LT(d->entries[i - 1].key, d->entries[i].key);
  for (int32_t k : keys) EXPECT_EQ(PS_dictvalue(d, k)->value.i, k);
}

TEST_F(Kernel, DefinesAValueTakenFromTheSameDictionary) {
  PS_Dict_Struct *d = PS_dict(3);
  PSOBJ_Struct a = PS_MakeInt(1), b = PS_MakeInt(2);
  PS_def(d, 50, &a);
  PS_def(d, 100, &b);
  // The source pointer is to the value of key 100, which is 2. Inserting key 10 at the front
  // shifts the entries up, after which the same address holds the value of key 50, which is 1.
  // PS_def therefore has to take the value before it moves anything.
  ASSERT_EQ(PS_def(d, 10, &d->entries[1].value), 1);  // inserted before both
  EXPECT_EQ(PS_dictvalue(d, 10)->value.i, 2);
  EXPECT_EQ(PS_dictvalue(d, 50)->value.i, 1);
  EXPECT_EQ(PS_dictvalue(d, 100)->value.i, 2);
}

TEST_F(Kernel, KeysOfEachType) {
  int32_t k1, k2, k3;
  ASSERT_EQ(PS_dictkey(PS_MakeInt(5), 1, &k1), 0);
  // The two integers differ in the top bit alone, and the key does not keep that difference, so
  // both reach the same entry.
  ASSERT_EQ(PS_dictkey(PS_MakeInt((int32_t)(5u | 0x80000000u)), 1, &k2), 0);
  EXPECT_EQ(k1, k2);  // one entry
  EXPECT_LT(k1, 0);   // never a name

  ASSERT_EQ(PS_dictkey(PS_MakeBool(1), 1, &k1), 0);
  ASSERT_EQ(PS_dictkey(PS_MakeBool(0), 1, &k2), 0);
  EXPECT_NE(k1, k2);
  // The type prefix and the tab keep the key of a boolean apart from the ordinary name "true", so
  // the two can live in one dictionary.
  EXPECT_STREQ(PS_Name(k1), "booleantype\ttrue");
  EXPECT_NE(k1, PS_LookUp_Name("true", 1));
  // Nonzero counts as true: 42 gives the same key as 1.
  EXPECT_EQ(MAKEBOOLEANNAME(42), k1);

  PSOBJ_Struct s = kenv::string("string-key-never-named");
  // With -1 the key is looked up without entering a new name, so an unknown string gives
  // undefined. With 1, as below, the name is made and the string and the name then share one key.
  EXPECT_EQ(PS_dictkey(s, -1, &k3), undefined);
  PSOBJ_Struct found = s;
  EXPECT_EQ(PS_load(&found), 0);
  ASSERT_EQ(PS_dictkey(s, 1, &k3), 0);
  EXPECT_EQ(k3, PS_LookUp_Name("string-key-never-named", -1));
  PSOBJ_Struct v = PS_MakeInt(9);
  PS_def(PS_userdict, k3, &v);
  // PS_load overwrites the object it is given with the value found. The failed load above returned
  // 0 and left found usable as a key for this second try.
  EXPECT_NE(PS_load(&found), 0);
  EXPECT_EQ(found.value.i, 9);

  EXPECT_EQ(PS_dictkey(PS_MakeReal(1.5f), 1, &k3), typecheck);
  EXPECT_EQ(PS_dictkey(PS_MakeObj(PST_NULL), 1, &k3), typecheck);
  PSOBJ_Struct real = PS_MakeReal(1.5f);
  // PS_load returns 0 both for a key that is not found and for an operand that cannot be a key;
  // the posted message marks the second case.
  EXPECT_EQ(PS_load(&real), 0);
  EXPECT_TRUE(kenv::posted("INTERNAL ERROR PS_load has Inavlid operand type"));
}

TEST_F(Kernel, GrowthPolicy) {
  // A full local userdict grows by 64.
  for (int32_t i = 0; i < 500; i++) {
    PSOBJ_Struct v = PS_MakeInt(i);
    ASSERT_EQ(PS_def(PS_userdict, PS_INTKEY(i), &v), 1);
  }
  // The 500 integer keys fill userdict exactly, so the next new key is the one that forces growth:
  // 500 + 64 = 564.
  EXPECT_EQ(PS_userdict->maxlength, 500);
  PSOBJ_Struct v = PS_MakeInt(0);
  ASSERT_EQ(PS_def(PS_userdict, name("newkey"), &v), 1);
  EXPECT_EQ(PS_userdict->maxlength, 564);
  EXPECT_EQ(PS_userdict->count, 501);
  EXPECT_TRUE(kenv::posted("INFO: dictionary is extended for: newkey"));
  for (int32_t i = 0; i < 500; i++) ASSERT_EQ(PS_dictvalue(PS_userdict, PS_INTKEY(i))->value.i, i);

  // A global dictionary grows too, into global VM whatever the allocation
  // mode: its entries outlive the restore of the level they grew at.
  for (int alloc_global : {0, 1}) {
    VM_Global = 1;
    // Full from the start, so the single new key below has to grow it, from 2 to 66 entries.
    PS_Dict_Struct *g = filled(2, 2);
    VM_Global = alloc_global;
    int level = PS_save();
    EXPECT_EQ(PS_def(g, name("more"), &v), 1) << alloc_global;
    EXPECT_EQ(g->maxlength, 66);
    // If the new block belonged to the save level, the restore would free it while the global
    // dictionary still pointed to it.
    EXPECT_FALSE(VM_ReleasedBy(g->entries, level));
    PS_restore(level, 1);
    VM_Global = 0;
    ASSERT_EQ(g->count, 3);
    EXPECT_NE(PS_dictvalue(g, name("more")), nullptr);
    for (int32_t i = 0; i < 2; i++) EXPECT_EQ(PS_dictvalue(g, PS_INTKEY(i))->value.i, i);
  }

  // A local dictionary grown while allocation is global keeps its entries
  // in local VM: the restore takes them back with the growth.
  {
    // Made full before the save, so the growth happens at a higher level than the dictionary's
    // own. The restore has to bring back the old length and count together with the old entries.
    PS_Dict_Struct *d = filled(1, 1);
    int level = PS_save();
    VM_Global = 1;
    EXPECT_EQ(PS_def(d, name("later"), &v), 1);
    VM_Global = 0;
    EXPECT_TRUE(VM_ReleasedBy(d->entries, level));
    PS_restore(level, 1);
    EXPECT_EQ(d->maxlength, 1);
    EXPECT_EQ(d->count, 1);
  }

  // Mode 0 refuses growth, mode 2 allows it at both levels, and mode 1 allows it only inside a
  // save. The expected length is 1 + 64 = 65, or still 1 when PS_def refuses and returns 0.
  const struct {
    int mode, level;
    bool grows;
  } table[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}, {2, 0, true}, {2, 1, true}};
  for (const auto &c : table) {
    Dict_Extendable_Mode = c.mode;
    PS_Dict_Struct *d = filled(1, 1);
    // The save comes after the dictionary is made, so level means the save level at the time of
    // the store and not the dictionary's own.
    if (c.level) PS_save();
    EXPECT_EQ(PS_def(d, name("x"), &v), c.grows ? 1 : 0) << c.mode << "/" << c.level;
    EXPECT_EQ(d->maxlength, c.grows ? 65 : 1);
    if (c.level) PS_restore(0, 1);
  }
}

TEST_F(Kernel, GrowingOneEntryAtATimeCostsVMInProportion) {
  // 20,000 entries take 480 KB; a fresh block at every 64 entries took 75 MB.
  uint32_t before = VM_Used(&VM);
  PS_Dict_Struct *d = filled(1, 20000);
  // Starting from 1, 312 steps of 64 reach 19,969, which is too few for 20,000 entries, so there
  // are 313 steps and the length ends at 20,033.
  EXPECT_EQ(d->maxlength, 1 + 313 * 64);
  // Four times the net size leaves room for blocks given up while growing, yet fails if each step
  // of 64 copies everything to a fresh block.
  EXPECT_LT(VM_Used(&VM) - before, 4u * 20000 * sizeof(PS_DictEntry_Struct));
  for (int32_t i = 0; i < 20000; i += 997) ASSERT_EQ(PS_dictvalue(d, PS_INTKEY(i))->value.i, i);

  // Growth into the room a block kept, at a level above the dictionary's:
  // the restore takes the growth, the new keys and the changed values back,
  // and stores after it are logged as before.
  PS_Dict_Struct *e = filled(1, 1);
  PSOBJ_Struct v = PS_MakeInt(-1);
  while (e->count < e->maxlength || e->maxlength < 300) ASSERT_EQ(PS_def(e, PS_INTKEY(e->count), &v), 1);
  // The loop stops at the first full size of at least 300, which is 1 + 5 * 64 = 321, so both are
  // 321 and the next new key must grow the dictionary.
  uint16_t count = e->count, maxlength = e->maxlength;
  v = PS_MakeInt(7);
  // The second pass shows that the first restore left the dictionary fit to be changed, grown and
  // restored again.
  for (int pass = 0; pass < 2; pass++) {
    int level = PS_save();
    // An existing key is changed before the growth and another one, key 1, after it. Both changes
    // must be undone, whichever block the entry was in at the time.
    ASSERT_EQ(PS_def(e, PS_INTKEY(0), &v), 1);
    // 64 new names on a full dictionary take exactly one growth step, from 321 to 385.
    for (int32_t i = 0; i < 64; i++) ASSERT_EQ(PS_def(e, name(("new" + std::to_string(i)).c_str()), &v), 1);
    EXPECT_EQ(e->maxlength, maxlength + 64) << pass;
    ASSERT_EQ(PS_def(e, PS_INTKEY(1), &v), 1);
    PS_restore(level, 1);
    EXPECT_EQ(e->count, count) << pass;
    EXPECT_EQ(e->maxlength, maxlength) << pass;
    EXPECT_EQ(PS_dictvalue(e, name("new0")), nullptr);
    // Key 0 comes from filled() and held 0, while the loop above stored -1 under the later keys;
    // the 7 written in this pass must be gone from both.
    EXPECT_EQ(PS_dictvalue(e, PS_INTKEY(0))->value.i, 0);
    EXPECT_EQ(PS_dictvalue(e, PS_INTKEY(1))->value.i, -1);
  }
}

TEST_F(Kernel, LengthsBeyondTheSixteenBitFieldsAreRefused) {
  EXPECT_EQ(PS_dict(65536), nullptr);
  EXPECT_EQ(PS_dict(-1), nullptr);
  EXPECT_EQ(PS_dynamicaldict(65536, 0), nullptr);
  // A refused array is an object with a null pointer and length 0, not an error code, so callers
  // have to look at the pointer.
  PSOBJ_Struct a = PS_array(65536);
  EXPECT_EQ(a.value.p, nullptr);
  EXPECT_EQ(a.length, 0);
  a = PS_array(65535);
  EXPECT_NE(a.value.p, nullptr);
  EXPECT_EQ(a.length, 65535);

  // A dictionary near the limit refuses to grow past it.
  PS_Dict_Struct *d = filled(65500, 65500);
  PSOBJ_Struct v = PS_MakeInt(1);
  EXPECT_EQ(PS_def(d, name("beyond"), &v), 0);
  EXPECT_EQ(d->maxlength, 65500);
  EXPECT_EQ(d->count, 65500);
  EXPECT_TRUE(kenv::posted("ERROR: Dictionary overflow when define: beyond"));

  std::string big(70000, 'x');
  int32_t depth = PS_VSP;
  // Both modes refuse the 70,000 characters with rangecheck, and the depth check shows that no
  // shortened string was pushed.
  EXPECT_EQ(PS_PushString(big.c_str(), 1), rangecheck);
  EXPECT_EQ(PS_PushString(big.c_str(), 0), rangecheck);
  EXPECT_EQ(PS_VSP, depth);
}

TEST_F(Kernel, ArraysCarryModeAndLevel) {
  PSOBJ_Struct a = PS_array(3);
  EXPECT_EQ(a.type, PST_ARRAY);
  EXPECT_EQ(a.levels, 0);
  PS_save();
  PS_save();
  a = PS_array(2);
  EXPECT_EQ(PS_ALLOCLEVEL(a), 2);
  // The elements carry level 2 in both halves of the byte, and they start out as null objects
  // rather than as whatever the memory held.
  EXPECT_EQ(a.value.a[1].levels, 0x22);
  EXPECT_EQ(PS_TYPE(a.value.a[1]), PST_NULL);
  VM_Global = 1;
  a = PS_array(2);
  EXPECT_EQ(a.type, PST_ARRAY | PSA_GLOBAL);
  // Global objects record level 0 even though two saves are open, because a restore does not take
  // global VM back. The dictionary's save_level below follows the same rule.
  EXPECT_EQ(a.levels, 0);
  PS_Dict_Struct *d = PS_dict(3);
  EXPECT_EQ(d->flags, PSA_GLOBAL);
  EXPECT_EQ(d->save_level, 0);
  VM_Global = 0;
  d = PS_dict(3);
  EXPECT_EQ(d->flags, 0);
  EXPECT_EQ(d->save_level, 2);
  EXPECT_EQ(d->maxlength, 3);
  // An empty array is valid and has a pointer that is not null; a null pointer is kept for the
  // refusal of a length that is too large.
  EXPECT_EQ(PS_array(0).length, 0);
  EXPECT_NE(PS_array(0).value.p, nullptr);
  PS_restore(0, 0);
}

TEST_F(Kernel, PutChecksItsTarget) {
  PSOBJ_Struct a = PS_array(2), v = PS_MakeInt(7);
  PSOBJ_Struct notarray = PS_MakeInt(1);
  // Zero is success here and other values are error codes, as with PS_undef and PS_begin. PS_def
  // is the other way round: 1 for stored and 0 for refused.
  EXPECT_EQ(PS_put(&notarray, 0, &v), typecheck);
  EXPECT_EQ(PS_put(&a, -1, &v), rangecheck);
  EXPECT_EQ(PS_put(&a, 2, &v), rangecheck);
  EXPECT_EQ(PS_put(&a, 1, &v), 0);
  EXPECT_EQ(a.value.a[1].value.i, 7);
}

TEST_F(Kernel, UndefAndStoreLevels) {
  PSOBJ_Struct v = PS_MakeInt(1);
  EXPECT_EQ(PS_undef(PS_userdict, name("absent")), undefined);
  PS_def(PS_userdict, name("a"), &v);
  PS_def(PS_userdict, name("b"), &v);
  EXPECT_EQ(PS_undef(PS_userdict, name("a")), 0);
  // ~0 means that the key is absent and would go in at index 0, ahead of the remaining "b".
  EXPECT_EQ(PS_known(PS_userdict, name("a")), ~0);
  EXPECT_EQ(PS_userdict->count, 1);
  PS_save();
  // The value stored is equal to the old one, yet the entry must still be stamped with the current
  // save level, 1.
  PS_def(PS_userdict, name("b"), &v);
  EXPECT_EQ(PS_STORELEVEL(PS_dictvalue(PS_userdict, name("b"))[0]), 1);
  PS_restore(0, 0);
}

TEST_F(Kernel, DictionaryStack) {
  PS_Dict_Struct *d = PS_dict(4);
  PSOBJ_Struct one = PS_MakeInt(1), two = PS_MakeInt(2);
  PS_def(PS_userdict, name("x"), &one);
  PS_def(d, name("x"), &two);
  ASSERT_EQ(PS_begin(d), 0);
  PSOBJ_Struct x = PS_MakeName(name("x"), 1);
  // The dictionary begun last is searched first, so d hides the x of userdict. The result is the
  // key, and x itself now holds the value, which is why it is made anew before the next load.
  EXPECT_EQ(PS_load(&x), name("x"));
  EXPECT_EQ(x.value.i, 2);
  EXPECT_EQ(PS_where(name("x")), d);
  EXPECT_EQ(PS_end(), 0);
  x = PS_MakeName(name("x"), 1);
  PS_load(&x);
  EXPECT_EQ(x.value.i, 1);
  EXPECT_EQ(PS_where(name("nowhere")), nullptr);

  while (PS_Dict_Stack_Size < 32) ASSERT_EQ(PS_begin(d), 0);
  // The refused dictionary differs from the d that fills the stack, so a store into the top slot
  // despite the error would show in the check of slot 31.
  EXPECT_EQ(PS_begin(PS_userdict), dictstackoverflow);
  EXPECT_EQ(PS_Dict_Stack_Size, 32);
  EXPECT_EQ(PS_Dict_Stack[31], d);
  // Setting the size by hand leaves nothing for PS_end to remove. Reset_PS must then rebuild the
  // three base entries from this state.
  PS_Dict_Stack_Size = 0;
  EXPECT_EQ(PS_end(), dictstackunderflow);
  Reset_PS();
  EXPECT_EQ(PS_Dict_Stack_Size, 3);
  EXPECT_EQ(PS_Dict_Stack[0], PS_systemdict);
  EXPECT_EQ(PS_Dict_Stack[2], PS_userdict);
  // Reset_PSX puts PS_customdict in the middle slot, between systemdict and userdict.
  PS_customdict = d;
  Reset_PSX();
  EXPECT_EQ(PS_Dict_Stack[1], d);
}

// Defined_Show is set by PS_def from the key alone: the dictionary used here was never begun, so
// no program could find this show through the stack.
TEST_F(Kernel, DefiningShowAnywhereIsNoticed) {
  PSOBJ_Struct v = PS_MakeInt(1);
  PS_def(PS_dict(2), name("other"), &v);
  EXPECT_EQ(Defined_Show, 0);
  PS_def(PS_dict(2), name("show"), &v);
  EXPECT_EQ(Defined_Show, 1);
}

TEST_F(Kernel, SearchKeyComparesByType) {
  PS_Dict_Struct *d = PS_dict(16);
  PSOBJ_Struct arr = PS_array(3), sub = arr;
  sub.length = 2;
  PSOBJ_Struct op = PS_MakeOperator(0, 5), proc = arr;
  // An object of operator type can also carry the storage of an array. This one shares pointer and
  // length with arr, so the search has to compare types to tell "a" from "proc".
  proc.type = PST_OPERATOR | PSA_EXEC;
  // clang-format off
  struct {
    const char *key;
    PSOBJ_Struct value;
  } entries[] = {{"n", PS_MakeObj(PST_NULL)}, {"i", PS_MakeInt(3)},   {"r", PS_MakeReal(3)},
                 {"a", arr},                  {"op", op},             {"proc", proc},
                 {"m", PS_MakeObj(PST_MARK)}, {"del", PS_MakeObj(PST_DELETE)}};
  // clang-format on
  for (auto &e : entries) PS_def(d, name(e.key), &e.value);
  // Turns the index found into the name of its key, so that a failure prints which entry matched;
  // "-" stands for no match.
  auto at = [&](PSOBJ_Struct o) {
    int32_t i = PS_searchkey(d, o);
    return i < 0 ? std::string("-") : std::string(PS_Name(d->entries[i].key));
  };
  EXPECT_EQ(at(PS_MakeInt(3)), "i");
  EXPECT_EQ(at(PS_MakeReal(3)), "r");
  EXPECT_EQ(at(PS_MakeInt(4)), "-");
  EXPECT_EQ(at(arr), "a");
  EXPECT_EQ(at(sub), "-");  // same storage, other length
  EXPECT_EQ(at(PS_MakeOperator(0, 5)), "op");
  EXPECT_EQ(at(PS_MakeOperator(1, 5)), "-");
  EXPECT_EQ(at(proc), "proc");
  EXPECT_EQ(at(PS_MakeObj(PST_NULL)), "n");
  EXPECT_EQ(at(PS_MakeObj(PST_MARK)), "m");
  // An object of this type is stored under "del", yet the search does not report it.
  EXPECT_EQ(at(PS_MakeObj(PST_DELETE)), "-");
}

TEST_F(Kernel, GlobalStoreCheck) {
  PSOBJ_Struct local = PS_array(1);
  VM_Global = 1;
  PSOBJ_Struct global = PS_array(1);
  PSOBJ_Struct gdict = PS_MakeObj(PST_DICT);
  gdict.value.d = PS_dict(1);
  VM_Global = 0;
  PSOBJ_Struct ldict = PS_MakeObj(PST_DICT);
  ldict.value.d = PS_dict(1);
  PSOBJ_Struct proc = local;
  proc.type = PST_OPERATOR | PSA_EXEC;
  int slot = Search_Free_File("test");
  // The level is set by hand because the check of a file depends on its slot: level 0 may be
  // stored in global VM, while a later level may go away at a restore.
  PS_fileptr(slot)->save_level = 0;
  PSOBJ_Struct file = PS_FileObj(slot);
  // clang-format off
  const struct {
    PSOBJ_Struct o;
    int ok;
  } table[] = {{PS_MakeInt(1), 1},      {PS_MakeName(5, 0), 1}, {PS_MakeObj(PST_SAVE), 1},
               {PS_MakeOperator(0, 1), 1}, {proc, 0},          {local, 0},
               {global, 1},             {gdict, 1},             {ldict, 0},
               {file, 1},               {PS_MakeObj(PST_DELETE), 0}};
  // clang-format on
  for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)
    EXPECT_EQ(PS_gcheck(table[i].o), table[i].ok) << i;
  // The same file object is now refused, so PS_gcheck reads the level from the slot at the time of
  // the check and not from the object.
  PS_fileptr(slot)->save_level = 1;
  EXPECT_EQ(PS_gcheck(file), 0);
}

TEST_F(Kernel, HeapDictionaries) {
  PS_Dict_Struct *d = PS_dynamicaldict(3, 40);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->flags, PSA_GLOBAL | PSD_HEAP);
  EXPECT_EQ(d->maxlength, 3);
  EXPECT_EQ(d->kind, PS_Types[PST_DICT].id);
  PSOBJ_Struct v = PS_MakeInt(1);
  EXPECT_EQ(PS_def(d, 1, &v), 1);
  VM_Global = 1;
  VM_Dict = d;
  EXPECT_NE(VMAlloc(10, 10), nullptr);
  // Cleared before the dictionary is freed; otherwise later allocations would still be directed to
  // it.
  VM_Dict = nullptr;
  VM_Global = 0;
  EXPECT_EQ(PS_freedict(d), 0);
  EXPECT_EQ(PS_freedict(nullptr), 0);
  d = PS_dynamicaldict(0, 0);
  EXPECT_EQ(d->entries, nullptr);
  EXPECT_EQ(PS_def(d, 1, &v), 0);  // no room, and a heap dictionary never grows
  PS_freedict(d);
}

// Three operators in systemdict for bind to find.
struct Bind : Kernel {
  PSOBJ_Struct add = PS_MakeOperator(0, 1), sub = PS_MakeOperator(0, 2);
  // The base set-up has to come first, since it provides the systemdict that the operators are put
  // into.
  void SetUp() override {
    Kernel::SetUp();
    PS_def(PS_systemdict, name("add"), &add);
    PS_def(PS_systemdict, name("sub"), &sub);
  }
  // Elements are copied as objects, but a nested array is copied as a pointer and a length, so its
  // storage stays shared. That lets the tests see changes PS_bind makes inside inner procedures,
  // and lets them build cycles.
  static PSOBJ_Struct proc(std::initializer_list<PSOBJ_Struct> items, int type = PST_ARRAY | PSA_EXEC) {
    PSOBJ_Struct a = PS_array((int32_t)items.size());
    int i = 0;
    for (const PSOBJ_Struct &o : items) a.value.a[i++] = o;
    a.type = (uint8_t)type;
    return a;
  }
  static PSOBJ_Struct exec(const char *t) { return PS_MakeName(name(t), 1); }
};

TEST_F(Bind, ReplacesOperatorNamesInNestedProcedures) {
  PSOBJ_Struct lit = proc({exec("add")}, PST_ARRAY);
  PSOBJ_Struct inner = proc({exec("sub"), exec("unknown")});
  PSOBJ_Struct packed = proc({exec("add")}, PST_PACKEDARRAY | PSA_EXEC);
  PSOBJ_Struct outer = proc({exec("add"), PS_MakeName(name("add"), 0), inner, lit, packed});
  PSOBJ_Struct notop = PS_MakeInt(3);
  PS_def(PS_userdict, name("unknown"), &notop);

  // Three names are replaced: add in outer, sub in inner and add in packed. The name unknown is
  // defined, but as an integer, so it stays a name, and lit is not entered.
  EXPECT_EQ(PS_bind(outer.value.a, outer.length), 3);
  PSOBJ_Struct *e = outer.value.a;
  EXPECT_EQ(e[0].type, PST_OPERATOR | PSA_EXEC);
  EXPECT_EQ(e[0].value.u, add.value.u);
  EXPECT_EQ(e[1].type, PST_NAME);  // literal names stay
  EXPECT_EQ(e[2].value.a[0].value.u, sub.value.u);
  EXPECT_EQ(e[2].value.a[1].type, PST_NAME | PSA_EXEC);
  EXPECT_EQ(e[2].type, PST_ARRAY | PSA_EXEC | PSA_NOWRITE);
  EXPECT_EQ(e[3].type, PST_ARRAY);  // literal arrays stay as they are
  EXPECT_EQ(e[3].value.a[0].type, PST_NAME | PSA_EXEC);
  EXPECT_EQ(e[4].type, PST_PACKEDARRAY | PSA_EXEC | PSA_NOWRITE);
  // PS_bind gets only the element pointer and the length, so it has no access to the object of the
  // outermost procedure and marks just the references found inside.
  EXPECT_EQ(outer.type, PST_ARRAY | PSA_EXEC);  // the outer one is not marked
}

TEST_F(Bind, ProceduresThatContainThemselvesTerminate) {
  PSOBJ_Struct p = proc({exec("add"), PS_MakeObj(PST_NULL)});
  p.value.a[1] = p;  // { add <itself> }
  EXPECT_EQ(PS_bind(p.value.a, p.length), 1);
  // The reference to itself is marked as read-only even though the procedure behind it was already
  // being walked.
  EXPECT_EQ(p.value.a[1].type, PST_ARRAY | PSA_EXEC | PSA_NOWRITE);

  PSOBJ_Struct a = proc({exec("sub"), PS_MakeObj(PST_NULL)});
  // b takes a copy of a before the cycle is closed. Both copies point to the same elements, so the
  // store into a on the next line is also seen through b.
  PSOBJ_Struct b = proc({exec("add"), a});
  a.value.a[1] = b;  // a -> b -> a
  EXPECT_EQ(PS_bind(a.value.a, a.length), 2);

  // Shared procedures are walked once: 40 levels of two references each.
  PSOBJ_Struct level = proc({exec("add")});
  for (int i = 0; i < 40; i++) level = proc({level, level, exec("sub")});
  // One add at the bottom and one sub at each of the 40 levels make 41. Following both references
  // each time would mean about 2 to the power 40 visits to the bottom procedure.
  EXPECT_EQ(PS_bind(level.value.a, level.length), 41);

  // Deep nesting needs no deep native recursion.
  PSOBJ_Struct deep = proc({exec("add")});
  for (int i = 0; i < 200000; i++) deep = proc({deep});
  EXPECT_EQ(PS_bind(deep.value.a, deep.length), 1);
}

}  // namespace
