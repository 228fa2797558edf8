/* The console's ring of lines, without the toolkit and without a lock (the
 * console holds its mutex around every call): the bytes a child prints
 * become lines of at most LineWidth - 1 bytes, a wrap never splitting a
 * UTF-8 character; a completed line gets the class of its colour escape or
 * of the message templates. History + 1 line buffers live in one block;
 * the newest line moves round it. */
#ifndef CONSOLE_RING_H
#define CONSOLE_RING_H

#include <stddef.h>
#include <stdint.h>

#include <string>

class ConsoleRing {
 public:
  ConsoleRing() = default;
  ~ConsoleRing();
  ConsoleRing(const ConsoleRing &) = delete;
  ConsoleRing &operator=(const ConsoleRing &) = delete;

  void Append_Byte(uint8_t byte);
  void Append(const uint8_t *bytes, size_t n);
  /* The class of a line's text; the buffer loses its colour escape, and a
   * new colour may take a slot. */
  int Message_Class(char *line);
  /* Clamps to 100..10000 and keeps the newest lines; 0 when memory ran
   * out (nothing changed). */
  int Allocate_History_Pool(int lines);
  /* Lines wrap after `columns` bytes (79 to 1023, the window's width):
   * the buffers widen when needed, keeping every line; 0 when memory ran
   * out (nothing changed). */
  int Set_Wrap(int columns);
  /* Completes the newest line when it holds text. */
  void End_Line();
  void Init_Colors();

  /* Line k counts back from the newest (0); "" and class 0 past the end. */
  const char *Line(int k) const;
  int LineClass(int k) const;
  int Lines_Filled() const { return Filled; }

  int32_t LineWidth = 80; /* a line buffer's capacity */
  int32_t Wrap = 80;      /* lines wrap at Wrap - 1 bytes, Wrap <= LineWidth */
  int32_t History = -1;
  int32_t CurClass = 0;
  int32_t LinesAdded = 0, CharsAdded = 0;
  int32_t Filled = 0;
  int32_t ScrollPending = 0;
  int32_t ErrorLines = 0;
  int32_t NColors = 0;
  uint32_t Colors[256] = {}; /* 0xRRGGBB; slot 0 the background */
  const char *ColorNames[256] = {};

 protected:
  char *Slot(int k) const;
  int32_t NewestLen = 0;

 private:
  void complete_line(uint8_t byte);
  char *Pool = nullptr;
  int32_t Head = 0;
};

/* The class the message templates give a line without a colour escape. */
int Template_Class(const char *line);
/* A line of TeX's "<file>:<line>: <message>" error form. */
bool File_Line_Error(const char *line);
/* The file and line of such a line; false for other lines. */
bool File_Line_Place(const char *line, std::string *file, int *number);

#endif
