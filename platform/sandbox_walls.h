/* The two kernel walls of sandbox.cpp, each in a file of its own. */
#ifndef TILVEX_SANDBOX_WALLS_H
#define TILVEX_SANDBOX_WALLS_H

#include <string>

/* Landlock over the null-terminated read folders and the visible entries
 * of the document's folder (may be null) at every depth: read below them,
 * nothing else by name. 1: in place; 0: the kernel has none; -1: it
 * failed. *why says why when not 1; *cut (may be null) which folders had
 * more visible entries than the rules take, and how many were left out. */
int SandboxLandlock_Restrict(const char *const *read_folders, const char *document_folder, std::string *why,
                             std::string *cut);

/* The system call filter; false with *why when the kernel refused it. */
bool SandboxFilter_Install(std::string *why);

#endif
