// A program that opens no window loads nothing of wxWidgets, GTK or GDK,
// even through the libraries it links. cairo may be built with its X
// surfaces: X's library then comes with cairo's and no other way.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "run_command.h"

inline void expect_no_toolkit(const std::string &program, const char *linked) {
  CommandResult libs = run_command("ldd " + shell_quote(program));
  ASSERT_EQ(libs.status, 0) << libs.out;
  EXPECT_NE(libs.out.find(linked), std::string::npos) << libs.out;
  // gdk-pixbuf, the pictures' decoder, is no part of the toolkit.
  for (const char *toolkit : {"libwx_", "libgtk", "libgdk-"})
    EXPECT_EQ(libs.out.find(toolkit), std::string::npos) << toolkit << "\n"
                                                         << libs.out;
  std::string cairo = run_command("ldd \"$(ldd " + shell_quote(program) + " | awk '/libcairo[.]/ {print $3}')\"").out;
  if (cairo.find("libX11") == std::string::npos) {
    EXPECT_EQ(libs.out.find("libX11"), std::string::npos) << libs.out;
  }
  CommandResult own = run_command("readelf -d " + shell_quote(program) + " | grep NEEDED");
  for (const char *x : {"libX11", "libxcb"}) EXPECT_EQ(own.out.find(x), std::string::npos) << own.out;
}
