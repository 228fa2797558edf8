/* The installer's windows: the toolkit's progress dialog behind the
 * operations' dialog table, and its message box behind iMessageBox. */
#ifndef SETUP_WX_H
#define SETUP_WX_H

#include "setup.h"

/* Installs both; the toolkit must be running. */
void Setup_Use_Toolkit(void);
/* The toolkit's dialog with the operations' flags (abort button, hidden at
 * the end, elapsed, estimated and remaining time), range 100, no parent. */
Progress_Struct *Setup_New_Wx_Progress(const char *title, const char *message);
/* The value the dialog shows, for tests. */
int Setup_Wx_Progress_Value(Progress_Struct *dialog);
int Setup_Wx_Box(const char *text, const char *caption, int yesno, int cancel, int icon);

#endif
