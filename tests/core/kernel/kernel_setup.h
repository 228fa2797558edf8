// A small interpreter set-up for the kernel tests and benchmarks: VM,
// names, stacks, the file table and the three permanent dictionaries, with
// fresh local VM each time.
#ifndef KERNEL_SETUP_H
#define KERNEL_SETUP_H

#include <string.h>

#include <string>
#include <vector>

#include "dict.h"
#include "module.h"
#include "opstack.h"
#include "psfile.h"
#include "psobj.h"
#include "save.h"
#include "vm.h"
#include "xrt.h"

namespace kenv {

inline std::vector<std::string> &messages() {
  static std::vector<std::string> m;
  return m;
}

inline int capture(const char *text, const char *detail) {
  messages().push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 0;
}

// True when a posted message contains the text.
inline bool posted(const std::string &text) {
  for (const std::string &m : messages())
    if (m.find(text) != std::string::npos) return true;
  return false;
}

inline void start(int32_t userdict_size = 500) {
  SetMessageFunction(capture);
  static bool global_ready = false;
  if (!global_ready) {
    VM_Init(&VMGlobal);
    PS_InitNames();
    Show_Proc = PS_MakeName(PS_LookUp_Name("show", 0), 1);
    global_ready = true;
  }
  VM_Global = 0;
  VM_Dict = nullptr;
  CurrentPacking = 0;
  Defined_Show = 0;
  Dict_Extendable_Mode = 2;
  VM_Init(&VM);
  PS_InitStacks();
  PS_systemdict = PS_dict(512);
  PS_filterdict = PS_dict(32);
  PS_userdict = PS_dict(userdict_size);
  VM_Global = 1;
  PS_globaldict = PS_dict(1024);
  VM_Global = 0;
  PS_customdict = PS_globaldict;
  Reset_PS();
  messages().clear();
}

inline void stop() {
  if (PS_File) {
    for (int32_t i = 0; i < PS_FILESLOTS; i++) PS_closefile(i);
    for (int32_t i = 0; i <= PS_FILESLOTS; i++)
      if (PS_File[i].buffer) _xfree(PS_File[i].buffer, "test");
  }
  VM_Reset(&VM);
  PS_File = nullptr;
  PS_VStack = nullptr;
  PS_VSP = 0;
  PS_outBuffer = nullptr;
  PS_Dict_Stack_Size = 0;
  VM_Global = 0;
  VM_Dict = nullptr;
  SetMessageFunction(nullptr);
}

}  // namespace kenv

#endif
