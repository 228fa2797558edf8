/* What a windowed program's application object shares: its module table,
 * the start-up window and the box of a start that failed. */
#ifndef QUILLET_APP_H
#define QUILLET_APP_H

#include "module.h"

class wxDialog;

/* The module table handed to the interpreter: slot 0 for the kernel, then
 * the modules of the editor that exist, then an empty slot. */
extern XPS_Module_Struct XVISTREL[16];
/* Fills XVISTREL and joins the modules' windows to the shell: the program
 * defines it (main/modules.cpp), for it links the modules. Called before
 * the frame is made. */
void Quillet_Program_Modules(void);
/* The start-up window; Splash_Close takes it away. */
wxDialog *Splash_Screen(const char *name, const char *text);
/* Hides the start-up window at once and destroys it later. */
void Splash_Close(wxDialog *splash);
/* The box of a failed start-up of "Tilvex <product>": on Yes the messages
 * program starts. */
void Quillet_Init_Failed(const char *product = "Quillet");

#endif
