// Installation and removal: outdated and unwanted packages go first, through
// the vestiges that record what they installed; then the new archives are
// unpacked below the root, their vestiges written and their INI updates
// applied. A package that did not unpack whole is never recorded as
// installed.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "findel.h"
#include "setup.h"
#include "xrt.h"

// Carries out the marks left in the File table: Install_Files first removes what is outdated or no
// longer marked, then installs the rest directory by directory. For an archive, Make_Vestiges
// names the record file, Unpack writes the members and adds them to that record, and the version
// is saved after that. Remove_Object reads the same record back to delete the files and undo the
// INI changes. Vestiges and Update_INI carry state between these steps, so Make_Vestiges has to
// run before Unpack, and Update_INI is read after it.
char *Vestiges;
int Out_of_texmf, Was_Removed;
// Path of the last member unpacked below Update\; Unpack sets it and Install_Files applies it once
// the package is recorded.
static std::string Update_INI;
static const char Title[] = "Kwrohz IzE Installation Error";

static std::string slashed(std::string path) {
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

static int box(const std::string &text, const char *caption, int icon) {
  return Setup_Box(text.c_str(), caption, 0, 0, icon);
}

// Selects the record file that add_vestiges_files will extend, freeing the previous name. An empty
// name means there is no record, and nothing is written.
void Make_Vestiges(const char *path) {
  free(Vestiges);
  Vestiges = strdup(Vestiges_File(path));
  if (*Vestiges) WritePrivateProfileString("Info", "Source", path, Vestiges);
}

/* The "Files" lines of one archive go into the vestiges in one write: a
 * write per file would rewrite the whole file each time. */
static int add_vestiges_files(const std::string &lines) {
  // With no record file or no lines there is nothing to store, which counts as success.
  if (!Vestiges || !*Vestiges || lines.empty()) return 1;
  std::string text;
  FILE *f = fopen(Vestiges, "rb");
  if (f) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  size_t at = text.find("[Files]\n");
  if (at == std::string::npos)
    text += "[Files]\n" + lines;
  else
    text.insert(at + 8, lines);
  std::string folder = Vestiges, name;
  size_t cut = folder.rfind('/');
  name = folder.substr(cut + 1);
  folder.resize(cut);
  Setup_Output out;
  if (!Setup_Output_Open(&out, folder.c_str(), name.c_str())) return 0;
  fwrite(text.data(), 1, text.size(), out.file);
  return Setup_Output_Commit(&out);
}

/* One member of the tar form; 1, 0 at its end, -1 after an error. */
static int read_tar_record(XFILE_Struct *x, Archive_Record_Struct *r) {
  for (;;) {
    char head[512];
    int got = xread(x, head, sizeof head);
    if (got < 0) return -1;
    // A header that begins with a zero byte marks the end of a tar archive.
    if (got < (int)sizeof head || !head[0]) return 0;
    size_t n = strnlen(head, 100);
    long size = otol(head + 124, 12);
    // Sizes of 2 GB and more are refused here; the checks also keep the cast to 32 bits below
    // exact.
    if (size < 0 || size >= 0x80000000L) return -1;
    memcpy(r->name, head, n);
    r->name[n] = 0;
    for (char *p = r->name; *p; p++)
      if (*p == '/') *p = '\\';
    r->size = (uint32_t)size;
    r->time = (uint32_t)otol(head + 136, 12);
    if (n && r->name[n - 1] == '\\') {
      // Tar data fills whole blocks of 512 bytes, so a directory entry's data is passed over
      // rounded up: 700 bytes become 1024. Without this the next read would not start on a header.
      if (!Copy_gz(x, 0, 0, (size + 511) / 512 * 512, nullptr)) return -1;
      continue;
    }
    // The name stays in r when it is refused, which lets Unpack tell a bad name from a
    // decompression error.
    if (!Check_Dst_File(r->name, (int)n)) {
      Log_Printf("ERROR: Invalid Destination File: `%s'\n", r->name);
      return -1;
    }
    return 1;
  }
}

static int is_pfb(const char *name) {
  size_t n = strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".pfb") == 0;
}

// Unpacks one archive below root, moving the progress bar from start to end. It returns 1 when the
// members were written and recorded. On failure it returns 0 with the members finished so far
// listed in the vestiges, so the caller can take them away with Remove_Object.
int Unpack(Progress_Struct *dialog, int start, int end, const char *archive, const char *root,
           int tar) {
  std::string text = "Installing " + std::string(strrchr(archive, '/') ? strrchr(archive, '/') + 1 : archive) + "...";
  Progress_Update(dialog, start, text.c_str());
  int32_t ticks = iclock();
  struct stat st;
  long size = stat(archive, &st) == 0 ? (long)st.st_size : 0;
  XFILE_Struct *x = xopen(archive, 1);
  if (!x) {
    box("Can't open for reading file: '" + std::string(archive) + "'", Title, BOX_ERROR);
    return 0;
  }
  // The size divides the position in the percentage below, so zero must not get past this point.
  if (size <= 0) {
    char t[400];
    snprintf(t, sizeof t, "Bad size(%ld) of file: '%s'", size, archive);
    box(t, Title, BOX_ERROR);
    xclose(x);
    return 0;
  }
  Compute_Free_Space();
  double free_before = Free;
  Log_Printf("%s archive %s, size=%ld, Disk Free=%g, ticks=%d\n", "Unpacking", archive, size, Free,
             (int)(iclock() - ticks));
  std::string lines;
  int ok = 1;
  for (;;) {
    Archive_Record_Struct r;
    // Emptied before the read, so that a name found after an error comes from this record.
    r.name[0] = 0;
    int rc = tar ? read_tar_record(x, &r) : Read_Archive_Record(x, &r);
    if (rc == 0) break;
    if (rc < 0) {
      if (r.name[0] && !Check_Dst_File(r.name, (int)strlen(r.name)))
        box(std::string(r.name) + "\n\nInvalid Destination File Name." +
                "\n\nAnyway, continuing installation is imposible.",
            Title, BOX_ERROR);
      else
        box("Decompression error: '" + std::string(xerror(x)) + "'", Title, BOX_ERROR);
      ok = 0;
      break;
    }
    // MapDirectory works on this copy. The mapped name is the one written, recorded and later
    // removed; r.name is kept for the message.
    char mapped[PATH_MAX];
    snprintf(mapped, sizeof mapped, "%s", r.name);
    if (!MapDirectory(mapped, sizeof mapped)) {
      box(std::string(r.name) + "\n\nInvalid Destination File Name.", Title, BOX_ERROR);
      ok = 0;
      break;
    }
    RememberRoot(mapped, 0);
    std::string output = slashed(std::string(root) + "/" + mapped);
    if (strncasecmp(mapped, "Update\\", 7) == 0)
      Update_INI = output;
    else if (strncasecmp(mapped, "texmf\\", 6) != 0)
      Out_of_texmf++;
    if (access(output.c_str(), F_OK) == 0) Log_Printf("WARNING: Overwrite file: '%s'\n", output.c_str());
    Setup_Output out;
    if (!Setup_Output_Open(&out, root, mapped)) {
      // The text of errno is taken before the box is shown, since calls made there may change it.
      std::string reason = strerror(errno);
      std::string t = "Can't open for write file: '" + output + "'";
      box(t, "Kwrohz IzE INSTALLATION Error", BOX_ERROR);
      Setup_Say("%s: %s", t.c_str(), reason.c_str());
      ok = 0;
      break;
    }
    int copied = is_pfb(mapped) ? Encrypt_PFB(x, 0, 0, (long)r.size, out.file)
                                : Copy_gz(x, 0, 0, (long)r.size, out.file);
    long pos = xtell(x);
    // The share of the archive read so far is scaled into start to end, in 64 bits so the product
    // does not overflow. With start 50, end 75 and half the archive read, this gives 62. The bar
    // is held at 99 until the package is done.
    int pct = start + (int)((int64_t)(end - start) * pos / size);
    Progress_Update(dialog, pct > 99 ? 99 : pct, nullptr);
    // Passes over the padding after a tar member: a size of 700 leaves 188 bytes in its last
    // block, so 324 are skipped. An exact multiple of 512 has no padding.
    if (copied && tar && r.size % 512 && !Copy_gz(x, 0, 0, 512 - r.size % 512, nullptr)) copied = 0;
    // A member that did not arrive whole fails its package and leaves nothing.
    if (!copied) {
      Setup_Output_Abort(&out);
      Log_Printf("ERROR: Failed to unpack '%s'\n", output.c_str());
      ok = 0;
      break;
    }
    if (!Setup_Output_Commit(&out)) {
      // The box alone does not tell a full disk from a permission.
      std::string reason = strerror(errno);
      box("Error in writing file", "Kwrohz IzE INSTALLATION Error", BOX_ERROR);
      Setup_Say("Can't write '%s': %s", output.c_str(), reason.c_str());
      ok = 0;
      break;
    }
    // Only members that are in place are recorded: a failed package is
    // removed through its vestiges.
    char value[64];
    // Remove_Object expects this "size,time" form and refuses an entry that does not match it.
    snprintf(value, sizeof value, "%lu,%lu", (unsigned long)r.size, (unsigned long)r.time);
    lines += std::string(mapped) + "=" + value + "\n";
  }
  // Runs after a failure as well, because the members already in place can be removed only if they
  // are listed.
  if (!add_vestiges_files(lines)) {
    Log_Printf("ERROR: Can't record the files of '%s'\n", archive);
    ok = 0;
  }
  if (!ok) {
    xclose(x);
    return 0;
  }
  Compute_Free_Space();
  Log_Printf("Package %s uses %g MB on disk\n", archive, free_before - Free);
  if (!xclose(x)) Log_Printf("FAILED xclose(%s);\n", archive);
  Progress_Update(dialog, end, "Unpacking Completed.");
  return 1;
}

// Undoes one package from its vestiges. An .ini package has just its INI changes undone; others
// lose their listed files first. It returns 0 after a warning, with nothing touched, when the
// record is absent or the name has no extension.
int Remove_Object(const char *name) {
  std::string vest = Vestiges_File(name);
  if (vest.empty() || access(vest.c_str(), F_OK) != 0) {
    char t[1200];
    snprintf(t, sizeof t,
             "I can't remove previous version of archive %s\nbecause it's vestiges (%s) are "
             "absent.\nI will install new version over the old.",
             name, vest.c_str());
    box(t, "Kwrohz IzE INSTALLATION Warning", BOX_WARNING);
    return 0;
  }
  const char *dot = strrchr(name, '.');
  if (!dot) {
    char t[1200];
    snprintf(t, sizeof t,
             "I can't remove previous version of archive %s\nbecause I don't understand type of "
             "it.\nI will install new version over the old.",
             name);
    box(t, "Kwrohz IzE INSTALLATION Warning", BOX_WARNING);
    return 0;
  }
  // The package's own record is being taken apart, so no vestiges file is current meanwhile; the
  // caller's one is put back at the end.
  char *saved = Vestiges;
  Vestiges = nullptr;
  if (strcasecmp(dot, ".ini") == 0) {
    Undo_INI_Update(vest.c_str());
  } else {
    std::vector<char> keys(256 * 1024);
    // A null key asks for the names of the section, stored one after another with a zero after
    // each and an empty name at the end.
    GetPrivateProfileString("Files", nullptr, "", keys.data(), (int)keys.size(), vest.c_str());
    for (const char *k = keys.data(); *k; k += strlen(k) + 1) {
      std::string full = slashed(std::string(Dst) + "/" + k);
      // The vestiges are a file on disk: their names get the archive's rules.
      // A name holding "=" comes back cut at it: its value then shows it.
      char value[64] = "", extra;
      unsigned long size, when;
      GetPrivateProfileString("Files", k, "", value, sizeof value, vest.c_str());
      // The %c catches anything behind the second number: "1200,86400" converts 2 fields and
      // passes, "1200,86400x" converts 3 and is refused.
      if (!Check_Dst_File(k, (int)strlen(k)) || sscanf(value, "%lu,%lu%c", &size, &when, &extra) != 2) {
        Log_Printf("ERROR: Refused vestiges entry: `%s'\n", k);
        continue;
      }
      // Its root's ls-R is made again at the end: it must not list the file.
      RememberRoot(k, 0);
      if (Setup_Remove_Output(Dst, k)) {
        Log_Printf("Removed `%s'\n", full.c_str());
        Setup_Remove_Empty_Folders(Dst, k);
      } else
        Log_Printf("Can't remove file: `%s'\n", full.c_str());
    }
    Compute_Free_Space();
    char probe[8];
    // Just the returned length matters, so a tiny buffer is enough to learn whether the section
    // has keys.
    if (GetPrivateProfileString("Update", nullptr, "", probe, sizeof probe, vest.c_str()) > 0) {
      Log_Printf("Realize_INI_Update - Start\n");
      Undo_INI_Update(vest.c_str());
      Log_Printf("Realize_INI_Update - End\n");
    }
  }
  Vestiges = saved;
  unlink(vest.c_str());
  SaveInstalledPackageIinfo(name, nullptr);
  // Saving the version made the file again: it goes with the package.
  unlink(vest.c_str());
  return 1;
}

static int cmp_dir(const char *a, const char *b) { return strcasecmp(a, b); }

static int has_vestiges(const char *name) {
  const char *vest = Vestiges_File(name);
  return *vest && access(vest, F_OK) == 0;
}

// The run ends with every changed root listed, also when it fails part
// way or has nothing to install but an earlier run's listing to finish.
static int listed(int result) {
  if (Root_Cnt > 0) Setup_Windows_Environment();
  return result;
}

// Works in two passes over the File table, removals before installations, and stops at the first
// package that cannot be found or unpacked. Packages finished before that point stay installed.
// The exits go through listed, so changed roots are handled on failure too.
int Install_Files(Progress_Struct *dialog, int) {
  Compute_Free_Space();
  Out_of_texmf = Was_Removed = 0;
  Setup_Take_Pending_Roots();
  int count = 0;
  double required = 0;
  int64_t total = 0;
  for (int i = 0; i < Files; i++) {
    // A forced package passes this test because marking lowered its installed number: 3 against
    // revision 3 becomes 2.
    if (File[i].marked && File[i].installed < File[i].revision) {
      count++;
      required += File[i].size;
      total += File[i].bytes;
    } else if (!File[i].marked && File[i].installed) {
      count++;
    }
  }
  if (!count) {
    Setup_Box("There is no new selected items.\nAll installed files are up to date.\n\nNothing to do.",
              "Kwrohz IzE INSTALLATION Info", 0, 0, BOX_INFO);
    return listed(1);
  }
  if (required > Free) {
    Setup_Box("There is not enough disk space to install all selected packages",
              "Kwrohz IzE INSTALLATION Error", 0, 0, BOX_ERROR);
    Log_Printf("ERROR: There is not enough disk space (%g MB) to install selected packages (%g MB)\n",
               Free, required);
    Error_Count++;
    return listed(0);
  }
  // Total divides the progress sums below, so it must not be zero.
  if (total < 1) total = 1;
  for (int i = 0; i < Files; i++) File[i].state = 0;
  for (int i = 0; i < Files; i++) {
    File_Struct &f = File[i];
    // What the vestiges record goes before a package is installed again,
    // whatever the revisions: an update, a forced reinstallation (whose
    // installed revision the force lowered, also to 0), or what a failed
    // or killed run left.
    if ((f.marked && f.installed < f.revision && (f.installed > 0 || has_vestiges(f.name))) ||
        (!f.marked && f.installed)) {
      if (f.marked)
        Log_Printf("Archive %s V %d will be updated by V %d\n", f.name, f.installed, f.revision);
      else
        Log_Printf("Archive %s V %d will be removed\n", f.name, f.installed);
      // Zero is what the installing pass looks for, so a marked package removed here is picked up
      // again there.
      f.installed = 0;
      f.state = -1;
      std::string t = std::string("Removing: ") + f.name + "...";
      Progress_Update(dialog, 50, t.c_str());
      Remove_Object(f.name);
      Was_Removed++;
    }
  }
  int64_t done = 0;
  for (;;) {
    const char *dir = nullptr;
    // Picks the alphabetically first directory that still has a package waiting. Packages leave
    // the search when installed becomes their revision, which is what ends the outer loop.
    for (int i = 0; i < Files; i++)
      if (File[i].marked && File[i].installed == 0 && (!dir || cmp_dir(File[i].dir, dir) < 0))
        dir = File[i].dir;
    if (!dir) break;
    std::string disk = dir;
    Log_Printf("Preparing Disk '%s'\n", disk.c_str());
    for (int i = 0; i < Files; i++) {
      File_Struct &f = File[i];
      if (!f.marked || f.installed != 0 || cmp_dir(f.dir, disk.c_str()) != 0) continue;
      Log_Printf("Preparing File '%s'\n", f.name);
      std::string path;
      if (!Find_File(i, &path, 0)) {
        Error_Count++;
        return listed(0);
      }
      const char *dot = strrchr(path.c_str(), '.');
      const char *type = dot ? dot + 1 : "";
      if (strcasecmp(type, "BKZ") == 0 || strcasecmp(type, "INI") == 0) {
        Compute_Free_Space();
        // Measured before the vestiges are made, so the space they take counts towards the
        // package.
        double before = Free;
        Make_Vestiges(path.c_str());
        if (strcasecmp(type, "BKZ") == 0) {
          Update_INI.clear();
          // Unpacking fills the upper half of the bar in proportion to bytes. With total 200, done
          // 50 and a package of 100, it runs from 62 to 87.
          int64_t s = 50 + done * 50 / total, e = 50 + (done + f.bytes) * 50 / total;
          if (!Unpack(dialog, (int)(s > 99 ? 99 : s), (int)(e > 99 ? 99 : e), path.c_str(), Dst, 0)) {
            // Its members already in place go with it: nothing half
            // installed stays behind.
            Log_Printf("Removing the incomplete package %s\n", f.name);
            Remove_Object(f.name);
            Error_Count++;
            return listed(0);
          }
          done += f.bytes;
        } else {
          Log_Printf("Utilize definitions: %s\n", path.c_str());
        }
        Compute_Free_Space();
        char version[64];
        // Stores the space used and the revision, such as "1.5,7" for 1.5 MB at revision 7. This
        // comes after a complete unpack, so a failed package gets no version.
        snprintf(version, sizeof version, "%.4g,%d", before - Free, f.revision);
        SaveInstalledPackageIinfo(f.name, version);
        if (strcasecmp(type, "BKZ") == 0 && !Update_INI.empty())
          Realize_INI_Update(Update_INI.c_str(), "Update");
        else if (strcasecmp(type, "INI") == 0)
          Realize_INI_Update(path.c_str(), "Update");
      } else {
        std::string t = "I found unknown type of installation file '" + path +
                        "'.\n Continue INSTALLATION now ?";
        // Going on skips this file: nothing is unpacked or saved for it, and the table entry below
        // merely lets the loop pass it.
        if (Setup_Box(t.c_str(), "Kwrohz IzE INSTALLATION Error", 0, 1, BOX_QUESTION) != 1) {
          Error_Count++;
          return listed(0);
        }
      }
      f.installed = f.revision;
      // A state of -1 from the removal pass is kept, so 1 marks packages installed without a
      // removal before them.
      if (f.state == 0) f.state = 1;
    }
  }
  Progress_Pulse(dialog, "Finishing...");
  listed(1);
  if (texmfnetmap[0] && texmfnetpos_used) return 1;
  Setup_Box("INSTALLATION Successfully completed.\nGood luck.", "Kwrohz IzE INSTALLATION Info", 0,
            0, BOX_INFO);
  return 1;
}
