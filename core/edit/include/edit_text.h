/* What the engine knows of the text in its buffers: searching, TeX-aware
 * scanning, spelling with suggestions, line classes for highlighting, and
 * the editor's operator module. */
#ifndef EDIT_TEXT_H
#define EDIT_TEXT_H

#include <stdint.h>

#include "edit.h"
#include "module.h"
#include "psobj.h"

/* Code tables shared with PostScript. */
extern uint8_t catcode[65536];
extern uint8_t catcode_uni[256];
extern uint16_t lccode[65536], uccode[65536];
extern uint16_t lccode_uni[256], uccode_uni[256];
extern uint16_t ToClipboard[258];
extern uint16_t usr2gui[258]; /* entry 256: the control texts' mode word */
/* Every table back to its start-up contents. */
void Edit_InitCodes(void);

/* Search. */
enum { SEARCH_BACKWARD = 1,
       SEARCH_WORD = 2 };
#define SEARCH_MAXUNITS 256
extern const uint8_t *CmpTab;
int32_t StrMatch(const uint8_t *a, const uint8_t *b, int32_t n);
int32_t buf_search(const _BUFFER *b, int32_t line, int32_t col, const uint8_t *pattern,
                   int32_t n, int32_t options, int32_t *oline, int32_t *ocol);
/* The units a pattern holds once converted; more than SEARCH_MAXUNITS are
 * refused. */
int32_t buf_searchtext_units(const uint8_t *pattern, int32_t n, int unicode);
int32_t buf_searchtext(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                       const uint8_t *pattern, int32_t n, int32_t options, int32_t *oline,
                       int32_t *ocol, const uint16_t *table, int unicode);

/* TeX-aware scanning. */
int Is_TeXCS(const uint8_t *text, const uint8_t *end, const char *name);
const uint8_t *Skip_TeXCS(const uint8_t *text, const uint8_t *end);
int buf_searchTeXgroup(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2, int32_t *c2);
int32_t buf_grouplevel(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
int32_t buf_extend_selection(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2,
                             int32_t *c2);
int buf_safedelete(_BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2);
int buf_Scan_Tabular(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                     PSOBJ_Struct *proc, exec_Trace_Struct *trace);
int buf_Scan_Tabular_ColSpec(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                             int32_t n, int32_t *line, int32_t *col);
int buf_skipTeXargument(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                        int32_t *line, int32_t *col);
int buf_skipTeXoptarg(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                      const uint8_t *pairs, int32_t npairs, int32_t *line, int32_t *col);
/* The name is a copy in `name` (NUL-terminated, at most size - 1 bytes,
 * *length the whole name's length). */
int buf_scanTeXcommand(const _BUFFER *b, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
                       int32_t *line, int32_t *col, const uint8_t **name, int32_t *length);
int buf_checkTeXcommand(const _BUFFER *b, int32_t line, int32_t col, const uint8_t **name,
                        int32_t *length);
int buf_insplitok(_BUFFER *b, int32_t line, int32_t col, int32_t *oline, int32_t *ocol);
extern int32_t LaTeX_Env, LaTeX_Mat;

/* Spelling. */
extern PSOBJ_Struct Spell_Dict;
extern int32_t MinWordLen;
/* Set when a dictionary could not be asked for want of operand-stack room
 * (stackoverflow); the operators raise it. */
extern int32_t Spell_Error;
extern PSOBJ_Struct Proc; /* receives each suggestion */
int CheckWord(const uint16_t *w, int32_t n);
int _CheckWord(const uint16_t *w, int32_t n);
int WinEdtDIC_LookupWord(const uint8_t *w, int32_t n);
int make_corrections(const uint8_t *word, int32_t n, exec_Trace_Struct *trace);
int make_correctionsW(const uint16_t *word, int32_t n, exec_Trace_Struct *trace);
/* Words longer than this get no suggestions. */
#define SPELL_MAXSUGGEST 94

/* Highlighting. */
/* Room for a whole line of the longest kind. */
#define HL_BUFSIZE (LINE_MAXTEXT + 1)
extern PSOBJ_Struct Syntax_Dict, Accents_Dict, ShortCut_Dict;
extern PSOBJ_Struct HLDict;
extern int32_t HLDictSize;
extern int32_t Spell_Highlighting, HandleAbbrevs, SpellComments;
extern uint16_t Word[128];
extern int32_t WordLen, WordBeg, WordEnd;
uint8_t *Parse_TeXLine(const uint8_t *text, int32_t length, int32_t column, int32_t mode,
                       PSOBJ_Struct *display);
uint8_t *Parse_TXTLine(const uint8_t *text, int32_t length, int32_t column, int32_t mode,
                       PSOBJ_Struct *display);
int Check_HLWord(const uint16_t *name, int32_t n);
uint8_t *Get_HLBuf(void);
uint16_t *Get_DCBuf(void);

/* The editor's operator module. */
extern const PS_Operator_Struct *const VOZERI_Operators; /* ended by a null name */
extern const XPS_Module_Struct XPS_Edit;
int VOZERI_Init(void);
int VOZERI_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);
extern int32_t Spell_Target, iCache_Enabled, UseSysColors;

#endif
