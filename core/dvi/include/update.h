/* The update cycle after an edit and the status bar's command states, and
 * the virtual stop points of a drawn page. Main thread only. */
#ifndef UPDATE_H
#define UPDATE_H

#include <stdint.h>

struct _BUFFER;
struct _VIEW;

/* After an event or an edit from the page: keeps the view's cursor in
 * sight, redraws the status bar, the caret and the bars, tells the engine
 * where an engine input changed and places the page caret and selection
 * from the source. 1 when the caret stands on a stop point. */
int update(_VIEW *view);
/* Panes 301 and 303 and the statusdict handlers ".File" ... ".SaveAll"
 * (each run only when its state changed); null: no file shown. */
void updateStatusBar(_VIEW *view);
/* Adds, after each run of the drawn page that starts at index first,
 * stop points for a blank or a line end of the source that follows it, in
 * place within the stop-point array the page was drawn into. */
void Add_Virtual_Stop_Points(int32_t first);

/* Gives the edit buffers' shell `update`. */
void Update_Install(void);
/* Forgets the panes and states last shown (a new frame). */
void Update_Reset(void);
/* Test seam: the buffer of a source-file special (null: the engine's
 * TeXFile_Buffer). */
void Update_SetSourceLookup(_BUFFER *(*lookup)(int32_t position));

#endif
