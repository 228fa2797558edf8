/* The editor's part of the shell, which the programs with DVI documents
 * link (the editor, the viewer) and the others never do: the engine's runs
 * and the fonts being made, applied between events; the DVI navigation's
 * answers and the outline panel; the editor's start. Main thread only. */
#ifndef QUILLET_EDITOR_H
#define QUILLET_EDITOR_H

#include <stdint.h>

#include <wx/string.h>
#include <wx/treectrl.h>

#include "module.h"
#include "pdfw_hyper.h"

/* Gives the DVI navigation the shell's answers: status bar, outline,
 * options, bell and math bar. */
void Quillet_Install_DVINav(void);
/* Gives the shell the engine's and the font maker's work between events
 * (QuilletEngine_Seams) and the page view's page size. */
void Quillet_Install_Engine(void);
// An outline jump picked while the engine typeset goes on once it is done.
void Quillet_Outline_Settle(void);
/* The font maker's hook, once the interpreter has started: its wake-up is
 * Quillet_Fonts_Wake. */
void Quillet_Fonts_Install(void);

/* The outline panel from the document's outline. */
void FillOutline(const Outline_Struct *first);
int FillOutlineTree(wxTreeCtrl *tree, const wxTreeItemId &parent, const Outline_Struct *list);
/* The item text of an outline title. */
wxString Outline_Title(const uint8_t *title, uint32_t length);

/* The editor's start. */
/* Starts the interpreter with the program's module table (slot 0 left for
 * the kernel) and runs the prolog "Quillet/StartUp.ctr"; 1 on success. */
int Quillet_Init_Common(const char *command_line, XPS_Module_Struct *modules);
/* After the start: the engine is polled every few milliseconds until the
 * typesetting begun during the start is applied (at most ten seconds). */
void Quillet_Start_Poll(void);
/* Ends that polling at once (the application ends). */
void Quillet_Start_Poll_Stop(void);

#endif
