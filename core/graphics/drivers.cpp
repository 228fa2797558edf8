// The registry of output drivers: the three records in search order and
// the lookups by device name. The records' slots stay null until their
// drivers fill them (the screen driver: QUARTZ_Install, core/devices); a
// null slot is never called.
#include <string.h>
#include <strings.h>

#include "psdriver.h"
#include "xrt.h"

namespace {
// Each list ends in null, which is where FindDriver stops. A name's position matters: choose uses
// it to point the record's device at the matching entry.
const char *const kScreenDevices[] = {"Display", "Printer", nullptr};
const char *const kWriterDevices[] = {"PDF", "SVG", nullptr};

// A record whose slots are all null.
PSDriver_Struct record(const char *name, const char *const *devices) {
  PSDriver_Struct d{};
  d.name = name;
  // The first name serves as the device until choose selects another.
  d.device = devices[0];
  d.devices = devices;
  return d;
}
}  // namespace

PSDriver_Struct QUARTZ_Driver = record("QUARTZ", kScreenDevices);
PSDriver_Struct WXGC_Driver = record("WXGC", kScreenDevices);
PSDriver_Struct PDFWrite_Driver = record("PDFWrite", kWriterDevices);

// Search order decides between drivers that share a name: "Display" is in the lists of both QUARTZ
// and WXGC, and the search returns QUARTZ because it stands first.
PSDriver_Struct *Driver_List[4] = {&QUARTZ_Driver, &WXGC_Driver, &PDFWrite_Driver, nullptr};
int PSDriver_GlyphFill = 0;
PSGlyphCache_Struct *PSDriver_GlyphCache = nullptr;
PSGlyph_Struct PSDriver_Glyph;

// Compares names without regard to case. A null device skips the search and ends in the error
// message; on failure *index is left unwritten.
PSDriver_Struct *FindDriver(const char *device, int *index) {
  for (PSDriver_Struct **d = Driver_List; device && *d; d++)
    for (int i = 0; (*d)->devices && (*d)->devices[i]; i++)
      if (strcasecmp((*d)->devices[i], device) == 0) {
        if (index) *index = i;
        return *d;
      }
  message("ERROR: Not found driver for device: ", device ? device : "");
  return nullptr;
}

const char *DriverName(const PSDriver_Struct *driver) {
  // The pointer is compared with the registered records before it is read, so an unregistered one
  // gives null.
  for (PSDriver_Struct **d = Driver_List; driver && *d; d++)
    if (*d == driver) return driver->name;
  return nullptr;
}

namespace {
PSDriver_Struct *choose(const char *device, void *dc) {
  int index = 0;
  PSDriver_Struct *d = FindDriver(device, &index);
  if (!d) return nullptr;
  // The device is recorded before InitDriver runs, so the driver can already see which of its
  // names was asked for.
  d->device = d->devices[index];
  if (d->InitDriver) d->InitDriver(dc);
  return d;
}
}  // namespace

PSDriver_Struct *FindDevice(const char *device) { return choose(device, nullptr); }

PSDriver_Struct *FindDisplayDevice(void *dc) { return choose("Display", dc); }

int PS_setdevparam(const char *device, const char *key, int value) {
  PSDriver_Struct *d = FindDriver(device, nullptr);
  if (!d) {
    message("ERROR: setdevparam can't find driver for device ", device ? device : "");
    return 0;
  }
  // 0 can also mean that the driver has no SetParam; unlike an unknown device, that case prints no
  // message.
  return d->SetParam ? d->SetParam(key, value) : 0;
}

int PS_getdevparam(const char *device, const char *key, int *value) {
  PSDriver_Struct *d = FindDriver(device, nullptr);
  if (!d) {
    message("ERROR: getdevparam can't find driver for device ", device ? device : "");
    return 0;
  }
  return d->GetParam ? d->GetParam(key, value) : 0;
}

int *PSDriver_FindParam(const PSDriverParam_Struct *table, const char *name) {
  // The table ends at an entry with a null name. The result points at the variable itself, so the
  // caller can read or write it.
  for (; table && table->name && name; table++)
    if (strcasecmp(table->name, name) == 0) return table->variable;
  return nullptr;
}
