// Interpreter start-up: VM, names, stacks, the standard dictionaries, the
// operators of every module and each module's start-up image.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "bracket.h"
#include "dict.h"
#include "exec.h"
#include "findel.h"
#include "idea.h"
#include "kernelcase.h"
#include "opstack.h"
#include "psfile.h"
#include "restrict.h"
#include "scanner.h"
#include "vm.h"
#include "xrt.h"

namespace {

// Builds the interpreter in one pass: arenas and names first, then stacks and dictionaries, then
// each module's init call and image. The steps hand their results on through globals such as
// VM_Global, the dictionary pointers and XModules, so their order matters. A failing step ends
// PS_Init with 0 after a message, but a kernel image that can't be located is only reported.
const char kCrash[] = "PS CRASH: Can't allocate memory for some arrays";

// clang-format off
const char *const FontKeys[] = {"FontInfo",   "version",    "Notice",     "FullName", "FamilyName",
                                "Weight",     "ItalicAngle", "FontName",  "FontType", "FontMatrix",
                                "FontBBox",   "PaintType",  "Encoding",   "UniqueID"};
// clang-format on

bool define(PS_Dict_Struct *d, const char *name, const PSOBJ_Struct &value) {
  // A nonzero PS_def counts as success here, while PS_RegisterOperators, PS_InitNames and
  // PS_InitStacks answer 0 for it.
  int32_t id = PS_LookUp_Name(name, 0);
  return id > 0 && PS_def(d, id, &value);
}

// A global, read-only copy of a host text: the program's constant data
// and its buffers stay out of reach.
PSOBJ_Struct host_string(const char *text, size_t n) {
  // The old mode is put back rather than 0, so a caller already in global mode stays there.
  int32_t global = VM_Global;
  VM_Global = 1;
  PSOBJ_Struct o = PS_HostCopy(text, n);
  VM_Global = global;
  return o;
}

// The operators are counted before they are registered, so both dictionaries have room: with the
// default 512 and 300 plain operators, systemdict is made for 812 entries.
bool make_dictionaries(int separate_customdict) {
  int32_t plain, slashed;
  PS_CountOperators(&plain, &slashed);
  PS_systemdict = PS_dict(PS_sysparam("systemdict_extrasize", 512) + plain);
  PS_filterdict = PS_dict(PS_sysparam("filterdict_extrasize", 32) + slashed);
  if (!PS_systemdict || !PS_filterdict) return false;
  if (int r = PS_RegisterOperators()) {
    message("ERROR: Can't register the operators: ", PS_Name(r));
    return false;
  }
  Show_Proc = PS_MakeName(PS_LookUp_Name("show", 0), 1);
  Defined_Show = 0;
  int32_t usersize = PS_sysparam("userdict_size", 500);
  PS_userdict = PS_dict(usersize);
  // Only globaldict and customdict are made in global VM, which is never saved. Without a separate
  // customdict both pointers name one dictionary, so the protection mark covers globaldict too.
  VM_Global = 1;
  PS_globaldict = PS_dict(PS_sysparam("globaldict_size", 1024));
  PS_customdict = separate_customdict ? PS_dict(usersize) : PS_globaldict;
  // The shell's status and event handlers are looked up there.
  PS_ProtectDict(PS_customdict);
  VM_Global = 0;
  PS_statusdict = PS_dict(PS_sysparam("statusdict_size", 32));
  PS_internaldict = PS_dict(PS_sysparam("internaldict_size", 32));
  PS_errordict = PS_dict(PS_sysparam("errordict_size", 64));
  PS_Error = PS_dict(7);
  return PS_userdict && PS_globaldict && PS_customdict && PS_statusdict && PS_internaldict &&
         PS_errordict && PS_Error;
}

bool fill_statusdict(const char *product) {
  // After the first failure the && chain skips the later stores and their string copies.
  bool ok = define(PS_systemdict, "$error", PS_DictObject(PS_Error)) &&
            define(PS_systemdict, "statusdict", PS_DictObject(PS_statusdict));
  ok = ok && define(PS_statusdict, "product", host_string(product, strlen(product)));
  ok = ok && define(PS_statusdict, "Environment", PS_MakeName(PS_LookUp_Name("MacOS", 0), 0));
  ok = ok && define(PS_statusdict, "revision", PS_MakeInt(1290));
  char path[4096];
  // An unknown executable path becomes an empty string and does not stop the start.
  if (GetModuleFileName(nullptr, path, (int)sizeof path) <= 0) path[0] = 0;
  PSOBJ_Struct prog = host_string(path, strlen(path));
  if (PS_TYPE(prog) != PST_STRING) return false;
  return ok && define(PS_statusdict, "progname", prog) &&
         define(PS_statusdict, "shortprogname", prog);
}

void find_kernel_image() {
  const char *found = KRVSearch("VM", "ZUVadide");
  if (!found) {
    message("ERROR: ", "Can't locate ZUVADIDE.VM");
    return;
  }
  char *dir = xstrdup(found);
  if (!dir) return;
  adjust_filename(dir);
  char *slash = strrchr(dir, '/');
  // The final slash is kept: "/a/b/x.VM" has its last slash at offset 4, so n is 5 and the entry
  // is "/a/b/". Without a slash the whole text is stored.
  size_t n = slash ? (size_t)(slash - dir) + 1 : strlen(dir);
  define(PS_statusdict, "StartUpDirectory", host_string(dir, n));
  _xfree(dir, "xstrdup");
}

bool has_image_extension(const char *path) {
  // Only the text after the last dot counts, in either case; "/a.b/x" compares "b/x" and fails.
  const char *dot = strrchr(path, '.');
  return dot && strcasecmp(dot + 1, "VM") == 0;
}

// Loads one module's image; false after the failure was reported.
bool load_image(const char *image) {
  // A leading slash is a flag, not part of the name: "/abc" gives tokens 1 and the name "abc".
  int tokens = image[0] == '/';
  const char *name = image + tokens;
  const char *found = KRVSearch("VM", name);
  if (!found) {
    message("ERROR: Can't locate: <VM>", name);
    return false;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s", found);
  message("Loading <VM> ", path);
  int code;
  if (has_image_extension(path)) {
    uint16_t key[8];
    // The key comes from the module's image name, not from the path the search found, so renaming
    // an image in the module table changes its key.
    VMImage_Key(name, key);
    code = PS_VMLoad(path, key, tokens);
  } else {
    code = PS_run(path);
  }
  if (code) {
    PS_handleerror(code);
    message("ERROR: Problems with loading of: ", path);
    return false;
  }
  return true;
}

}  // namespace

int PS_Init(const char *product, XPS_Module_Struct *modules, int separate_customdict) {
  if (!product) product = "";
  VM_Init(&VM);
  VM_Global = 0;
  VM_Dict = nullptr;
  VM_Init(&VMGlobal);
  if (PS_InitNames()) {
    message(kCrash, nullptr);
    return 0;
  }
  PS_SetModules(modules, &XPS_Kernel);
  // Old marks must go before make_dictionaries, which marks the new customdict.
  PS_ForgetProtectedDicts();
  PS_ForgetDocuments();
  if (PS_InitStacks()) {
    message(kCrash, nullptr);
    return 0;
  }
  if (!make_dictionaries(separate_customdict) || !fill_statusdict(product)) {
    message(kCrash, nullptr);
    return 0;
  }
  KRVReady(product);
  find_kernel_image();
  Reset_PS();
  _PS_initScaner();
  _PS_initFiles();
  for (const char *k : FontKeys) PS_LookUp_Name(k, 0);
  for (int32_t m = 0; m < XModuleCnt; m++) {
    const XPS_Module_Struct &module = XModules[m];
    // A module's init runs before its own image loads, and after the images of the modules ahead
    // of it.
    if (module.init && module.init() != 0) {
      message(kCrash, nullptr);
      return 0;
    }
    // load_image has already reported its failure, so no second message follows.
    if (module.image && !load_image(module.image)) return 0;
  }
  return 1;
}
