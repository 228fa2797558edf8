/* Preloaded into a program under test: notes in the file ENV_WATCH_LOG
 * when fontconfig's start (FcInit) began before the toolkit's start
 * (gtk_init_check) had returned, and every write of the environment made
 * on another thread while FcInit ran. Either is the race of a thread that
 * reads the environment while the toolkit's start writes it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static atomic_int toolkit_started, fonts_thread;

static void note(const char *what, const char *detail) {
  const char *log = getenv("ENV_WATCH_LOG");
  FILE *f = log ? fopen(log, "a") : NULL;
  if (!f) return;
  fprintf(f, "%s %s\n", what, detail ? detail : "");
  fclose(f);
}

static int tid(void) { return (int)syscall(SYS_gettid); }

static void written(const char *name) {
  int fonts = atomic_load(&fonts_thread);
  if (fonts && fonts != tid()) note("environment written while the fonts start:", name);
}

EXPORT int FcInit(void) {
  int (*real)(void) = (int (*)(void))dlsym(RTLD_NEXT, "FcInit");
  if (!atomic_load(&toolkit_started)) note("fonts started before the toolkit", NULL);
  atomic_store(&fonts_thread, tid());
  int result = real ? real() : 0;
  atomic_store(&fonts_thread, 0);
  return result;
}

EXPORT int gtk_init_check(int *argc, char ***argv) {
  int (*real)(int *, char ***) = (int (*)(int *, char ***))dlsym(RTLD_NEXT, "gtk_init_check");
  int result = real ? real(argc, argv) : 0;
  atomic_store(&toolkit_started, 1);
  return result;
}

EXPORT int setenv(const char *name, const char *value, int overwrite) {
  int (*real)(const char *, const char *, int) =
      (int (*)(const char *, const char *, int))dlsym(RTLD_NEXT, "setenv");
  written(name);
  return real(name, value, overwrite);
}

EXPORT int unsetenv(const char *name) {
  int (*real)(const char *) = (int (*)(const char *))dlsym(RTLD_NEXT, "unsetenv");
  written(name);
  return real(name);
}

EXPORT int putenv(char *text) {
  int (*real)(char *) = (int (*)(char *))dlsym(RTLD_NEXT, "putenv");
  written(text);
  return real(text);
}
