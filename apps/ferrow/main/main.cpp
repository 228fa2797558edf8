// The dialog host program.
#include "ferrow.h"
#include "quillet.h"

wxIMPLEMENT_APP_NO_MAIN(FerrowApp);

int main(int argc, char **argv) {
  int rc = Quillet_Entry(argc, argv);
  return FerrowApp::Status ? FerrowApp::Status : rc < 0 ? 0 : rc;
}
