# The TeX tree's roots and the search paths of the file types, taken from
# kpathsea at configure time so that the programs find what kpsewhich finds,
# in its order. Roots in the home folder of whoever builds are left out: they
# belong to that person, not to the installation.

find_program(TILVEX_KPSEWHICH kpsewhich)
if(NOT TILVEX_KPSEWHICH)
  message(FATAL_ERROR "kpsewhich is missing: install the Debian package texlive-binaries "
                      "(scripts/install-deps.sh does); the generated TEXMF.INI needs "
                      "kpathsea's roots")
endif()

function(tilvex_kpse_value var out)
  execute_process(COMMAND ${TILVEX_KPSEWHICH} -progname=latex -var-value ${var}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "kpsewhich gives no value for ${var}: is texlive-binaries installed?")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Whether a folder lies in the builder's home folder.
function(tilvex_in_home path out)
  set(in FALSE)
  string(REGEX REPLACE "^!!" "" bare "${path}")
  string(REGEX REPLACE "^{}" "" bare "${bare}")
  if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "/")
    string(FIND "${bare}" "$ENV{HOME}/" at)
    if(at EQUAL 0)
      set(in TRUE)
    endif()
  endif()
  set(${out} ${in} PARENT_SCOPE)
endfunction()

tilvex_kpse_value(TEXMF texmf_raw)
string(REGEX REPLACE "^{(.*)}$" "\\1" roots "${texmf_raw}")
string(REPLACE "," ";" roots "${roots}")
set(kept "")
foreach(root ${roots})
  string(REGEX REPLACE "^{}" "" root "${root}")
  string(REGEX REPLACE "^!!{}" "!!" root "${root}")
  tilvex_in_home("${root}" in_home)
  if(NOT root STREQUAL "" AND NOT in_home)
    list(APPEND kept "${root}")
  endif()
endforeach()
if(NOT kept)
  message(FATAL_ERROR "kpsewhich names no TeX tree roots (TEXMF=${texmf_raw})")
endif()
list(JOIN kept "," kept)
set(TILVEX_TEXMF "{${kept}}")

# KRV type name, kpathsea variable, suffixes ("" for none).
set(TILVEX_TYPES
  tfm:TFMFONTS:+.tfm vf:VFFONTS:+.vf ovf:OVFFONTS:+.ovf type1:T1FONTS:+.pfb.pfa
  afm:AFMFONTS:+.afm enc:ENCFONTS:+.enc map:TEXFONTMAPS:+.map
  opentype:OPENTYPEFONTS:+.otf truetype:TTFONTS:+.ttf.ttc tex:TEXINPUTS:
  bib:BIBINPUTS:+.bib bst:BSTINPUTS:+.bst ist:INDEXSTYLE:+.ist lua:LUAINPUTS:+.lua)
set(TILVEX_TYPE_LINES "")
foreach(entry ${TILVEX_TYPES})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 type)
  list(GET entry 1 var)
  list(LENGTH entry n)
  set(suffix "")
  if(n GREATER 2)
    list(GET entry 2 suffix)
  endif()
  tilvex_kpse_value(${var} value)
  string(REPLACE "${texmf_raw}" "$TEXMF" value "${value}")
  string(REPLACE ":" ";" elements "${value}")
  set(path "")
  foreach(e ${elements})
    tilvex_in_home("${e}" in_home)
    if(NOT e STREQUAL "." AND NOT e STREQUAL "" AND NOT in_home)
      list(APPEND path "${e}")
    endif()
  endforeach()
  string(REPLACE ";" "\\;" path "${path}")
  string(APPEND TILVEX_TYPE_LINES "${type}=${path}${suffix}\n")
endforeach()
string(REPLACE "\\;" ";" TILVEX_TYPE_LINES "${TILVEX_TYPE_LINES}")

# PK fonts as dvips and xdvi find and make them: the TeX tree's (the
# system's font cache is one of its roots), the user's cache (TEXMFVAR, in
# whoever's home runs the programs) and VARTEXFONTS; a missing one is made
# by Debian's mktexpk at the mode's resolution, as dvips asks for it.
set(TILVEX_PK_MODE ljfour)
set(TILVEX_PK_DPI 600)
set(pk_caches "")
foreach(var TEXMFVAR VARTEXFONTS)
  execute_process(COMMAND ${TILVEX_KPSEWHICH} -var-value ${var}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "/")
    string(FIND "${value}" "$ENV{HOME}/" at)
    if(at EQUAL 0)
      string(LENGTH "$ENV{HOME}" n)
      string(SUBSTRING "${value}" ${n} -1 rest)
      set(value "$HOME${rest}")
    endif()
  endif()
  if(value MATCHES "^/|^\\$HOME/")
    if(var STREQUAL "TEXMFVAR")
      list(APPEND pk_caches "${value}/fonts/pk")
    else()
      # The whole folder: its tfm, vf and ovf folders are on those types'
      # paths, and the caches' trust check must cover them as well.
      list(APPEND pk_caches "${value}")
    endif()
  endif()
endforeach()
list(JOIN pk_caches "," pk_caches)
# Documents' fonts read from the caches too: their folders are a variable
# that the restricted state's readable folders take.
set(TILVEX_PK_CACHES "{${pk_caches}}")
set(TILVEX_PK_LINE "pk=$TEXMF/fonts/pk//\;$TEXFONTCACHES//+.${TILVEX_PK_DPI}pk*!mktexpk --mfmode ${TILVEX_PK_MODE} --bdpi ${TILVEX_PK_DPI} --mag 1+0/${TILVEX_PK_DPI} --dpi ${TILVEX_PK_DPI}")
string(REPLACE "\\;" ";" TILVEX_PK_LINE "${TILVEX_PK_LINE}")
