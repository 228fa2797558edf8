# tilvex_find_wx(<components...>): find_package(wxWidgets 3.2 REQUIRED
# COMPONENTS ...) in the caller's scope, run once per set of components in
# a configure: each run starts wx-config a dozen times, seconds in all,
# and a dozen folders ask.
set(TILVEX_WX_RESULTS FOUND INCLUDE_DIRS LIBRARIES LIBRARY_DIRS DEFINITIONS DEFINITIONS_DEBUG CXX_FLAGS
                      VERSION_STRING)
macro(tilvex_find_wx)
  set(_tilvex_wx_key ${ARGN})
  string(REPLACE ";" "_" _tilvex_wx_key "TILVEX_WX_${_tilvex_wx_key}")
  get_property(_tilvex_wx_found GLOBAL PROPERTY ${_tilvex_wx_key} SET)
  if(NOT _tilvex_wx_found)
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
    set_property(GLOBAL PROPERTY ${_tilvex_wx_key} 1)
  endif()
  foreach(_tilvex_wx_result ${TILVEX_WX_RESULTS})
    if(_tilvex_wx_found)
      get_property(wxWidgets_${_tilvex_wx_result} GLOBAL PROPERTY ${_tilvex_wx_key}_${_tilvex_wx_result})
    else()
      set_property(GLOBAL PROPERTY ${_tilvex_wx_key}_${_tilvex_wx_result} "${wxWidgets_${_tilvex_wx_result}}")
    endif()
  endforeach()
endmacro()
