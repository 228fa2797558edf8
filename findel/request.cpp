// KRVFind: the one-line request language of the library, and the cache report.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "findel.h"
#include "search.h"
#include "shared.h"

namespace fdl {

// Reads a one-line request and answers with a C string. A leading '!' is a management command, a
// leading '?' expands variables, and the rest are searches written program<type>name. Expansions
// and searches make the named program current through KRVReady, do their work and put the earlier
// program back. The confined entry uses the same code with makes and downloads off. Expansion and
// search answers lie in static storage, so a caller copies one before asking again.
int WaitPassMSG = 0;
static constexpr size_t kMaxRequest = PATH_MAX + 255;
// The answer of an expansion request, valid until the next request.
static std::string Expansion;

// A fixed command and the two values it stores. setting is a two-element array: KRVSearch reads
// element 0 and requests read element 1, so a '!*' command changes only the first.
struct Command {
  const char *request;
  int *setting;
  int slot0, slot1;  // values; slot1 unused (kKeep) for '*' commands
  const char *answer;
};

static constexpr int kKeep = 1000;

static const Command kCommands[] = {
    {"!Make", MakeLocked, 0, 0, "[AutoMake is enabled]"},
    {"!NoMake", MakeLocked, 1, 1, "[AutoMake is disabled]"},
    {"!MakeAlways", MakeLocked, -1, -1, "[AutoMake is always enabled]"},
    {"!MakeAlways+", MakeLocked, -2, -2, "[AutoMake is always enabled with output to MW]"},
    {"!*Make", MakeLocked, 0, kKeep, "[AutoMake for internal search is enabled]"},
    {"!*MakeAlways", MakeLocked, -1, kKeep, "[AutoMake for internal search is always enabled]"},
    {"!*MakeAlways+", MakeLocked, -2, kKeep,
     "[AutoMake for internal search is always enabled with output via MW]"},
    {"!AutoDownload=ON", AutoDownload, 1, 1, "[AutoDownload is enabled]"},
    {"!AutoDownload=INFO", AutoDownload, 0, 0, "[AutoDownload is in INFO mode.]"},
    {"!AutoDownload=OFF", AutoDownload, -1, -1, "[AutoDownload is disabled]"},
    {"!*AutoDownload=ON", AutoDownload, 1, kKeep, "[AutoDownload for internal search is enabled]"},
    {"!*AutoDownload=INFO", AutoDownload, 0, kKeep,
     "[AutoDownload for internal search is in INFO mode.]"},
    {"!*AutoDownload=OFF", AutoDownload, -1, kKeep,
     "[AutoDownload for internal search is disabled]"},
};

// Tries the commands with code of their own first, then the table, without regard to case. An
// unknown command changes nothing. The answers are literals and stay valid.
static const char *management(const char *req) {
  if (!strcasecmp(req, "!Finish")) {
    WaitForSingleObject(Lock);
    KRVReset();
    ReleaseMutex(Lock);
    return "[KRV is Finished NOW]";
  }
  if (!strcasecmp(req, "!Trace")) {
    Trace = 1;
    hw(HW_TRACE) = 1;
    return "[KRV trace mode switched ON]";
  }
  if (!strcasecmp(req, "!Usage")) {
    Print_Cache();
    return "[Usage is printed]";
  }
  if (!strncasecmp(req, "!WaitPassMSG=", 13)) {
    const char *v = req + 13;
    if (!strcasecmp(v, "OFF")) {
      WaitPassMSG = -1;
      return "[Wait will not pass GUI messages]";
    }
    if (!strcasecmp(v, "AUTO")) {
      WaitPassMSG = 0;
      return "[Wait will automatically determine when pass GUI messages]";
    }
    if (!strcasecmp(v, "ON")) {
      WaitPassMSG = 0;
      return "[Wait will automatically determine when pass GUI messages (COMPAT)]";
    }
    WaitPassMSG = atoi(v);
    return "[Wait will pass selected set of GUI messages]";
  }
  for (const Command &c : kCommands) {
    // The whole request must match, so !Make is not taken for !MakeAlways and the table's order
    // does not matter.
    if (strcasecmp(req, c.request)) continue;
    c.setting[0] = c.slot0;
    // With {1, 1} stored, !*MakeAlways leaves {-1, 1} while !MakeAlways leaves {-1, -1}.
    if (c.slot1 != kKeep) c.setting[1] = c.slot1;
    return c.answer;
  }
  return "[invalid KRV management command]";
}

static const char *expansion(const char *req, bool confined) {
  bool folders = req[1] == '?';
  const char *prog = req + (folders ? 2 : 1);
  const char *lt = strchr(req, '<');
  const char *gt = lt ? strchr(lt, '>') : nullptr;
  if (!lt || !gt) return "[Invalid request format]";
  std::string saved = ProgName;
  // The characters skipped before prog are '?', so lt never lies before prog and the length cannot
  // wrap. An empty program leaves the current one in place.
  std::string program(prog, (size_t)(lt - prog));
  if (!program.empty()) KRVReady(program.c_str());
  std::string expr(lt + 1, (size_t)(gt - lt - 1));
  WaitForSingleObject(Lock);
  settings_check();
  // The flag keeps confined answers, made without the environment, apart from the others, and the
  // zero byte marks where the program name ends.
  const std::string key = std::string(confined ? "1" : "0") + ProgName + '\0' + req;
  if (const std::string *kept = folders ? held_folders(key) : nullptr) {
    Expansion = *kept;
  } else {
    // On only around this call: left on, it would hide the environment from later unconfined
    // expansions too.
    HideEnvironment = confined;
    var_expand(expr.c_str(), &Expansion, nullptr);
    HideEnvironment = 0;
    if (folders) {
      char **list = expand_braces(Expansion.c_str());
      std::string joined;
      for (int i = 0; list && list[i]; i++) {
        if (i) joined += ';';
        joined += list[i];
      }
      free(list);
      Expansion = joined;
      hold_folders(key, Expansion);
    }
  }
  ReleaseMutex(Lock);
  KRVReady(saved.c_str());
  return Expansion.c_str();
}

// Searches with slot 1, the settings of requests. The name is all that follows the first '>' after
// the '<', so it may hold these signs itself: in p<t>a>b it is a>b.
static const char *search_request(const char *req) {
  const char *lt = strchr(req, '<');
  const char *gt = lt ? strchr(lt, '>') : nullptr;
  if (!lt || !gt) return "[Invalid request format]";
  std::string program(req, (size_t)(lt - req));
  std::string type(lt + 1, (size_t)(gt - lt - 1));
  std::string name(gt + 1);
  // The program * searches nothing: it resets the cached answers for this name under the type in
  // every program's records.
  if (program == "*") {
    KRVRecycle(type.c_str(), name.c_str());
    return "[KRV Cache has been recycled]";
  }
  std::string saved = ProgName;
  if (!program.empty()) KRVReady(program.c_str());
  const char *r = _KRVSearch(type.c_str(), name.c_str(), 1);
  KRVReady(saved.c_str());
  return r ? r : "[file not found]";
}

// 0 marks an answer that was reset, 1 a file remembered as absent, and anything larger is the
// arena offset of the answer's text.
static const char *record_value_text(uint32_t value) {
  if (value == 0) return "UNKNOWN";
  if (value == 1) return "NONE";
  const char *t = text_at(value);
  return t ? t : "?";
}

// Prints the header's figures, then three nested lists: programs, their types and each type's
// cached names. next_key hands out a node's key and value and returns the node after it, so the
// loops advance before they use an entry.
void Print_Cache() {
  printf("\t\tThis Report is generated by Tilvex KRV %d\n", (int)hw(HW_VERSION));
  printf("\t\tShared file-search cache of the Tilvex programs\n");
  printf("\n\t\tThere is memory usage of KRV cache\n");
  printf("\tThis version of KRV is configured to maximum virtual memory %d\n", (int)hw(HW_CAPACITY));
  printf("\tCurrently, it uses only %d bytes of memory.\n", (int)hw(HW_USED));
  printf("\tCache Shared Memory=`%s', Lock=`%s'.\n", SharedMemoryName(), LockName());
  printf("\tConfiguration files:\n\t\tCommon=`%s',\n\t\tLocal=`%s'.\n\n", INIFile ? INIFile : "",
         Tilvex_INI ? Tilvex_INI : "");
  printf("\tDirectories with DB (ls-R) files:\n");
  for (uint32_t node = hw(HW_DBDIRS); node;) {
    const char *folder;
    node = next_key(node, &folder, nullptr);
    if (folder) printf("\t\t%s\n", folder);
  }
  printf("\n");
  int total = 0, i = 0;
  for (uint32_t prog = lru_head(hw(HW_ROOT)); prog;) {
    const char *pname;
    uint32_t plist;
    prog = next_key(prog, &pname, &plist);
    if (!pname) break;
    bool section = pname[0] == '[';
    printf("%d\t%s (%s)\n", ++i, pname, section ? "section" : "program");
    int j = 0;
    for (uint32_t node = lru_head(plist); node;) {
      const char *tname;
      uint32_t rec;
      node = next_key(node, &tname, &rec);
      if (!tname) break;
      printf("%d.%d\t   %s (%s)\n", i, ++j, tname, section ? "file list" : "file type");
      FormatRec fr;
      if (!format_get(rec, &fr)) continue;
      printf("\t   Search Path:\n");
      for (uint32_t e = fr.elements; e;) {
        const char *text;
        e = next_key(e, &text, nullptr);
        if (text) printf("\t      %s\n", text);
      }
      printf("\t   File Cache:\n");
      int k = 0;
      for (uint32_t c = lru_head(fr.names); c;) {
        const char *key;
        uint32_t value;
        c = next_key(c, &key, &value);
        if (!key) break;
        printf("%d.%d.%d\t      %s -> %s\n", i, j, ++k, key, record_value_text(value));
        total++;
      }
    }
  }
  printf("Totally, %d cached files.\n", total);
  printf("\nList of Installed TrueType Fonts:\n");
  int fonts = 0;
  // Pool strings lie one after another and an empty one ends them: ab, c and an empty string count
  // as two fonts.
  for (const char *p = KRVGetPool(); *p; p += strlen(p) + 1) {
    printf("\t%s\n", p);
    fonts++;
  }
  printf("Totally, %d fonts.\n", fonts);
  fflush(stdout);
}

}  // namespace fdl

using namespace fdl;

extern "C" const char *KRVFind(const char *request) {
  if (!request || !Ptr_findel) return "[Invalid request format]";
  // Room for a program, a type and a name as long as a path may be; a
  // longer request is refused, never cut into another one.
  if (strnlen(request, kMaxRequest + 1) > kMaxRequest) {
    message("ERROR: Request too long: ", request);
    return "[Invalid request format]";
  }
  if (request[0] == '!') return management(request);
  if (request[0] == '?') return expansion(request, false);
  return search_request(request);
}

// Serves requests that may not change settings, recycle answers, or start makes or downloads. An
// overlong '?' request falls through to KRVFind, which refuses it.
extern "C" const char *KRVFindConfined(const char *request) {
  if (!request || !Ptr_findel) return "[Invalid request format]";
  if (request[0] == '!' || (request[0] == '*' && request[1] == '<')) return "[Invalid request format]";
  // Expansions read no environment variable; searches keep their paths,
  // which the block caches for every program.
  if (request[0] == '?' && strnlen(request, kMaxRequest + 1) <= kMaxRequest)
    return expansion(request, true);
  int make = MakeLocked[1], download = AutoDownload[1];
  // Only a negative value lets a search make a file, and only 1 lets it download, so 1 and -1 turn
  // both off.
  MakeLocked[1] = 1;
  AutoDownload[1] = -1;
  const char *answer = KRVFind(request);
  // Both are put back whatever the answer was, as later unconfined requests read the same slot.
  MakeLocked[1] = make;
  AutoDownload[1] = download;
  return answer;
}
