/* The editor's application object: start-up in its fixed order, the
 * 500 ms timer, activation, and the end. The program creates it; tests may
 * call its pieces. */
#ifndef QUILLET_APP_H
#define QUILLET_APP_H

#include <wx/app.h>
#include <wx/timer.h>

#include "module.h"

class wxDialog;
class wxLocale;
class MyServer;

class MyApp : public wxApp {
 public:
  MyApp();
  bool OnInit() override;
  int OnExit() override;
  int FilterEvent(wxEvent &) override { return -1; }

 private:
  void OnActivate(wxActivateEvent &event);
  void OnTimerEvent(wxTimerEvent &event);
  MyServer *server = nullptr;
  wxTimer timer;
  wxDECLARE_EVENT_TABLE();
};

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
