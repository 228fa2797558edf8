// The editor's operator module: the door through which the editor's
// PostScript reaches the buffers, views, scanners, spell checker and the
// windows of the current view. Here are its rows, what document code may
// reach, its start-up and its dispatch; the operators are in the ops_*.cpp
// files, one concern each (ops_internal.h).
#include "edit.h"
#include "edit_shell.h"
#include "edit_text.h"
#include "exec.h"
#include "kernelcase.h"
#include "ops_internal.h"
#include "opstack.h"
#include "optparam.h"
#include "restrict.h"

int32_t Spell_Target = 1, iCache_Enabled = 1, UseSysColors;

namespace {

using namespace edit_ops;

// Beside refused and free, the operators that read a buffer or the
// current view's, allowed only where that buffer may be read.
// clang-format off
enum Reach : uint8_t {
  REFUSED = PS_REFUSED, FREE = PS_ALLOWED, READS_BUFFER = PS_CHECKED, READS_VIEW = PS_CHECKED + 1
};
// clang-format on

int refused_when_restricted(uint8_t reach) {
  switch (reach) {
    case REFUSED:
      return invalidaccess;
    case READS_BUFFER:
      return Buffer && !readable(Buffer) ? invalidaccess : 0;
    case READS_VIEW:
      return View && !readable(View->buffer) ? invalidaccess : 0;
    default:
      return 0;
  }
}

// What document code may do with each operator. Buffers are treated as the
// files they hold: document code reads only those it could open as files
// (its own source and what latex writes beside it). It changes nothing of
// the editor that outlives its bracket: cursors, views, windows, settings,
// tables, buffers, files, the clipboard, undo. The free ones: character
// tables (handed out read-only), settings read back, the spelling and
// TeX-line scanners over operands, and the enumerations, which pass over
// what may not be read.
constexpr PS_Row_Struct Rows[] = {
    {"getcursor", op_getcursor, READS_VIEW},
    {"setcursor", op_setcursor, REFUSED},
    {"getview", op_getview, READS_VIEW},
    {"setview", op_setview, REFUSED},
    {"getregionstart", op_getregionstart, READS_VIEW},
    {"setregionstart", op_setregionstart, REFUSED},
    {"getregionend", op_getregionend, READS_VIEW},
    {"setregionend", op_setregionend, REFUSED},
    {"getregion", op_getregion, READS_VIEW},
    {"setregion", op_setregion, REFUSED},
    {"getXregion", op_getXregion, READS_VIEW},
    {"setXregion", op_setXregion, REFUSED},
    {"getviewsize", op_getviewsize, READS_VIEW},
    {"setviewsize", nullptr, REFUSED},
    {"getwindowsize", op_getwindowsize, READS_VIEW},
    {"bufferlength", op_bufferlength, READS_BUFFER},
    {"linelength", op_linelength, READS_BUFFER},
    {"linemarker", op_linemarker, READS_BUFFER},
    {"setlinemarker", op_setlinemarker, REFUSED},
    {"linewrap", op_linewrap, READS_BUFFER},
    {"setlinewrap", op_setlinewrap, REFUSED},
    {"shift", op_shift, READS_BUFFER},
    {"dist", op_dist, READS_BUFFER},
    {"line", op_line, READS_BUFFER},
    {"buffersearch", op_buffersearch, READS_BUFFER},
    {"searchline", op_searchline, READS_BUFFER},
    {"computeline", op_computeline, READS_BUFFER},
    {"computelinecol", op_computelinecol, READS_BUFFER},
    {"searchtext", op_searchtext, READS_BUFFER},
    {"insert", op_insert, REFUSED},
    {"delete", op_delete, REFUSED},
    {"copytoclipboard", op_copytoclipboard, REFUSED},
    {"insertclipboard", op_insertclipboard, REFUSED},
    {"clipboardstatus", op_clipboardstatus, REFUSED},
    {"clipboardmappings", op_clipboardmappings, REFUSED},
    {"copytofile", op_copytofile, REFUSED},
    {"insertfile", op_insertfile, REFUSED},
    {"copytoTeXinput", nullptr, REFUSED},
    {"getcursor+", op_getcursor_chars, READS_VIEW},
    {"setcursor+", op_setcursor_chars, REFUSED},
    {"shift+", op_shift_chars, READS_BUFFER},
    {"uccode", op_uccode, FREE},
    {"lccode", op_lccode, FREE},
    {"catcode", op_catcode, FREE},
    {"displaymapping", op_displaymapping, FREE},
    {"uccode+", op_uccode_all, FREE},
    {"uccode-", op_uccode_uni, FREE},
    {"lccode+", op_lccode_all, FREE},
    {"lccode-", op_lccode_uni, FREE},
    {"catcode+", op_catcode_all, FREE},
    {"catcode-", op_catcode_uni, FREE},
    {"loadbuffer", op_loadbuffer, REFUSED},
    {"syncbufferfileinfo", op_syncbufferfileinfo, REFUSED},
    {"bufferfileinfo", op_bufferfileinfo, READS_BUFFER},
    {"reloadbuffer", op_reloadbuffer, REFUSED},
    {"savebuffer", op_savebuffer, REFUSED},
    {"currentTeXname", op_currentTeXname, READS_BUFFER},
    {"currentbuffer", op_currentbuffer, READS_BUFFER},
    {"renamebuffer", op_renamebuffer, REFUSED},
    {"bufferdict", op_bufferdict, REFUSED},
    {"bufferflags", op_bufferflags, READS_BUFFER},
    {"setbufferflags", op_setbufferflags, REFUSED},
    {"currentbuffermargin", op_currentbuffermargin, READS_BUFFER},
    {"setbuffermargin", op_setbuffermargin, REFUSED},
    {"forallbuffers", op_forallbuffers, FREE},
    {"killbuffer", op_killbuffer, REFUSED},
    {"attachview", op_attachview, REFUSED},
    {"detachview", op_detachview, REFUSED},
    {"forallviews", op_forallviews, FREE},
    {"viewdict", op_viewdict, REFUSED},
    {"selectview", op_selectview, REFUSED},
    {"getwindowposition", op_getwindowposition, READS_VIEW},
    {"setwindowposition", op_setwindowposition, REFUSED},
    {"showview", op_showview, REFUSED},
    {"updateview", op_updateview, REFUSED},
    {"redrawwindow", op_redrawwindow, REFUSED},
    {"sethlcolor", op_sethlcolor, REFUSED},
    {"currenthlcolor", op_currenthlcolor, FREE},
    {"sethilightdict", op_sethilightdict, REFUSED},
    {"exitserver", op_exitserver, REFUSED},
    {"choosedisplayfont", op_choosedisplayfont, REFUSED},
    {"getdisplayfont", op_getdisplayfont, FREE},
    {"setdisplayfont", op_setdisplayfont, REFUSED},
    {"groupundo", op_groupundo, REFUSED},
    {"undo", op_undo, REFUSED},
    {"redo", op_redo, REFUSED},
    {"undostatus", op_undostatus, READS_BUFFER},
    {"resetspellcache", op_resetspellcache, REFUSED},
    {"setspelldict", op_setspelldict, REFUSED},
    {"currentspelldict", op_currentspelldict, REFUSED},
    {"setsyntaxdict", op_setsyntaxdict, REFUSED},
    {"currentsyntaxdict", op_currentsyntaxdict, REFUSED},
    {"setaccentsdict", op_setaccentsdict, REFUSED},
    {"currentaccentsdict", op_currentaccentsdict, REFUSED},
    {"setshortcuts", op_setshortcuts, REFUSED},
    {"currentshortcuts", op_currentshortcuts, REFUSED},
    {"setspellparams", op_setspellparams, REFUSED},
    {"checkword", op_checkword, FREE},
    {"correctionforall", op_correctionforall, FREE},
    {"WinEdtDIC.LookupWord", op_lookupword, FREE},
    {"Parse-TeXLine", op_parsetexline, FREE},
    {"ParsedWord", op_parsedword, FREE},
    {"aligncursor", op_aligncursor, REFUSED},
    {"currentscrollmargins", op_currentscrollmargins, FREE},
    {"setscrollmargins", op_setscrollmargins, REFUSED},
    {"currentbufferdefaults", op_currentbufferdefaults, FREE},
    {"setbufferdefaults", op_setbufferdefaults, REFUSED},
    {"currentlinebreakmarks", op_currentlinebreakmarks, FREE},
    {"setlinebreakmarks", op_setlinebreakmarks, REFUSED},
    {"setsyscolortracking", op_setsyscolortracking, REFUSED},
    {"searchTeXgroup", op_searchTeXgroup, READS_BUFFER},
    {"checkTeXgroups", op_checkTeXgroups, READS_BUFFER},
    {"scanLaTeXtabular", op_scanLaTeXtabular, READS_BUFFER},
    {"scanLaTeXtabularcolspec", op_scanLaTeXtabularcolspec, READS_BUFFER},
    {"skipTeXargument", op_skipTeXargument, READS_BUFFER},
    {"skipTeXoptarg", op_skipTeXoptarg, READS_BUFFER},
    {"scanTeXcommand", op_scanTeXcommand, READS_BUFFER},
    {"checkTeXcommand", op_checkTeXcommand, READS_BUFFER},
    {"insplitok", op_insplitok, REFUSED},
    {"defaultcodepage", op_defaultcodepage, FREE},
    {"nonutf8byte", op_nonutf8byte, READS_BUFFER},
};
constexpr PS_RowTables Tables(Rows);

}  // namespace

int VOZERI_Init(void) {
  PSOT_VIEWPORT = PS_LookUp_Name("viewporttype", 0);
  PSOT_BUFFER = PS_LookUp_Name("buffertype", 0);
  Edit_InitCodes();
  PS_registeroptparam_int("BackupCopies", &Number_Of_Backups);
  PS_registeroptparam_int("SpellTarget", &Spell_Target);
  PS_registeroptparam_int("SpellHighlighting", &Spell_Highlighting);
  PS_registeroptparam_int("SpellMinWordLen", &MinWordLen);
  PS_registeroptparam_int("SpellHandleAbbrevs", &HandleAbbrevs);
  PS_registeroptparam_int("SpellComments", &SpellComments);
  PS_registeroptparam_int("iCacheEnabled", &iCache_Enabled);
  return 0;
}

int VOZERI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj) {
  static constexpr PS_RowSet set(Rows, false, refused_when_restricted);
  return PS_ExecRows(set, code, trace, obj);
}

const PS_Operator_Struct *const VOZERI_Operators = Tables.operators;
// clang-format off
const XPS_Module_Struct XPS_Edit = {Tables.operators, VOZERI_Init, VOZERI_Exec, nullptr,
                                    nullptr,          "VOZeri",    Tables.reach};
// clang-format on
