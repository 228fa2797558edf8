// The driver registry: lookups by device name, the driver name of a
// record, choosing a device and the device parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psdriver.h"
#include "xrt.h"

namespace {

std::vector<std::string> Posted;

int capture(const char *text, const char *detail) {
  // Text and detail are joined so that a test can compare a whole message; a null must become ""
  // because std::string cannot be built from one.
  Posted.push_back(std::string(text ? text : "") + (detail ? detail : ""));
  return 0;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageFunction(capture);
    // The vector is shared by all tests here, so each must start with it empty.
    Posted.clear();
  }
};

TEST_F(Registry, FindDriverByDeviceName) {
  // clang-format off
  struct Case {
    const char *device;
    PSDriver_Struct *driver;
    int index;
  } cases[] = {
      {"Display", &QUARTZ_Driver, 0}, {"dISPLAY", &QUARTZ_Driver, 0},
      {"Printer", &QUARTZ_Driver, 1},  // the first record offering it, never WXGC
      {"pdf", &PDFWrite_Driver, 0},   {"SVG", &PDFWrite_Driver, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    // The index is the device's position in its driver's list. Starting from -1 shows that a
    // successful lookup writes it, even when the answer is 0.
    int index = -1;
    EXPECT_EQ(FindDriver(c.device, &index), c.driver) << c.device;
    EXPECT_EQ(index, c.index) << c.device;
  }
  EXPECT_TRUE(Posted.empty());
}

TEST_F(Registry, UnknownDeviceIsReportedAndLeavesTheIndex) {
  int index = 7;
  EXPECT_EQ(FindDriver("EPS", &index), nullptr);
  EXPECT_EQ(index, 7);
  ASSERT_EQ(Posted.size(), 1u);
  EXPECT_EQ(Posted[0], "ERROR: Not found driver for device: EPS");
  EXPECT_EQ(FindDevice("EPS"), nullptr);
}

TEST_F(Registry, FindDeviceSetsTheCurrentDevice) {
  EXPECT_EQ(FindDevice("svg"), &PDFWrite_Driver);
  // The record takes the spelling of its list, not the "svg" that was asked for. The field belongs
  // to the shared record, so the next lookup replaces it with "PDF".
  EXPECT_STREQ(PDFWrite_Driver.device, "SVG");  // its own list entry
  EXPECT_EQ(FindDevice("PDF"), &PDFWrite_Driver);
  EXPECT_STREQ(PDFWrite_Driver.device, "PDF");
  EXPECT_EQ(FindDisplayDevice(nullptr), &QUARTZ_Driver);
  EXPECT_STREQ(QUARTZ_Driver.device, "Display");
}

TEST_F(Registry, DriverNameOnlyForListedRecords) {
  EXPECT_STREQ(DriverName(&QUARTZ_Driver), "QUARTZ");
  EXPECT_STREQ(DriverName(&WXGC_Driver), "WXGC");
  EXPECT_STREQ(DriverName(&PDFWrite_Driver), "PDFWrite");
  PSDriver_Struct other{};
  other.name = "Other";
  // A filled-in name is not enough: the record itself must be in the registry.
  EXPECT_EQ(DriverName(&other), nullptr);
  EXPECT_EQ(DriverName(nullptr), nullptr);
}

int Antialiasing = 1, FromPage = 0, ToPage = 0;
// The table carries no length, so the null pair at the end marks where the search stops. The
// values are reached through pointers and can change although the table is const.
const PSDriverParam_Struct kParams[] = {
    {"Antialiasing", &Antialiasing}, {"FromPage", &FromPage}, {"ToPage", &ToPage}, {nullptr, nullptr}};

int set_param(const char *name, int value) {
  int *v = PSDriver_FindParam(kParams, name);
  if (!v) return 0;
  *v = value;
  return 1;
}

// An unknown name leaves the caller's value untouched, which the Graph_Warn check below relies on.
int get_param(const char *name, int *value) {
  int *v = PSDriver_FindParam(kParams, name);
  if (!v) return 0;
  *value = *v;
  return 1;
}

TEST_F(Registry, DeviceParametersGoToTheDriverOfTheDevice) {
  // The record is global, so its slots must be put back before the test ends. The checks up to the
  // restore are EXPECTs; a failing ASSERT would return early and leave these functions installed.
  PSDriver_Struct saved = QUARTZ_Driver;
  QUARTZ_Driver.SetParam = set_param;
  QUARTZ_Driver.GetParam = get_param;
  // The value is set through Printer and read through Display: both names lead to the same driver,
  // and the parameter name matches in any case.
  EXPECT_EQ(PS_setdevparam("Printer", "fromPAGE", 3), 1);
  int v = -1;
  EXPECT_EQ(PS_getdevparam("Display", "FromPage", &v), 1);
  EXPECT_EQ(v, 3);
  v = -1;
  EXPECT_EQ(PS_getdevparam("Display", "Graph_Warn", &v), 0);
  EXPECT_EQ(v, -1);
  QUARTZ_Driver = saved;
  // A record without the slots answers 0.
  EXPECT_EQ(PS_setdevparam("Display", "Antialiasing", 0), 0);
}

TEST_F(Registry, DeviceParametersWithoutDriver) {
  int v = 5;
  EXPECT_EQ(PS_setdevparam("EPS", "AllFlags", 1), 0);
  EXPECT_EQ(PS_getdevparam("EPS", "ToPage", &v), 0);
  EXPECT_EQ(v, 5);
  // Each call posts two messages, first the failed lookup's and then its own, so the texts checked
  // are at 1 and 3.
  ASSERT_EQ(Posted.size(), 4u);
  EXPECT_EQ(Posted[1], "ERROR: setdevparam can't find driver for device EPS");
  EXPECT_EQ(Posted[3], "ERROR: getdevparam can't find driver for device EPS");
}

}  // namespace
