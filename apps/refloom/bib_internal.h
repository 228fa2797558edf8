// What the model, loader and saver share beyond the public interface.
#ifndef REFLOOM_BIB_INTERNAL_H
#define REFLOOM_BIB_INTERNAL_H

#include <stddef.h>

#include "refloom_bib.h"

// Reports a failed allocation on standard error and returns null.
void *bib_alloc(size_t size);
char *bib_strdup(const char *text);
char *bib_strndup(const char *text, size_t len);
Record_Struct *bib_new_record(int32_t count);
// Names added after a mark can be taken back when the file that added
// them is refused; nothing else refers to them then.
void bib_tables_rollback(int32_t type_cnt, int32_t field_cnt);

// Builders of the loader, one per kind of parsed entry (btparse's AST).
struct _ast;
int Add_Entry(BibFile_Struct *file, struct _ast *entry);
int Add_String(BibFile_Struct *file, struct _ast *definition);
int Add_Preamble(BibFile_Struct *file, struct _ast *preamble);
int Add_Comment(BibFile_Struct *file, struct _ast *comment);

#endif
