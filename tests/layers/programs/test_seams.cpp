// The seam tables that are called without a check for an empty slot: whole
// headless, whole after a partial install, whole after the editor's own
// install, and the engine's flags then the shell's.
#include <string.h>

#include <string>
#include <vector>

#include "dvi_seams.h"
#include "edit_shell.h"
#include "quillet.h"
#include "quillet_app.h"
#include "quillet_test.h"
#include "quillet_ui.h"
#include "quillet_widgets.h"
#include "window_shell.h"

namespace {

// The indexes of a table's empty slots; the tables hold pointers only.
template <class Table>
std::vector<size_t> EmptySlots(const Table &table) {
  static_assert(sizeof(Table) % sizeof(void *) == 0, "a table of pointers");
  std::vector<size_t> empty;
  for (size_t i = 0; i < sizeof(Table) / sizeof(void *); i++) {
    void *slot;
    memcpy(&slot, reinterpret_cast<const char *>(&table) + i * sizeof slot, sizeof slot);
    if (!slot) empty.push_back(i);
  }
  return empty;
}

void ExpectWhole(const char *when) {
  const std::vector<size_t> none;
  EXPECT_EQ(EmptySlots(Edit_Shell), none) << "Edit_Shell " << when;
  EXPECT_EQ(EmptySlots(WindowShell), none) << "WindowShell " << when;
  EXPECT_EQ(EmptySlots(QuilletUI), none) << "QuilletUI " << when;
  EXPECT_EQ(EmptySlots(Engine_Shell), none) << "Engine_Shell " << when;
}

TEST(Seams, HeadlessAndPartialInstallsLeaveNoSlotEmpty) {
  ExpectWhole("before any install");
  EditShell_Struct edit{};
  edit.UpdateGUI = [](int32_t) {};
  Edit_SetShell(&edit);
  WindowShell_SetSeams(WindowShell_Seams{});
  QuilletUI_SetSeams(QuilletUI_Seams{});
  EngineShell_Struct engine{};
  static int32_t running;
  engine.TeXIsRunning = &running;
  Engine_SetShell(&engine);
  ExpectWhole("after partial installs");
  EXPECT_EQ(Engine_Shell.TeXIsRunning, &running);
  // A shell that drops pictures but keeps none to recheck: a recheck drops
  // them as a changed sync does.
  static std::vector<std::string> dropped;
  edit.Clear_PageCache = [](const char *why, int32_t first) {
    dropped.push_back(std::string(why) + " " + std::to_string(first));
  };
  Edit_SetShell(&edit);
  Edit_Shell.Recheck_PageCache(3);
  EXPECT_EQ(dropped, std::vector<std::string>{"Sync_DVI/Changed 3"});
  Edit_SetShell(nullptr);
  Engine_SetShell(nullptr);
  ExpectWhole("after headless installs");
  EXPECT_NE(Engine_Shell.TeXIsRunning, &running);
}

TEST(Seams, TheEditorsInstallLeavesNoSlotEmpty) {
  // As the editor's start-up runs them.
  QuilletUI_Install_Edit_Shell();
  Quillet_Install_Bars();
  Quillet_Program_Modules();
  ExpectWhole("after the editor's install");
  // The engine's calls set and read the flags the shell's events and
  // windows read.
  EXPECT_EQ(Engine_Shell.TeXIsRunning, &TeXIsRunning);
  EXPECT_EQ(Engine_Shell.ForceRefresh, &ForceRefresh);
  EXPECT_EQ(Engine_Shell.Clock_Show, &Clock_Show);
}

}  // namespace

int main(int argc, char **argv) { return qtest::main_with_toolkit(argc, argv); }
