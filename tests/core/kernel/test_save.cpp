// Save and restore: undo of stores, the operand and dictionary stack checks,
// files, the module hooks and the state recorded per level.
#include <string>
#include <vector>

#include "kernel_env.h"

namespace {

using kenv::Kernel;
using kenv::name;

// Returns null when the key is missing; the tests use that to check that an undo removed an entry,
// and otherwise read through the pointer directly.
PSOBJ_Struct *value(PS_Dict_Struct *d, const char *key) { return PS_dictvalue(d, name(key)); }

// Counts by walking the list of one level. The index is the depth after a save, not the number the
// save returned: stores made after the first PS_save(), which returns 0, are in levels[1].
int undo_records(int level) {
  int n = 0;
  for (const PS_Undo_Struct *u = VM.levels[level].undo; u; u = u->next) n++;
  return n;
}

// A failed ASSERT_EQ in a helper leaves just the helper, so the calling test runs on after
// reporting it.
void def(PS_Dict_Struct *d, const char *key, PSOBJ_Struct v) { ASSERT_EQ(PS_def(d, name(key), &v), 1); }

TEST_F(Kernel, SimpleObjectsDoNotBlockARestore) {
  // PS_save() returns the depth before the save, and PS_restore() takes that same number: 0 here,
  // while PS_SaveLevel() becomes 1.
  ASSERT_EQ(PS_save(), 0);
  PS_PushI(1);
  PS_PushI(2);
  PS_PushI(3);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(PS_VSP, 3);
  EXPECT_EQ(PS_SaveLevel(), 0);
}

TEST_F(Kernel, NewStringOnTheOperandStack) {
  PS_PushI(1);
  ASSERT_EQ(PS_save(), 0);
  def(PS_userdict, "k", PS_MakeInt(5));
  // The string was allocated after the save and would be lost by the restore. It lies at index 1,
  // between an integer older than the save and one pushed later.
  PS_PushString("new", 1);
  PS_PushI(2);
  EXPECT_EQ(PS_restore(0, 0), invalidrestore);
  EXPECT_TRUE(kenv::posted("ERROR: PS_restore: invalid operand [1]"));
  EXPECT_EQ(PS_SaveLevel(), 1);  // nothing undone
  EXPECT_NE(value(PS_userdict, "k"), nullptr);
  EXPECT_EQ(PS_VSP, 3);

  // With the second argument set, the restore cuts the stack instead of refusing. It drops the
  // string and the harmless integer above it, so 3 operands less 2 leave 1.
  EXPECT_EQ(PS_restore(0, 1), 0);
  EXPECT_TRUE(kenv::posted("ERROR: PS_restore: invalid operand [1], discard 2 items"));
  EXPECT_EQ(PS_VSP, 1);
  EXPECT_EQ(PS_SaveLevel(), 0);
  EXPECT_EQ(value(PS_userdict, "k"), nullptr);
}

TEST_F(Kernel, StoresIntoOldDictionariesAreUndone) {
  def(PS_userdict, "old", PS_MakeInt(1));
  def(PS_userdict, "gone", PS_MakeInt(2));
  def(PS_userdict, "z-last", PS_MakeInt(3));
  std::vector<int32_t> keys;
  // The order of the keys is kept as well as their values, so that an undo which puts "gone" back
  // into another slot fails the test.
  for (int i = 0; i < PS_userdict->count; i++) keys.push_back(PS_userdict->entries[i].key);

  ASSERT_EQ(PS_save(), 0);
  def(PS_userdict, "old", PS_MakeInt(10));
  def(PS_userdict, "old", PS_MakeInt(11));
  EXPECT_EQ(undo_records(1), 1);  // one record per slot and level
  def(PS_userdict, "fresh", PS_MakeInt(12));
  // Three records by now: one for both stores to "old", one for the new key and one for the
  // removal.
  EXPECT_EQ(PS_undef(PS_userdict, name("gone")), 0);
  EXPECT_EQ(undo_records(1), 3);
  EXPECT_EQ(PS_restore(0, 0), 0);

  EXPECT_EQ(value(PS_userdict, "old")->value.i, 1);
  EXPECT_EQ(value(PS_userdict, "fresh"), nullptr);
  ASSERT_NE(value(PS_userdict, "gone"), nullptr);
  EXPECT_EQ(value(PS_userdict, "gone")->value.i, 2);
  ASSERT_EQ(PS_userdict->count, (int)keys.size());
  for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(PS_userdict->entries[i].key, keys[i]);
}

// Each pass saves and then stores level + 1, so when save n is made "k" holds n. The restore to 2
// crosses two records of the same slot, holding 3 and 2; the older one has to win, which gives 2.
TEST_F(Kernel, NestedLevelsRestoreTheOldestValue) {
  def(PS_userdict, "k", PS_MakeInt(0));
  PSOBJ_Struct arr = PS_array(2);
  PSOBJ_Struct v;
  for (int level = 0; level < 4; level++) {
    ASSERT_EQ(PS_save(), level);
    def(PS_userdict, "k", PS_MakeInt(level + 1));
    v = PS_MakeInt(level + 1);
    ASSERT_EQ(PS_put(&arr, 1, &v), 0);
  }
  EXPECT_EQ(PS_restore(2, 0), 0);
  EXPECT_EQ(value(PS_userdict, "k")->value.i, 2);
  EXPECT_EQ(arr.value.a[1].value.i, 2);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(value(PS_userdict, "k")->value.i, 0);
  // The element was never set before the first save, so it goes back to null and not to some
  // number.
  EXPECT_EQ(PS_TYPE(arr.value.a[1]), PST_NULL);
}

TEST_F(Kernel, GrowthOfADictionaryIsUndone) {
  PS_Dict_Struct *d = PS_dict(2);
  def(d, "a", PS_MakeInt(1));
  def(d, "b", PS_MakeInt(2));
  // The address is remembered because the undo has to bring back the original table itself, not a
  // copy of it.
  PS_DictEntry_Struct *entries = d->entries;
  ASSERT_EQ(PS_save(), 0);
  // The dictionary is full with two entries, so the third key makes it grow from 2 to 66.
  def(d, "c", PS_MakeInt(3));
  EXPECT_EQ(d->maxlength, 66);
  def(d, "a", PS_MakeInt(9));  // no record: the grown entries are new
  EXPECT_EQ(undo_records(1), 1);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(d->maxlength, 2);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(d->entries, entries);
  EXPECT_EQ(d->save_level, 0);
  EXPECT_EQ(value(d, "a")->value.i, 1);
}

// userdict lies on the dictionary stack: its growth after a save must not
// make it look newer than the save.
TEST_F(Kernel, GrowthOfADictionaryOnTheDictionaryStack) {
  PS_Dict_Struct *d = PS_dict(1);
  def(d, "a", PS_MakeInt(1));
  PS_begin(d);
  PSOBJ_Struct obj = PS_MakeObj(PST_DICT);
  obj.value.d = d;
  // The dictionary is now on both stacks, so both checks of the restore meet it.
  PS_PushObj(&obj);
  ASSERT_EQ(PS_save(), 0);
  ASSERT_EQ(PS_save(), 1);
  def(d, "b", PS_MakeInt(2));
  EXPECT_EQ(d->save_level, 2);
  // The growth has marked the dictionary with level 2, above the target 1, yet the restore must
  // succeed: the dictionary itself is older than both saves.
  EXPECT_EQ(PS_restore(1, 0), 0);
  EXPECT_EQ(d->maxlength, 1);
  ASSERT_EQ(PS_save(), 1);
  // The same growth again, this time undone by a restore that crosses two levels at once.
  def(d, "b", PS_MakeInt(2));
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(PS_Dict_Stack_Size, 4);
  EXPECT_EQ(d->maxlength, 1);
  EXPECT_EQ(PS_VSP, 1);
}

TEST_F(Kernel, NewDictionaryOnTheDictionaryStack) {
  ASSERT_EQ(PS_save(), 0);
  PS_Dict_Struct *d = PS_dict(4);
  PS_begin(d);
  // The stack starts with three dictionaries, so the new one has index 3 and userdict index 4. The
  // forced restore cuts at index 3, and the old userdict above it goes too.
  PS_begin(PS_userdict);
  EXPECT_EQ(PS_restore(0, 0), invalidrestore);
  EXPECT_TRUE(kenv::posted("ERROR: PS_restore: invalid dictionary [3]"));
  EXPECT_EQ(PS_Dict_Stack_Size, 5);
  EXPECT_EQ(PS_SaveLevel(), 1);

  // Forced: nothing freed stays on the dictionary stack.
  EXPECT_EQ(PS_restore(0, 1), 0);
  EXPECT_EQ(PS_Dict_Stack_Size, 3);
  EXPECT_EQ(PS_SaveLevel(), 0);
}

TEST_F(Kernel, StaleSaveLevelIsRefused) {
  ASSERT_EQ(PS_save(), 0);
  // After one save 0 is the sole valid target. The current depth is refused, and so is a negative
  // level even when forced.
  EXPECT_EQ(PS_restore(1, 0), invalidrestore);
  EXPECT_EQ(PS_restore(-1, 1), invalidrestore);
  EXPECT_EQ(PS_SaveLevel(), 1);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(PS_restore(0, 0), invalidrestore);
}

TEST_F(Kernel, FifteenSavesAndNoMore) {
  for (int level = 0; level < 15; level++) ASSERT_EQ(PS_save(), level);
  EXPECT_EQ(PS_save(), -1);
  EXPECT_TRUE(kenv::posted("Too many saves"));
  EXPECT_EQ(PS_SaveLevel(), 15);
  uint32_t used = 0;
  EXPECT_EQ(PS_restore(0, 0), 0);
  // Measured after a complete unwind, so that the next save, allocation and restore must come back
  // to exactly this figure.
  used = VM_Used(&VM);
  PS_save();
  PS_array(1000);
  PS_restore(0, 0);
  EXPECT_EQ(VM_Used(&VM), used);
}

TEST_F(Kernel, FileOpenedAfterTheSaveIsClosed) {
  // Static, because a lambda without captures can still reach it and so convert to the plain
  // function pointer that close takes.
  static int closed;
  closed = 0;
  int before = Search_Free_File("old");
  PS_fileptr(before)->save_level = 0;
  ASSERT_EQ(PS_save(), 0);
  int slot = Search_Free_File("new");
  ASSERT_GE(slot, 0);
  PS_FILE_Struct *f = PS_fileptr(slot);
  // Stamped with level 1, the file counts as opened after the save, while the one above, set to 0,
  // must survive.
  f->save_level = (int16_t)PS_SaveLevel();
  f->flags = PSF_NOWRITE;
  f->close = [](PS_FILE_Struct *) { return ++closed, 0; };
  PSOBJ_Struct file = PS_FileObj(slot);
  PS_PushObj(&file);
  // The file object on the operand stack blocks the restore, so nothing is closed until the stack
  // is cleared.
  EXPECT_EQ(PS_restore(0, 0), invalidrestore);
  PS_clear();
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(f->save_level, -1);
  EXPECT_EQ(PS_fileptr(before)->save_level, 0);
}

// Log shared by the four hooks below. They append their name and level, and the comma operator
// then yields 0 as the result.
std::vector<std::string> calls;
int save1(int l) { return calls.push_back("save1:" + std::to_string(l)), 0; }
int save2(int l) { return calls.push_back("save2:" + std::to_string(l)), 0; }
int restore1(int l) { return calls.push_back("restore1:" + std::to_string(l)), 0; }
int restore2(int l) { return calls.push_back("restore2:" + std::to_string(l)), 0; }

TEST_F(Kernel, ModuleHooksRunInTableOrderAndBack) {
  // The entry with a null name ends the operator list.
  static const PS_Operator_Struct ops[] = {{0, "op"}, {0, nullptr}};
  XPS_Module_Struct table[4] = {{},
                                {ops, nullptr, nullptr, save1, restore1, nullptr, nullptr},
                                {ops, nullptr, nullptr, save2, restore2, nullptr, nullptr},
                                {}};
  XPS_Module_Struct kernel = {ops, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  PS_SetModules(table, &kernel);
  ASSERT_EQ(XModuleCnt, 3);
  calls.clear();
  PS_save();
  PS_save();
  // Two levels are dropped, but the restore hooks run once, with the target level 0.
  PS_restore(0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"save1:0", "save2:0", "save1:1", "save2:1",
                                             "restore2:0", "restore1:0"}));
  for (int i = 0; i < 15; i++) PS_save();
  calls.clear();
  // The save hooks run before the limit stops the sixteenth save, so the restore hooks must follow
  // with the same level 15, in reverse order.
  EXPECT_EQ(PS_save(), -1);
  EXPECT_EQ(calls, (std::vector<std::string>{"save1:15", "save2:15", "restore2:15", "restore1:15"}));
  PS_restore(0, 0);
  PS_SetModules(nullptr, &kernel);
}

TEST_F(Kernel, ModeAndPackingComeBack) {
  PS_Dict_Struct *heap = PS_dynamicaldict(2, 0);
  CurrentPacking = 1;
  VM_Global = 1;
  VM_Dict = heap;
  ASSERT_EQ(PS_save(), 0);
  CurrentPacking = 0;
  VM_Global = 0;
  VM_Dict = nullptr;
  ASSERT_EQ(PS_save(), 1);
  // Changed after the second save, which recorded 0; the first save recorded 1. The two restores
  // therefore give 0 and then 1.
  VM_Global = 1;
  EXPECT_EQ(PS_restore(1, 0), 0);
  EXPECT_EQ(VM_Global, 0);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(CurrentPacking, 1);
  EXPECT_EQ(VM_Global, 1);
  EXPECT_EQ(VM_Dict, heap);
  // Deselected before it is freed, so that no later allocation is chained to a dictionary that is
  // gone.
  VM_Dict = nullptr;
  VM_Global = 0;
  CurrentPacking = 0;
  PS_freedict(heap);
}

// Local objects stored into global containers are taken out again before
// their VM goes, however often the slot was written at that level.
TEST_F(Kernel, LocalObjectsInGlobalContainers) {
  // The mode decides where a container is allocated, so it is switched back before the local array
  // is made.
  VM_Global = 1;
  PS_Dict_Struct *g = PS_dict(8);
  PSOBJ_Struct garr = PS_array(2);
  VM_Global = 0;
  def(g, "keep", PS_MakeInt(1));
  ASSERT_EQ(PS_save(), 0);
  PSOBJ_Struct local = PS_array(3);
  def(g, "keep", PS_MakeInt(2));  // global value: no undo
  // This store is logged although the slot was already written at this level. The undo gives 2,
  // the value it replaced, and not the 1 from before the save.
  def(g, "keep", local);
  def(g, "new", local);
  PSOBJ_Struct one = PS_MakeInt(5);
  ASSERT_EQ(PS_put(&garr, 0, &one), 0);
  ASSERT_EQ(PS_put(&garr, 0, &local), 0);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(value(g, "keep")->value.i, 2);
  EXPECT_EQ(value(g, "new"), nullptr);
  EXPECT_EQ(PS_TYPE(garr.value.a[0]), PST_INTEGER);
}

TEST_F(Kernel, FreedHeapDictionaryIsForgottenByTheRestore) {
  PS_Dict_Struct *heap = PS_dynamicaldict(4, 0);
  ASSERT_EQ(PS_save(), 0);
  def(heap, "k", PS_array(2));  // a local value: logged
  EXPECT_EQ(undo_records(1), 1);
  PS_freedict(heap);
  EXPECT_EQ(PS_restore(0, 0), 0);  // writes nothing into the freed memory

  // The same for an array that lives in one of its heap blocks.
  heap = PS_dynamicaldict(4, 0);
  VM_Global = 1;
  // With global mode on and a dictionary selected, the array is allocated in a heap block of that
  // dictionary, so PS_freedict() below frees its elements too.
  VM_Dict = heap;
  PSOBJ_Struct arr = PS_array(3);
  VM_Global = 0;
  VM_Dict = nullptr;
  ASSERT_EQ(PS_save(), 0);
  PSOBJ_Struct save = PS_MakeObj(PST_SAVE);
  ASSERT_EQ(PS_put(&arr, 2, &save), 0);  // a save object: logged
  EXPECT_EQ(undo_records(1), 1);
  PS_freedict(heap);
  EXPECT_EQ(PS_restore(0, 0), 0);
}

TEST_F(Kernel, ForcedRestoreOnAFullDictionaryKeepsGoing) {
  PS_Dict_Struct *d = PS_dict(2);
  def(d, "a", PS_MakeInt(1));
  def(d, "b", PS_MakeInt(2));
  Dict_Extendable_Mode = 0;
  ASSERT_EQ(PS_save(), 0);
  EXPECT_EQ(PS_undef(d, name("a")), 0);
  // "c" takes the place that removing "a" left in a table of two. The undo has to take "c" out
  // before "a" fits again.
  def(d, "c", PS_MakeInt(3));
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(d->count, 2);
  EXPECT_EQ(value(d, "a")->value.i, 1);
  EXPECT_EQ(value(d, "c"), nullptr);
}

// An operator running PostScript holds its level: no restore goes below
// it while it runs (the operator raises invalidrestore, a module's forced
// restore stops there); the hold ends with the operator.
TEST_F(Kernel, HeldLevelsStopRestores) {
  ASSERT_EQ(PS_save(), 0);
  ASSERT_EQ(PS_save(), 1);
  {
    PS_LevelHold hold;
    EXPECT_EQ(PS_HeldLevel(), 2);
    EXPECT_EQ(PS_restore(0, 0), invalidrestore);
    EXPECT_EQ(PS_SaveLevel(), 2);
    ASSERT_EQ(PS_save(), 2);
    EXPECT_EQ(PS_restore(2, 0), 0);  // its own saves it may restore
    // Returns 0 although the target 1 is not reached; a caller has to read PS_SaveLevel() to learn
    // where it stopped.
    EXPECT_EQ(PS_restore(1, 1), 0);
    EXPECT_EQ(PS_SaveLevel(), 2);  // forced, it stops at the hold
  }
  EXPECT_EQ(PS_HeldLevel(), 0);
  EXPECT_EQ(PS_restore(0, 0), 0);
  EXPECT_EQ(PS_SaveLevel(), 0);
}

// A record logged whole comes back whole, whatever was stored into it.
TEST_F(Kernel, BytesLoggedComeBackWhole) {
  PSOBJ_Struct *record = (PSOBJ_Struct *)VMAlloc(sizeof(PSOBJ_Struct), 4);
  ASSERT_NE(record, nullptr);
  for (int i = 0; i < 4; i++) record[i] = PS_MakeInt(i);
  ASSERT_EQ(PS_save(), 0);
  // Must come before the writes, since it records the bytes as they are now. The plain assignments
  // below log nothing themselves.
  ASSERT_EQ(Save_Bytes(record, sizeof(PSOBJ_Struct) * 4), 0);
  for (int i = 0; i < 4; i++) record[i] = PS_MakeInt(100 + i);
  EXPECT_EQ(PS_restore(0, 0), 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(record[i].value.i, i);
}

}  // namespace
