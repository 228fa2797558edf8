/* The kernel's operator cases, one function per operator, for the table
 * of rows in commands.cpp; nothing else calls them. */
#ifndef KERNEL_OPS_H
#define KERNEL_OPS_H

#include "kernelcase.h"

namespace kernel_ops {

typedef int Case(PS_Frame *frame);
// Operand stack and arithmetic (ops_stack.cpp)
Case op_pop, op_exch, op_dup, op_copy, op_index, op_roll, op_clear, op_count, op_mark,
    op_cleartomark, op_counttomark, op_add, op_sub, op_mul, op_div, op_idiv, op_mod, op_abs, op_neg,
    op_ceiling, op_floor, op_round, op_truncate, op_sqrt, op_atan, op_cos, op_sin, op_exp, op_ln,
    op_log, op_rand, op_srand, op_rrand;
// Comparison, logic and control (ops_control.cpp)
Case op_eq, op_ne, op_ge, op_gt, op_le, op_lt, op_and, op_or, op_xor, op_not, op_true, op_false,
    op_bitshift, op_exec, op_if, op_ifelse, op_for, op_repeat, op_loop, op_exit, op_stop,
    op_stopped, op_countexecstack, op_execstack, op_quit;
// Arrays and dictionaries (ops_array.cpp)
Case op_array, op_endarray, op_packedarray, op_setpacking, op_currentpacking, op_length, op_get,
    op_put, op_forceput, op_getinterval, op_putinterval, op_aload, op_astore, op_forall, op_dict,
    op_maxlength, op_begin, op_end, op_def, op_undef, op_load, op_known, op_where, op_errordict,
    op_systemdict, op_globaldict, op_userdict, op_customdict, op_internaldict, op_currentdict,
    op_countdictstack, op_cleardictstack, op_dictstack;
// Strings (ops_string.cpp)
Case op_string, op_unistring, op_anchorsearch, op_search, op_token, op_eqcase;
// Types, attributes and conversion (ops_type.cpp)
Case op_type, op_subtype, op_cvlit, op_cvx, op_cvop, op_readwriteaccess, op_executeonly,
    op_noaccess, op_readonly, op_xcheck, op_rcheck, op_wcheck, op_gcheck, op_cvi, op_cvr, op_cvn,
    op_cvrs, op_cvs, op_cvu;
// Files (ops_file.cpp)
Case op_file, op_gzfile, op_crc32, op_pipefile, op_pipefile_exitcode, op_closefile, op_read,
    op_write, op_writehexstring, op_writestring, op_readstring, op_readhexstring, op_readline,
    op_flushfile, op_resetfile, op_status, op_fileisdir, op_writeobject, op_filename, op_run,
    op_currentfile, op_print, op_equals, op_pstack, op_flush, op_prompt, op_filterdict, op_echo;
// VM (ops_vm.cpp)
Case op_save, op_restore, op_vmstatus, op_setglobal, op_currentglobal, op_dynamicaldict,
    op_freedict, op_bind, op_null, op_usertime, op_errorhandler;
// File positions, folders, the environment, time (ops_ext.cpp)
Case op_stringdecode, op_fileposition, op_setfileposition, op_setfilebytesavailable,
    op_filenameforall, op_findword, op_translatechars, op_translatechars_plus, op_getcwd, op_chdir,
    op_mkdir, op_deletefile, op_renamefile, op_getenv, op_setenv, op_gettime, op_daytime;
// Settings and the search library (ops_settings.cpp)
Case op_getprofilestring, op_profilestringforall, op_regsetvalue, op_regqueryvalue,
    op_setprofilestring, op_getwindowsdirectory, op_krvfind, op_krvvalue, op_krvsetvalue,
    op_texmf_ini, op_tilvex_ini, op_krvnewfile;
// Optional parameters (optparam.cpp)
Case op_getoptparam, op_setoptparam;
// Resources (resource.cpp)
Case op_defineresource, op_undefineresource, op_findresource, op_resourcestatus, op_resourceforall;
// Font substitution (fontkind.cpp)
Case op_substitutefont;
// Filters and the font ciphers (filter_ops.cpp)
Case op_bytesavailable, op_filter, op_type1decrypt, op_type1encrypt, op_type1forall, op_idecrypt,
    op_iencrypt;

}  // namespace kernel_ops

#endif
