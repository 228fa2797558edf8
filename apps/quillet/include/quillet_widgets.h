/* The user interface PostScript builds: control bars (toolbars and panels
 * from dialog templates), their controls' texts, checks and tree paths,
 * menus, the owner-drawn button with its face scripts, and the widget
 * operator module. Everything runs on the main thread. */
#ifndef QUILLET_WIDGETS_H
#define QUILLET_WIDGETS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/treectrl.h>

#include "module.h"

class wxAuiToolBar;
class wxMenu;
class wxMenuBar;
class wxDC;
struct IDText;

/* Control bars 0..63. The template is the bar's own copy: toolbars and
 * panels are built from it, never from the caller's bytes. */
struct CtrlBar_Struct {
  std::vector<uint8_t> tmpl;
  bool defined;
  int kind; /* 0 panel, 1 toolbar, 11 toolbar at the bottom edge */
  wxWindow *window;
};
#define CTRLBAR_COUNT 64
extern CtrlBar_Struct CtrlBar[CTRLBAR_COUNT];
extern int32_t BarAutoUpdate;

void InitBars(void);
/* tmpl: the caller's bytes, whose WS_GROUP and DS_LOCALEDIT bits are
 * cleared for a toolbar (the caller checked they may be written). */
void SetBar(int bar, uint8_t *tmpl, size_t size);
void ShowBar(int bar);
void HideBar(int bar);
void ToggleBar(int show, int hide);
void InitBars_AfterFrameShow(void);
void UpdateCtrlBars(void);
void RefreshCtrlBars(void);
uintptr_t GetBarWindow(int bar);
/* The tooltip PostScript's "ControlBarTips" gives, '&' dropped. */
std::string ControlBarTips(int bar, int id);
void UpdateToolTip(int bar, int id);
void UpdateControlBarTips(int bar);
/* The bar's window (0..63) or the modal dialog (negative); null else. */
wxWindow *Bar_Window(int bar);
/* Fills the shell's seams with the bars and the owner-drawn button. */
void Quillet_Install_Bars(void);

/* Toolbars. */
wxAuiToolBar *wxCreateToolbarIndirect(wxWindow *parent, wxAuiToolBar *old, const uint8_t *tmpl,
                                      size_t length, int bar, int bottom);
void TB_EnableControl(wxAuiToolBar *toolbar, int id, int flag);
void ActionToolbar(wxWindow *toolbar, int id);
/* The toolbar a command's source belongs to, or null. */
wxAuiToolBar *Toolbar_Of(wxObject *source);

/* Control texts: the text mappings (entry 256 the mode word). */
extern uint16_t gui2usr[258], usr2gui[258];
void Init_Text_Mappings(void);
int GetBarText(int bar, int id, uint8_t *buffer, int len, int flags);
void SetBarText(int bar, int id, const uint8_t *text, int len, int flags);
void AddBarText(int bar, int id, const uint8_t *text, int len, int flags);
void SetBarCheck(int bar, int id, int state);
int GetBarCheck(int bar, int id);
void SetBarVisible(int bar, int id, int show);
void EnableBarControl(int bar, int id, int enable);
void SetBarFocus(int bar, int id);
/* A byte or 16-bit text as the toolkit's string, by usr2gui's mode. */
wxString Decode_Text(const uint8_t *text, int len, int flags);

/* Tree controls as item paths. */
wxTreeItemId AddItemToTree(wxTreeCtrl *tree, const std::string &path, const wxTreeItemId &parent,
                           int state);
wxString GetTreeItem(wxTreeCtrl *tree);
int EnumTreeView(wxTreeCtrl *tree, const PSOBJ_Struct &proc, const wxTreeItemId &item,
                 const std::string &prefix, exec_Trace_Struct *trace);
void BarTextForAll(int bar, int id, const PSOBJ_Struct &proc, exec_Trace_Struct *trace);
extern wxImageList *TreeStateImageList;

/* Menus from paths. */
int Define_Menu_Bar(wxMenuBar *bar, const wxString &path, int id, wxChar sep);
int Define_Menu_PopUp(const wxString &path, int id, wxChar sep);
void Define_Menu_Item(wxMenu *menu, const wxString &path, int id, wxChar sep);
wxMenu *Find_PopUp_Menu(const wxString &name);
const wxString *Find_PopUp_Name(wxMenu *menu);
int PopUp_Menu_Count(void);
wxMenu *PopUp_Menu_At(int i);
extern wxMenu *Last_Menu;

/* The owner-drawn button. */
int IsCapital(const wxString &label);
class TVXButton : public wxBitmapButton {
 public:
  TVXButton(wxWindow *parent, int id, const wxString &label, const wxPoint &pos,
            const wxSize &size, long style);
  void Set_Label(const wxString &label);
  wxBitmap Draw_Item(const wxString &label, int width, int height);
  const wxString &Label() const { return label; }
  int Border() const { return border; }
  int Mnemonic() const { return mnemonic; }
  int FaceWidth() const { return face_width; }
  int FaceHeight() const { return face_height; }
  /* A program's own painter of face scripts; null: the display driver's. */
  static int (*Script_Hook)(TVXButton *button, wxDC &dc, const int rect[4], const char *script,
                            const wxColour &colour, const IDText *fonts, size_t nfonts);
  /* For painters of face scripts: the caption of font id in a dialog's
   * font table, its units as bytes (1; 0 when the table has none); a
   * mnemonic's letter, a capital in blue at the face's bottom right; and a
   * face's start: text without background on the colour, the mnemonic,
   * then black text in the font (none when it is not ok). */
  static int Font_Caption(const IDText *fonts, size_t nfonts, int id, std::string *caption);
  static void Draw_Mnemonic(wxDC &dc, int key, const wxFont &font, const int rect[4]);
  static void Begin_Face(wxDC &dc, const wxColour &colour, int key, const wxFont &mnemonic_font,
                         const wxFont &font, const int rect[4]);

 private:
  void OnMouseEvent(wxMouseEvent &event);
  int Draw_Script(wxDC &dc, const int rect[4], const char *script, const wxColour &colour,
                  const IDText *fonts, size_t nfonts);
  wxString label;
  int border = 2;
  long style = 0;
  int face_width = 0, face_height = 0;
  int mnemonic = 0;
  wxFont mnemonic_font;
  wxDECLARE_CLASS(TVXButton);
  wxDECLARE_EVENT_TABLE();
};

/* The widget operator module. */
extern const XPS_Module_Struct XPS_Widgets;
/* The option "UndefinedKey": the key (low 8 bits) and modifiers PostScript's
 * "KeyDown" procedure left unhandled; the page view clears and reports it. */
extern int32_t UndefinedKey;
/* Its tables, made from its rows; the programs whose widget sets are built
 * from this one share them (the reach by name). */
enum { PSWX_CODES = 69 };
extern const PS_RowTables<PSWX_CODES> PSWX_Tables;
extern const PS_RowSet PSWX_Rows;
extern const PS_Operator_Struct *const PSWX_Operators;
extern const PS_Reach_Struct *const PSWX_Reach;
int PSWX_Init(void);
int PSWX_Exec(int code, exec_Trace_Struct *trace, PSOBJ_Struct *obj);

/* Calls into the document windows: by default those the program links
 * (doc_windows.h), headless without them. */
struct QuilletDoc_Seams {
  /* The console: null when there is none; queues a command. */
  wxWindow *(*Console)(void);
  void (*Queue_Command)(const char *command);
  void (*Queue_Command_Ex)(const char *command, int target, int signal);
  void (*App_Print)(int which);
  void (*App_PrintSetup)(void);
  /* orient: wxVERTICAL or wxHORIZONTAL. */
  void (*Scroll)(int orient, int amount, int flag);
  void (*SetEditingMode)(int flag);
  int (*EditingMode)(void);
  /* Makes the selected source page's view the current one. */
  void (*SelectVisibleSource)(void);
};
extern QuilletDoc_Seams QuilletDoc;
void QuilletDoc_SetSeams(const QuilletDoc_Seams &seams);

/* Standard dialogs, answered by tests without a window when installed. */
struct QuilletChooser_Seams {
  /* 1 with the chosen paths, 0 when cancelled. */
  int (*File)(const wxString &title, const wxString &filter, long style,
              std::vector<wxString> *paths);
  int (*Folder)(const wxString &title, wxString *path);
  int (*Colour)(int rgb[3]);
  /* The toolkit's answer (wxYES, wxNO, wxOK, wxCANCEL). */
  int (*MessageBox)(const wxString &text, const wxString &caption, long style);
};
extern QuilletChooser_Seams QuilletChooser;

#endif
