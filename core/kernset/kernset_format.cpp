// The preamble of a LaTeX document dumped as a format of its own and
// reused while it and the files it read stay the same: a run then starts at
// \begin{document}. The format run goes on beside the document's runs,
// started a second after its first run's pages were handed over.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernset_int.h"

namespace kernset {

namespace {

// Run-time hooks dumped with the preamble: the shipped-page count, the
// checkpoint after each page (an open that TeX's preloaded library turns
// into a paused copy, kernset_ckpt.c; it answers the stop page) and one at
// the body's start, under a name made of the engine's key (the library
// answers it once, as the job starts, before any of the document's code),
// the early stop (a fatal end in batch mode still finishes the DVI file),
// and which of the names in .kernset.cs the
// document defined (into kernset.defined, through the aux file's stream:
// it is closed by then).
const char kFormatHooks[] =
    "\\newcount\\KernsetShipped \\newcount\\KernsetStop \\newread\\KernsetIn\n"
    "\\AddToHook{shipout/after}{\\global\\advance\\KernsetShipped 1\\relax\\KernsetCheckpoint{}}\n"
    "\\AddToHook{begindocument/end}{\\KernsetCheckpoint0}\n"
    "\\gdef\\KernsetKey{}\\def\\KernsetKeyRead{\\openin\\KernsetIn=./.kernset-key \\ifeof\\KernsetIn\\else\n"
    " {\\endlinechar=-1 \\global\\readline\\KernsetIn to\\KernsetKey}\\closein\\KernsetIn\\fi}\n"
    "\\everyjob\\expandafter{\\expandafter\\KernsetKeyRead\\the\\everyjob}\n"
    "\\def\\KernsetCheckpoint#1{\\openin\\KernsetIn=./.kernset-ckpt-\\KernsetKey#1 \\ifeof\\KernsetIn\\else\n"
    " \\read\\KernsetIn to\\KernsetName \\global\\KernsetStop=0\\KernsetName\\relax\\closein\\KernsetIn\\fi}\n"
    "\\AddToHook{shipout/before}{\\ifnum\\KernsetStop>0 \\ifnum\\KernsetShipped=\\KernsetStop\n"
    " \\immediate\\write16{<kernset stop>}\\batchmode\\read16 to\\KernsetName\\fi\\fi}\n"
    "\\AddToHook{begindocument/before}{\\openin\\KernsetIn=.kernset.stop\n"
    " \\ifeof\\KernsetIn\\else\\read\\KernsetIn to\\KernsetName\n"
    " \\global\\KernsetStop=0\\KernsetName\\relax\\closein\\KernsetIn\\fi}\n"
    "\\def\\KernsetNext{\\ifeof\\KernsetIn\\else\\readline\\KernsetIn to\\KernsetName\n"
    " \\ifx\\KernsetName\\empty\\else\\ifcsname\\KernsetName\\endcsname\n"
    " \\immediate\\write\\csname @mainaux\\endcsname{\\KernsetName}\\fi\\fi\\expandafter\\KernsetNext\\fi}\n"
    "\\AddToHook{enddocument/end}{\\begingroup\\endlinechar=-1 \\openin\\KernsetIn=.kernset.cs\n"
    " \\ifeof\\KernsetIn\\else\\immediate\\openout\\csname @mainaux\\endcsname=kernset.defined\n"
    " \\KernsetNext\\immediate\\closeout\\csname @mainaux\\endcsname\\fi\\endgroup}\n"
    // What the preamble leaves for the job: the write streams it opened
    // (reopened from ".kernset-open", lines "STREAM NAME") and what it put
    // on the main vertical list (marks, specials), kept in a box at the
    // dump and put back before the body.
    "\\newbox\\KernsetPage\n"
    "\\def\\KernsetReopen#1 #2\\relax{\\immediate\\openout#1=#2\\relax}\n"
    "\\def\\KernsetOpenNext{\\ifeof\\KernsetIn\\else\\readline\\KernsetIn to\\KernsetName\n"
    " \\ifx\\KernsetName\\empty\\else\\expandafter\\KernsetReopen\\KernsetName\\relax\\fi\n"
    " \\expandafter\\KernsetOpenNext\\fi}\n"
    "\\def\\KernsetLeft{\\begingroup\\endlinechar=-1 \\openin\\KernsetIn=.kernset-open\n"
    " \\ifeof\\KernsetIn\\else\\KernsetOpenNext\\closein\\KernsetIn\\fi\\endgroup\n"
    " \\ifvoid\\KernsetPage\\else\\setbox\\KernsetPage\\vbox{\\unvbox\\KernsetPage\\setbox0\\lastbox\\unskip}\n"
    " \\unvbox\\KernsetPage\\fi}\n";

// Run after the preamble, before the dump: the main vertical list goes
// into \KernsetPage through an output routine of its own (a box and a
// penalty make the page, the box is taken off again at the job's start),
// and each write stream is marked: one the preamble left open ends with
// "kernset-stream-N" (a closed one writes it to the transcript).
const char kDumpHooks[] =
    "{\\output{\\global\\setbox\\KernsetPage\\box255}\\hbox{}\\penalty-10000}\\deadcycles=0\n"
    "\\KernsetLines=0 \\loop\\immediate\\write\\KernsetLines{kernset-stream-\\the\\KernsetLines}\n"
    " \\advance\\KernsetLines 1 \\ifnum\\KernsetLines<16 \\repeat\n";

// The job's last act before the main file's first token: its preamble read
// and dropped, every byte as a character of its own up to the lines and
// columns the format was made of. Other readers (\openin, \verbatiminput)
// see the file as it is.
const char kSkipHooks[] =
    "\\newcount\\KernsetLines \\newcount\\KernsetColumns\n"
    "\\def\\KernsetOther{\\ifnum\\KernsetLines<256 \\catcode\\KernsetLines=12\n"
    " \\advance\\KernsetLines1 \\expandafter\\KernsetOther\\fi}\n"
    "\\begingroup\\lccode`\\/=13 \\lowercase{\\endgroup\\def\\KernsetLine#1/}{\\advance\\KernsetLines-1\n"
    " \\KernsetSkipLines}\n"
    "\\def\\KernsetSkipLines{\\ifnum\\KernsetLines>0 \\expandafter\\KernsetLine\\else\n"
    " \\expandafter\\KernsetSkipColumns\\fi}\n"
    "\\def\\KernsetColumn#1{\\advance\\KernsetColumns-1 \\KernsetSkipColumns}\n"
    "\\def\\KernsetSkipColumns{\\ifnum\\KernsetColumns>0 \\expandafter\\KernsetColumn\\else\n"
    " \\expandafter\\endgroup\\fi}\n"
    "\\def\\KernsetSkip#1#2{\\begingroup\\KernsetLines=0 \\KernsetOther\\endlinechar=13\n"
    " \\KernsetLines=#1 \\KernsetColumns=#2 \\KernsetSkipLines}\n";

// The main file's preamble, up to its "\begin{document}": the text for the
// format and where it ends, in lines and columns as TeX counts them (a
// line ends at LF, CR or CR LF).
bool split_preamble(const std::string &text, std::string *preamble, int32_t *lines, int32_t *columns) {
  const std::string mark = "\\begin{document}";
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    size_t at = text.find(mark, start);
    if (at != std::string::npos && at < nl) {
      bool comment = false;
      for (size_t i = start; i < at; i++)
        if (text[i] == '%' && (i == start || text[i - 1] != '\\')) comment = true;
      if (!comment) {
        *preamble = text.substr(0, at) + "\n";
        *lines = *columns = 0;
        for (size_t i = 0; i < at; i++) {
          bool end = text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
          *columns = end ? 0 : *columns + 1;
          *lines += end;
        }
        return true;
      }
    }
    start = nl + 1;
  }
  return false;
}

// Collects the format run in FmtChild: true when its format is usable and
// now S.FmtName; files it read that the host may serve are asked for, and
// *more says whether one was served.
bool finish_format(std::set<std::string> *served, std::string *note, bool *more) {
  std::string dir = S.Folder + "/.kernset-fmt", base = base_of(S.MainName), console;
  bool ran = wait_tex(&FmtChild, dir, &console) == RUN_ENDED;
  std::string key = S.FmtJobKey, why;
  S.FmtJobKey.clear();
  size_t error = console.compare(0, 2, "! ") == 0 ? 0 : console.find("\n! ");
  if (!ran)
    why = "stopped, it made no progress";
  else if (error != std::string::npos)
    why = console.substr(error + (error ? 3 : 2), console.find('\n', error + 1) - error - (error ? 3 : 2));
  // Streams the preamble opened and wrote nothing to (\makeindex) are
  // opened again as each job starts, and files it opened and closed empty
  // (minitoc's) are emptied before it; a file it wrote is its own work.
  std::string opens;
  std::vector<std::string> emptied;
  for (auto &line : recorder_lines("OUTPUT", dir)) {
    std::string name = strip_dot(line), text;
    if (!why.empty() || name == base + ".log" || name == base + ".fmt") continue;
    int stream = -1, used = 0;
    bool plain = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                     std::string::npos &&
                 name[0] != '-' && name[0] != '.';
    if (plain && read_file(dir + "/" + name, &text) && text.empty())
      emptied.push_back(name);
    else if (plain && sscanf(text.c_str(), "kernset-stream-%d\n%n", &stream, &used) == 1 &&
             used == (int)text.size() && stream >= 0 && stream < 16)
      opens += std::to_string(stream) + " " + name + "\n";
    else
      why = "the preamble writes " + name;
  }
  if (why.empty() && access((dir + "/" + base + ".fmt").c_str(), R_OK) != 0) why = "no format was written";
  Signatures inputs;
  for (auto &path : recorder_lines("INPUT", dir))
    if (path[0] == '/') inputs.emplace_back(path, signature(path));
  if (!why.empty()) {
    // The same preamble over the same files is not tried again.
    S.FmtFailedKey = key;
    S.FmtFailedInputs = inputs;
    S.FmtFailure = "Kernset: no preamble format (" + why + "), the whole file is typeset.\n";
    *note += S.FmtFailure;
    return false;
  }
  if (!write_file(S.Folder + "/.kernset-open", opens)) {
    S.FmtFailure = "Kernset: no preamble format (its files could not be noted), the whole file is typeset.\n";
    *note += S.FmtFailure;
    return false;
  }
  // Paused copies of TeX hold the old preamble's state.
  end_copies();
  if (!S.FmtName.empty()) unlink((S.Folder + "/" + S.FmtName + ".fmt").c_str());
  // A dot name: the document may not write it (openout_any=p).
  S.FmtName = ".kfmt-" + key;
  S.FmtKey = key;
  rename((dir + "/" + base + ".fmt").c_str(), (S.Folder + "/" + S.FmtName + ".fmt").c_str());
  S.FmtInputs = inputs;
  S.FmtEmptied = emptied;
  *more = false;
  for (auto &input : recorded("INPUT", dir))
    if (S.Asked.insert(input).second && serve(input)) {
      served->insert(input);
      *more = true;
    }
  *note += "Kernset: the preamble's format " + S.FmtName + " was made.\n";
  return true;
}

}  // namespace

// Makes or reuses the format of the document's preamble; true when the run
// loads it. Without wait a new format is started, for the next run, unless
// start is false. Why not goes to *note.
bool prepare_format(std::set<std::string> *served, std::string *note, bool wait, bool start) {
  if (S.Format.find("latex") == std::string::npos) return false;
  std::string text, preamble;
  int32_t lines = 0, columns = 0;
  if (!read_file(S.Folder + "/" + S.MainName, &text) || !split_preamble(text, &preamble, &lines, &columns))
    return false;
  std::string base = base_of(S.MainName), dir = S.Folder + "/.kernset-fmt";
  for (int attempt = 0; attempt < 2; attempt++) {
    std::string copies;
    for (auto &name : *served) copies += name + "\n";
    std::string key =
        std::to_string(fnv(S.Format + "\n" + S.Tcx + "\n" + S.DocDir + "\n" + S.MainName + "\n" + copies + preamble));
    auto same = [](const Signatures &inputs) {
      for (auto &input : inputs)
        if (signature(input.first) != input.second) return false;
      return true;
    };
    if (key == S.FmtFailedKey && same(S.FmtFailedInputs)) {
      *note += S.FmtFailure;
      return false;
    }
    bool fresh = key == S.FmtKey && same(S.FmtInputs);
    if (!fresh) {
      if (!wait && !start) return false;
      if (FmtChild && S.FmtJobKey != key) kill_group(&FmtChild);
      if (!FmtChild) {
        mkdir(dir.c_str(), 0700);
        std::string skip = "\\everyjob\\expandafter{\\the\\everyjob\\KernsetLeft\\KernsetSkip{" + std::to_string(lines) +
                           "}{" + std::to_string(columns) + "}}\n\\dump\n";
        if (!write_file(dir + "/.kernset-preamble.tex", preamble + kFormatHooks + kSkipHooks + kDumpHooks + skip))
          return false;
        std::vector<std::string> args = {"pdftex", "-ini", "-jobname=" + base, "-output-format=dvi",
                                         "-interaction=nonstopmode", "-no-shell-escape", "-recorder"};
        if (!S.Tcx.empty()) args.push_back("-translate-file=" + S.Tcx);
        args.push_back("&" + S.Format);
        args.push_back("./.kernset-preamble.tex");
        unlink((dir + "/" + base + ".fmt").c_str());
        std::string error;
        FmtEndedStatus = -1;
        FmtChild = spawn_tex(args, dir, &error, preload_env());
        if (!FmtChild) {
          *note += error;
          return false;
        }
        S.FmtJobKey = key;
      }
      if (!wait) return false;
      bool more = false;
      if (!finish_format(served, note, &more)) return false;
      if (more && attempt == 0) continue;
    }
    *note += "Kernset: the preamble (to line " + std::to_string(lines + 1) + ") comes from its format.\n";
    return true;
  }
  return false;
}

}  // namespace kernset
