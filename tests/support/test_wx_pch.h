// test_pch.h and the toolkit, for the tests built with its definitions.
#include "test_pch.h"

#include <wx/aui/aui.h>
#include <wx/config.h>
#include <wx/testing.h>
#include <wx/wx.h>
