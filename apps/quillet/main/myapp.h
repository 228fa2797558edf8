/* The editor's application object: start-up in its fixed order, the
 * 500 ms timer, activation, and the end. The program creates it. */
#ifndef MYAPP_H
#define MYAPP_H

#include <wx/app.h>
#include <wx/timer.h>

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

#endif
