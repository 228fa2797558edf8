/* The documentation organizer's headless core: the word index reader and its
 * arena, keyword files, the document catalogue and tree, the word list, topic
 * lookup and the opening and downloading of documents. Everything is
 * process-wide and runs on one thread. Window calls go through
 * Docarium_Shell (docarium_shell.h). */
#ifndef DOCARIUM_H
#define DOCARIUM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "docarium_shell.h"

/* Logging: lines go to the shared ring as "Docarium: ", graded by their text. */
void Docarium_InitMessages(void);
int Docarium_message(const char *text, const char *detail);
int Docarium_MessageType(const char *joined);

/* --- Word index ("command.Index") --- */
enum { WX_NAME_SLOTS = 4096,
       WX_MAX_FILES = WX_NAME_SLOTS - 2 };

extern char WXFileName[4096];  // PATH_MAX
extern FILE *WXFile;
extern int minwordlen, maxwordlen;
extern uint32_t WXSuperIndex[257];
extern uint32_t WXFiles;
extern uint32_t WXFileIndex[WX_NAME_SLOTS];

const char *Init_WXFileName(void);
// 1 when the file was opened and its header checked against its size.
int open_index(const char *path);
// Closes the index and forgets its name (tests, and a new open_index).
void close_index(void);
// The postings offset of a word, 0 when absent (case-sensitive).
uint32_t find_word(const char *word);
// Appends one location per file group of the word; returns the group count.
int show_references(uint32_t postings, const char *word, std::vector<std::string> *list);
// File name k (1..N), "" for a number outside the table or a damaged name.
std::string GetFileName(uint32_t k);
int xstricmp(const char *a, const char *b);
int word_sort(const void *a, const void *b);

/* The arena: 8-byte aligned blocks from chunks of 64000 bytes, at most 256
 * chunks; blocks live until VMReset. */
enum { VM_CHUNK = 64000,
       VM_MAX_CHUNKS = 256 };
void *VMAlloc(size_t size, size_t count);
size_t VM_Used(void);
size_t VM_Maximum(void);
void VMReset(void);
int VM_ChunkCount(void);

/* --- Keyword files (".ddf") --- */
enum { KEYWORD_MAX = 75 };  // decoded keyword bytes (a 76-byte buffer)

struct TargetNode {
  TargetNode *Next;
  char *Target;
  int32_t Document;
};
struct KeywordNode {
  KeywordNode *Next;
  char *Keyword;
  TargetNode *Targets;
};
extern KeywordNode KeywordRoot, KeywordTerm;

// 1 when added, 0 when the arena is exhausted.
int Add_Index_Entry(const char *keyword, const char *target, int32_t row);
void Load_DDF_Index(const char *path, int32_t row);
int Load_Document_Index(int32_t row, int load);
// Decodes a key's '#' escapes; 0 (with a message) when longer than KEYWORD_MAX.
int Decode_Keyword(const char *key, char out[KEYWORD_MAX + 1]);
// The first keyword equal to the topic ignoring case, or none.
KeywordNode *Find_Keyword(const char *topic);
// Empties the list; the nodes stay in the arena (tests).
void Reset_Keywords(void);

/* --- Settings and catalogue --- */
enum { DOC_ROWS = 4096 };

struct Doc_Struct {
  char *Label, *File, *fileName, *KeyFile, *Language;
  int32_t SearchFlag;
  int32_t ParentRow;
  DocTreeItem TreeItem;
};
extern Doc_Struct Doc[DOC_ROWS];
extern int32_t Documents;
extern int Trace;
extern char *Root;
extern char *PrivateINIFile;
extern DocTreeItem Last_Bold;

// The text with "%s" replaced by arg and "%%" by '%'; nothing else changes.
std::string Docarium_Format(const char *text, const char *arg);
int Docarium_Init(void);
void Collect_Documents(void);
int32_t Add_Document_to_Index(const char *label, const char *file, const char *path,
                              const char *language);
int Fill_Tree(int unused);
DocTreeItem AddItemToTree(const char *label, int32_t row);
void Select_Topic(const char *location);
// Releases catalogue, keywords, arena, settings and index (tests).
void Docarium_Reset(void);

/* --- Word list --- */
struct WordList {
  int32_t ItemHeight = 12;
  std::vector<char> Block;
  std::vector<const char *> Words;
};
extern WordList *Docarium_Words;  // the panel's list, none before it exists
extern int32_t TeXcommandCount, LaTeXEnvironemntCount;
void WordList_Init(WordList *list, int32_t text_height);
int WordList_Fill_WordIndex(WordList *list);
int32_t WordList_Search(const WordList *list, const char *text, int exact);
std::string WordList_GetString(const WordList *list, int32_t position);

/* --- Topics and handlers --- */
extern char csbuf[128];
void Show_Topic(const char *topic, int open);
int Open_Target(const char *command, int exact);
void OnSearch(void);
void OnIndexChanged(void);
void OnTargetChanged(void);
void OnTargetActivate(void);
void OnGotoTarget(void);
void OnTreeActivate(DocTreeItem item);
void OnOpenDoc(void);

/* --- Opening and downloading --- */
extern std::string DocServer;
extern const char *Default_DocServer;
int Open_Document(const char *reference, const char *anchor);
int Open_Document_Item(DocTreeItem item, const char *anchor);
int IsValidPDF(const char *path);
// Starts a program from an argument vector without a shell: 0 or an errno.
// The process is collected when it ends; its id goes to started when given.
int Docarium_Spawn(const std::vector<std::string> &argv, pid_t *started = nullptr);
// How many started programs still run; in text, what the newest of those
// that ended with a failure since the last call says ("" for none).
int Docarium_Take_Failure(std::string *text);
int IsAbsoluteFileName(const char *name);
void init_DocServer(void);
void DocServer_Forget(void);  // the next init_DocServer reads DOCSERVER again
uint32_t Docarium_crc32(uint32_t running, const void *data, size_t length);
// A viewer's argument vector from a template (after the Root substitution).
std::vector<std::string> Expand_Template(const char *templ, const char *path, const char *anchor);
// Downloads url into path; the bytes received, 0 when nothing could start.
int64_t wxGet(int start, int end, const char *url, const char *path, int64_t expected,
              uint32_t *crc, int unused);

#endif
