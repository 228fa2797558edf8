// Brackets around document code: one save per page or header run, the
// document dictionary in reach only inside them.
#include "bracket.h"

#include <string.h>

#include "opstack.h"
#include "save.h"
#include "vm.h"

namespace {

const int32_t kDocumentDictSize = 2000;

PS_Dict_Struct *Document;

int open(PS_Bracket_Struct *b, bool header) {
  b->save_level = -1;
  if (!Document) return undefined;
  b->operands = PS_VSP;
  b->dicts = PS_Dict_Stack_Size;
  memcpy(b->dict_stack, PS_Dict_Stack, sizeof b->dict_stack);
  int32_t room = PS_DICTSTACK_MAX - PS_Dict_Stack_Size;
  if (room < (header ? 1 : 2)) return dictstackoverflow;
  int level = PS_save();
  if (level < 0) return limitcheck;
  b->save_level = level;
  PS_begin(Document);
  if (header) {
    VM_Global = 1;
    VM_Dict = nullptr;
  } else {
    PS_begin(PS_userdict);
  }
  return 0;
}

}  // namespace

int PS_BeginDocument(void) {
  if (Document) return 0;
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 1;
  VM_Dict = nullptr;
  Document = PS_dict(kDocumentDictSize);
  VM_Global = global;
  VM_Dict = heap;
  return Document ? 0 : VMerror;
}

void PS_EndDocument(void) { Document = nullptr; }

PS_Dict_Struct *PS_DocumentDict(void) { return Document; }

int PS_BeginPage(PS_Bracket_Struct *b) { return open(b, false); }

int PS_BeginHeader(PS_Bracket_Struct *b) { return open(b, true); }

PS_HostLookups::PS_HostLookups() : size(PS_Dict_Stack_Size) {
  memcpy(saved, PS_Dict_Stack, sizeof saved);
  int32_t global = VM_Global;
  PS_Dict_Struct *heap = VM_Dict;
  VM_Global = 0;
  VM_Dict = nullptr;
  PS_Dict_Struct *own = PS_dict(8);
  VM_Global = global;
  VM_Dict = heap;
  // Without room for the stand-in, the permanent dictionaries alone.
  if (PS_Dict_Stack_Size >= 3) {
    PS_Dict_Stack_Size = 2;
    if (own) PS_Dict_Stack[PS_Dict_Stack_Size++] = own;
  }
  PS_ForgetLookups();
}

PS_HostLookups::~PS_HostLookups() {
  memcpy(PS_Dict_Stack, saved, sizeof saved);
  PS_Dict_Stack_Size = size;
  PS_ForgetLookups();
}

void PS_EndBracket(PS_Bracket_Struct *b) {
  if (b->save_level < 0) return;
  if (PS_VSP > b->operands) PS_VSP = b->operands;
  memcpy(PS_Dict_Stack, b->dict_stack, sizeof b->dict_stack);
  PS_Dict_Stack_Size = b->dicts;
  // The code may have restored past its own saves; never below the bracket's.
  if (b->save_level < PS_SaveLevel()) PS_restore(b->save_level, 1);
  b->save_level = -1;
}
