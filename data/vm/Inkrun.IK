%!PS
% Prolog of the PostScript runner: "Inkrun file.ps" runs the file, as
% command-line PostScript interpreters do.

userdict begin

/CommandLine {                         % [arguments] -> -
  dup length 0 eq {
    pop (Usage: Inkrun file.ps) print
  } {
    0 get run
  } ifelse
  flush
} bind def

end
