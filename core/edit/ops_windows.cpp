// Views of a buffer and their windows: attaching, detaching, choosing,
// showing and painting them, and leaving the editor.
#include "ops_internal.h"

namespace edit_ops {

// Compares addresses only and never reads through v, so it may be asked about a view that has
// since been released.
static bool view_of(const _BUFFER *b, const _VIEW *v) {
  for (_VIEW *x = b->views; x; x = x->next)
    if (x == v) return true;
  return false;
}

static int forall_views(exec_Trace_Struct *trace) {
  PSOBJ_Struct proc = top(0);
  PS_VSP--;
  _BUFFER *b = Buffer;
  _VIEW *keep = View;
  int code = 0;
  // In restricted mode a buffer that is not readable enumerates no views and raises no error.
  if (PS_Restricted() && !readable(b)) return 0;
  for (_VIEW *v = b->views; v;) {
    // Taken before the procedure runs, because that may detach v.
    _VIEW *next = v->next;
    View = v;
    code = run_proc(proc, trace);
    if (code) break;
    // The procedure may have removed the buffer or the next view. The buffer is tested first,
    // since view_of reads its list.
    if (!buffer_exists(b) || (next && !view_of(b, next))) break;
    v = next;
  }
  // The earlier current view comes back only if the procedure left it attached.
  View = keep && IsViewAttached(keep) ? keep : nullptr;
  // An exit from the procedure ends the loop normally.
  if (code == invalidexit) return 0;
  PS_Signalled = code != 0;
  return code;
}

int op_attachview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(6);
  INTS(6);
  WANT_BUFFER;
  // The top operand goes to the view and the other five to its window. View changes only if a view
  // was made.
  _VIEW *nv = AttachView(Buffer, 0, I(0));
  if (nv) {
    Edit_Shell.AttachWindow(nv, I(5), I(4), I(3), I(2), I(1));
    View = nv;
  }
  PS_VSP -= 6;
  return 0;
}

int op_detachview(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  // A view with a window is detached through the shell, one without directly. Either way View is
  // cleared, as it must not name a detached view.
  if (View->window) Edit_Shell.DetachWindowEx(View);
  else DetachView(View);
  View = nullptr;
  return 0;
}

int op_forallviews(exec_Trace_Struct *trace, PSOBJ_Struct *) {
  NEED(1);
  if (!is_proc(top(0))) return typecheck;
  WANT_BUFFER;
  return forall_views(trace);
}

int op_viewdict(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  return push_own_dict(&View->dict, PSOT_VIEWPORT);
}

int op_selectview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  if (type_of(0) == PST_NULL) {
    View = nullptr;
    PS_VSP--;
    return 0;
  }
  if (type_of(0) != PST_DICT || top(0).value.d->kind != PSOT_VIEWPORT) return typecheck;
  // The dictionary's address is taken as the view's own, so dict must remain the first member of
  // _VIEW.
  _VIEW *nv = (_VIEW *)(void *)top(0).value.d;
  if (!IsViewAttached(nv)) return nowindow;  // detached since: it views nothing
  View = nv;
  PS_VSP--;
  return 0;
}

int op_getwindowposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  ROOM(6);
  // A view without a window answers false alone.
  if (!View->window) {
    push_bool(false);
    return 0;
  }
  push_pos(0, 0);
  push_pos(100, 100);
  push_int(2);
  push_bool(true);
  return 0;
}

int op_setwindowposition(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(5);
  INTS(5);
  WANT_VIEW;
  Edit_Shell.ScrShowWindow(View, 1);
  PS_VSP -= 5;
  return 0;
}

int op_showview(exec_Trace_Struct *, PSOBJ_Struct *) {
  NEED(1);
  INT(0);
  WANT_VIEW;
  Edit_Shell.ScrShowWindow(View, I(0));
  PS_VSP--;
  return 0;
}

int op_updateview(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  Edit_Shell.update(View);
  if (View->window) Edit_Shell.ScrUpdate(View);
  return 0;
}

int op_redrawwindow(exec_Trace_Struct *, PSOBJ_Struct *) {
  WANT_VIEW;
  Edit_Shell.ScrRefreshRect(View, 0, 0, 0, 0);
  return 0;
}

int op_exitserver(exec_Trace_Struct *, PSOBJ_Struct *) {
  Edit_Shell.ExitEditor();
  // Both current pointers are dropped, so that nothing run later reaches a view or buffer through
  // them.
  View = nullptr;
  Buffer = nullptr;
  return exitserver;
}

}  // namespace edit_ops
