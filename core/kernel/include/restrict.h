/* The restricted state for PostScript that comes from outside (documents,
 * figures, imported pages). While it is on, the operators that run a
 * command or a pipe, delete, rename or create files and folders, open a
 * file for writing or appending, change the environment or the current
 * folder, or write settings raise invalidaccess; reading and computing are
 * not affected. Only the host enters and leaves it (entries nest); no
 * operator leaves it. Operator modules that run commands ask
 * PS_Restricted too. */
#ifndef RESTRICT_H
#define RESTRICT_H

#include <stdint.h>

void PS_EnterRestricted(void);
/* Leaves one entry; the depth that remains. */
int32_t PS_LeaveRestricted(void);
int PS_Restricted(void);

#endif
