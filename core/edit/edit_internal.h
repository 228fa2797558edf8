// What the edit modules share among themselves.
#ifndef EDIT_INTERNAL_H
#define EDIT_INTERNAL_H

#include "edit.h"
#include "filekind.h"

// What an insertion met in its input.
struct EditStats {
  int32_t lf, crlf, cr;  // line ends by kind
  uint8_t first_eol;     // EOL_* of the first line end
  uint8_t split;         // a line longer than a segment was cut
  uint8_t ended_eol;     // the input ended right after a line end
  uint8_t failed;        // not everything was inserted
};

enum { INS_RAW = 1 };  // tabs stay tabs: the bytes are a file's own

// Above 0 while undo records are replayed: insertions read CR as a soft
// break and nothing is reflowed, so the lines come back exactly as they were.
extern int edit_replaying;
// Replays of the reflow records: a blank becomes a soft break, or a soft
// break a blank again.
void edit_split(_BUFFER *b, int32_t line, int32_t col);
void edit_join(_BUFFER *b, int32_t line);
// Drops the empty last line, or adds one, as a step of undo.
void edit_drop_last(_BUFFER *b);
void edit_append_line(_BUFFER *b);
// Records a change of lines that is not one of text (kinds 3 to 6).
// How many spare line slots to reserve: 256, fewer near the line limit,
// at least 1 so that reaching the limit is reported.
int32_t edit_spare_count(const _BUFFER *b);
void edit_record_layout(_BUFFER *b, uint8_t kind, int32_t line, int32_t col);

int edit_insert(_BUFFER *b, int32_t line, int32_t col, PS_FILE_Struct *f, int mode,
                EditStats *st, int32_t *eline, int32_t *ecol);
// A read-only record over bytes in memory, outside the file table.
void edit_bytes_file(PS_FILE_Struct *f, const uint8_t *bytes, int32_t n);

static inline bool edit_recording(const _BUFFER *b) {
  return (b->flags & BF_UNDO) && b->ringcap >= 1 && b->ring;
}
// Pushes a record on the open group; null drops the whole history, which
// would otherwise replay at shifted positions.
void edit_record(_BUFFER *b, _UNDO *rec);
_UNDO *edit_new_undo(int32_t length);
void edit_free_undo(_BUFFER *b);

// Limits both positions to the text and puts them in order; true when
// they were exchanged.
bool edit_order(const _BUFFER *b, int32_t *l1, int32_t *c1, int32_t *l2, int32_t *c2);

int edit_namecmp(const char *a, const char *b);
// The name index of the buffers: a buffer joins it when it is made and
// leaves it when it is destroyed or renamed (and joins again under the
// new name).
void edit_index_add(_BUFFER *b);
void edit_index_remove(_BUFFER *b);
char *edit_strdup(const char *text);
void edit_move_to_front(_BUFFER *b);

#endif
