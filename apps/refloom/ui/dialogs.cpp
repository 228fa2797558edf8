// The commands' dialogs: each built on the stack, run modally, destroyed.
#include "refloom_dialogs.h"

namespace {

template <typename Dialog, typename... Args>
void run(Args... args) {
  Dialog dialog(args...);
  Run_Modal(dialog);
}

void new_entry(Refloom *p) { run<Refloom_NewEntry>(p); }
void rename_entry(Refloom *p) { run<Refloom_RenameEntry>(p); }
void edit_field(Refloom *p, int row) { run<Refloom_EditField>(p, row); }
void rename_field(Refloom *p, int row) { run<Refloom_RenameField>(p, row); }
void preamble(Refloom *p) { run<Refloom_Preamble>(p); }
void strings(Refloom *p, wxTextCtrl *target) {
  // Its result does not matter: it is not kept.
  Refloom_Strings dialog(p, target);
  dialog.ShowModal();
}
void messages(Refloom *p) { run<Refloom_Messages>(p); }

// clang-format off
const RefloomDialogs dialogs = {new_entry, rename_entry, edit_field, rename_field,
                                preamble,  strings,      messages};
// clang-format on

}  // namespace

const RefloomDialogs *Refloom_Dialogs = &dialogs;
