/* The restricted state for PostScript that comes from outside (documents,
 * figures, imported pages). While it is on, the operators that run a
 * command or a pipe, delete, rename or create files and folders, open a
 * file for writing or appending, change the environment or the current
 * folder, write settings, run the search library's automatic make or
 * recycle its cache, store with .forceput, or store into systemdict,
 * errordict, globaldict, a dictionary the host protects or over a hook of
 * internaldict raise invalidaccess. Reading is confined: only
 * files under the search library's roots, the system font folders, the
 * document's folder (no hidden name below it) and the imported file are
 * read (checked on the real path); getenv answers false. Only the host enters and leaves it (entries
 * nest, the innermost names hold); no operator leaves it. Operator modules
 * that run commands ask PS_Restricted, those that read files
 * PS_ReadAllowed. */
#ifndef RESTRICT_H
#define RESTRICT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "psobj.h"

struct PS_Dict_Struct;

/* Enters the state naming neither a document folder nor an imported file. */
void PS_EnterRestricted(void);
/* Enters the state for one document: its folder and the file being
 * imported (either may be null); the texts are copied. */
void PS_EnterRestrictedFor(const char *document_folder, const char *import_file);
/* Leaves one entry; the depth that remains. */
int32_t PS_LeaveRestricted(void);
int PS_Restricted(void);
/* The depth of entries, read by the executor's dispatch, which refuses
 * the operators each module's reach table does not allow. */
extern PS_KERNEL_DATA int32_t PS_RestrictedDepth;

/* Set by a host that holds one document for its whole life (the page
 * process) before any document code runs; 0 in every other host. While it
 * is set, a document's stores in a bracket into older global VM are kept
 * (a process of one document has nothing of another to protect), and it
 * may define names of its own in globaldict; systemdict, errordict, the
 * dictionaries the host protects (customdict, the resource categories and
 * their directory), globaldict's entries the host made or systemdict
 * shadows, access marks and memory outside VM stay refused, and every
 * other rule of the state holds. */
extern int PS_OneDocumentProcess;

/* The folders (real paths) the state lets every document read whole, for
 * walls of the system's that should agree with it; a document's own
 * folder is read only below names that are not hidden. */
void PS_ReadFolders(std::vector<std::string> *out);

/* True when the path may be read: always outside the state; inside it,
 * when its real path (links resolved; for a missing file, its folder's
 * with its name) lies under an allowed folder, is the imported file, or
 * lies below the document's folder with no part of it below that folder
 * beginning with "." (the folder may be the home, with .ssh beside the
 * document). */
int PS_ReadAllowed(const char *path);
/* Set by a host that must know which files its document asked for (the
 * page process, whose program watches those names): given each path
 * PS_ReadAllowed judges, in or out of the state, as it judges it (its
 * real path; a missing file's folder's with its name). */
extern void (*PS_ReadNoted)(const std::string &real_path);

/* True when the state is on and the dictionary is one whose contents the
 * host's own code relies on (systemdict, errordict, globaldict, and those
 * the host protects; in a bracket of a one-document process globaldict
 * only by its keys, PS_GuardedKey). */
int PS_GuardedDict(const struct PS_Dict_Struct *dict);
/* True when the state is on and a store of the key into the dictionary is
 * refused: a guarded dictionary, or internaldict holding the key already
 * (the host's hooks). Keys internaldict does not hold yet (a Type 1 font
 * program's FlxProc) are stored; the bracket's restore takes them away. */
int PS_GuardedKey(const struct PS_Dict_Struct *dict, int32_t key);
/* A store of the key into globaldict succeeded: in a bracket of a
 * one-document process the key is the document's from then on. */
void PS_GlobalDictDefined(int32_t key);
/* Marks a dictionary the host looks its own procedures up in (the
 * editor's customdict, where status handlers run): in the state, stores
 * into it raise invalidaccess, so nothing a document plants there runs
 * after its bracket. */
void PS_ProtectDict(const struct PS_Dict_Struct *dict);
/* Forgets the marks and the keys documents defined in globaldict (a new
 * start of the interpreter). */
void PS_ForgetProtectedDicts(void);

#endif
