// The programs' pages and exports by another page program (one built for
// the tests) while an object of this lives; the usual one again after,
// however the test ends.
#pragma once

#include "pageclient.h"
#include "pagedraw.h"

class PageProgram {
 public:
  explicit PageProgram(const char *name) : was_(PageProcess_Name) {
    RaDEvor_EndPages();
    PageProcess_Name = name;
    RaDEvor_StartPages();
  }
  ~PageProgram() {
    RaDEvor_EndPages();
    PageProcess_Name = was_;
    RaDEvor_StartPages();
  }
  PageProgram(const PageProgram &) = delete;
  PageProgram &operator=(const PageProgram &) = delete;

 private:
  const char *was_;
};
