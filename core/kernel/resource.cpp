// Resource categories: the kernel keeps the directory of categories; each
// category is a dictionary of PostScript procedures that does the work.
#include "bracket.h"
#include "dict.h"
#include "hostops.h"
#include "kernel_ops.h"
#include "kernelcase.h"
#include "opstack.h"
#include "restrict.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Routes the resource operators to procedures stored in category dictionaries. An operator checks
// its operands, and run_category then pops the category name, finds the dictionary through
// FindCategory and runs the chosen procedure in it. FindCategory may itself run PostScript, asking
// the category Category for a name the directory lacks. Defining a new category is done by
// define_category in C++ instead. All of them share PSRES, which holds the directory and the name
// ids and belongs to one systemdict.
struct ResourceState {
  PS_Dict_Struct *owner;  // the systemdict that holds the directory
  PS_Dict_Struct *directory;
  int32_t DefineResource, UndefineResource, FindResource, ResourceStatus, ResourceForAll,
      Category, InstanceType;
};

ResourceState PSRES;
bool PSRESInit;

int PSRES_Initialize() {
  // A different systemdict makes the kept directory stale, so the setup runs again and enters a
  // new one there.
  if (PSRESInit && PSRES.owner == PS_systemdict) return 0;
  int32_t global = VM_Global;
  VM_Global = 1;
  PS_Dict_Struct *directory = PS_dict(PS_sysparam("categorydirectory_size", 64));
  // Restored before the test, so a failed allocation does not leave global allocation switched on.
  VM_Global = global;
  if (!directory) return VMerror;
  PSRES.directory = directory;
  PSRES.owner = PS_systemdict;
  PSRES.DefineResource = PS_LookUp_Name("DefineResource", 0);
  PSRES.UndefineResource = PS_LookUp_Name("UndefineResource", 0);
  PSRES.FindResource = PS_LookUp_Name("FindResource", 0);
  PSRES.ResourceStatus = PS_LookUp_Name("ResourceStatus", 0);
  PSRES.ResourceForAll = PS_LookUp_Name("ResourceForAll", 0);
  PSRES.Category = PS_LookUp_Name("Category", 0);
  PSRES.InstanceType = PS_LookUp_Name("InstanceType", 0);
  PSOBJ_Struct d = PS_DictObject(directory);
  PS_def(PS_systemdict, PS_LookUp_Name("CategoryDirectory", 0), &d);
  // The host runs the procedures of the categories found there.
  PS_ProtectDict(directory);
  PSRESInit = true;
  return 0;
}

// Runs a category procedure with the category dictionary on the
// dictionary stack. An entry that is no procedure is a typecheck.
int run_in(PS_Dict_Struct *category, const PSOBJ_Struct &proc, exec_Trace_Struct *trace) {
  if (!PS_IsProcedure(proc)) return typecheck;
  int32_t depth = PS_Dict_Stack_Size;
  if (int r = PS_begin(category)) return r;
  int r = Execute_PS_Array(proc.value.a, proc.length, trace);
  // Drops the category dictionary and whatever the procedure left open above it, after an error
  // too. A procedure that closed more than it opened is not corrected.
  if (PS_Dict_Stack_Size > depth) PS_Dict_Stack_Size = depth;
  PS_ForgetLookups();
  return r;
}

// The category dictionary of a name: from the directory, or made known by
// the category Category.
PS_Dict_Struct *FindCategory(int32_t name) {
  PSOBJ_Struct *found = PS_dictvalue(PSRES.directory, name);
  if (found) return PS_TYPE(*found) == PST_DICT ? found->value.d : nullptr;
  if (name == PSRES.Category) return nullptr;
  PSOBJ_Struct *category = PS_dictvalue(PSRES.directory, PSRES.Category);
  if (!category || PS_TYPE(*category) != PST_DICT) return nullptr;
  PSOBJ_Struct *find = PS_dictvalue(category->value.d, PSRES.FindResource);
  if (!find) return nullptr;
  if (PS_TYPE(*find) != PST_ARRAY) {
    message("Invalid FindResource procedure type: ", "???");
    return nullptr;
  }
  // The depth is taken before the key is pushed. From depth 4, a good run replaces the key with
  // one dictionary in slot 4 and leaves PS_VSP at 5; any other outcome counts as an unknown
  // category.
  int32_t depth = PS_VSP;
  PSOBJ_Struct key = PS_MakeName(name, 0);
  if (PS_PushObj(&key)) return nullptr;
  int r = run_in(category->value.d, *find, nullptr);
  if (r == 0 && PS_VSP == depth + 1 && PS_TYPE(PS_VStack[depth]) == PST_DICT) {
    PS_VSP--;
    return PS_VStack[depth].value.d;
  }
  // The stack is printed before it is cut back, so the message log shows what the procedure left.
  PS_exec_String("pstack");
  if (PS_VSP > depth) PS_VSP = depth;
  message("WARNING: Unknown Category ", PS_Name(name));
  return nullptr;
}

// Pops the category name and runs one of its procedures; a failure puts
// the operands back.
int run_category(int32_t which, int32_t operands, PS_Frame *frame) {
  // The operands must be kept before the name is popped, since the category's code may consume or
  // overwrite their slots.
  PS_KeptOperands kept(operands);
  int32_t name = PS_TOP(0).value.i;
  PS_VSP--;
  PS_Dict_Struct *category = FindCategory(name);
  // An unknown category gives undefined, while a known one lacking the procedure gives
  // unregistered.
  if (!category) return kept.fail(undefined);
  PSOBJ_Struct *proc = PS_dictvalue(category, which);
  if (!proc) return kept.fail(unregistered);
  int r = run_in(category, *proc, frame->trace);
  return r ? kept.fail(r) : 0;
}

int define_category(PS_Frame *) {
  PSOBJ_Struct key = PS_TOP(2), instance = PS_TOP(1);
  if (PS_TYPE(key) != PST_NAME || PS_TYPE(instance) != PST_DICT) return typecheck;
  PS_Dict_Struct *d = instance.value.d;
  // A category must hold all five procedures before it is accepted; only their presence is tested
  // here, and run_in checks that an entry is a procedure when it is used.
  const int32_t procs[] = {PSRES.DefineResource, PSRES.UndefineResource, PSRES.FindResource,
                           PSRES.ResourceStatus, PSRES.ResourceForAll};
  for (int32_t p : procs)
    if (PS_known(d, p) < 0) return typecheck;
  // Tested before either dictionary is changed. PSRES_Initialize protects the directory, so in the
  // restricted state new categories are refused.
  if (PS_GuardedDict(PSRES.directory)) return invalidaccess;
  // The type is set to a bare PST_NAME, so attribute bits on the key operand do not reach the
  // stored name.
  PSOBJ_Struct name = key;
  name.type = PST_NAME;
  if (int r = PS_define(d, PSRES.Category, &name)) return r;
  if (int r = PS_define(PSRES.directory, key.value.i, &instance)) return r;
  // Its procedures run whenever a resource of it is asked for.
  PS_ProtectDict(d);
  // Key, instance and category name go and the instance returns, so there is room for the push.
  PS_VSP -= 3;
  PS_PushFast(instance);
  return 0;
}

}  // namespace

namespace kernel_ops {

int op_defineresource(PS_Frame *frame) {
  PS_NEED(3);
  if (int r = PSRES_Initialize()) return r;
  // Only the category name is checked here; the key and instance are left to the category's own
  // DefineResource, or to define_category when the name is Category.
  if (PS_TYPE(PS_TOP(0)) != PST_NAME) return typecheck;
  if (PS_TOP(0).value.i == PSRES.Category) return define_category(frame);
  return run_category(PSRES.DefineResource, 3, frame);
}

static int with_key(int32_t which, PS_Frame *frame) {
  PS_NEED(2);
  if (int r = PSRES_Initialize()) return r;
  if (PS_TYPE(PS_TOP(0)) != PST_NAME) return typecheck;
  return run_category(which, 2, frame);
}

int op_undefineresource(PS_Frame *frame) { return with_key(PSRES.UndefineResource, frame); }
int op_findresource(PS_Frame *frame) { return with_key(PSRES.FindResource, frame); }
int op_resourcestatus(PS_Frame *frame) { return with_key(PSRES.ResourceStatus, frame); }

int op_resourceforall(PS_Frame *frame) {
  PS_NEED(4);
  if (int r = PSRES_Initialize()) return r;
  // From the bottom the operands are a string, the procedure, a second string and the category
  // name. The first three stay on the stack for ResourceForAll.
  const PSOBJ_Struct &proc = PS_TOP(2);
  if (PS_TYPE(PS_TOP(0)) != PST_NAME || PS_TYPE(PS_TOP(1)) != PST_STRING) return typecheck;
  if (PS_TYPE(proc) != PST_ARRAY && PS_TYPE(proc) != PST_PACKEDARRAY) return typecheck;
  if (!(proc.type & PSA_EXEC) || PS_TYPE(PS_TOP(3)) != PST_STRING) return typecheck;
  return run_category(PSRES.ResourceForAll, 4, frame);
}

}  // namespace kernel_ops
