/* The command channel between program instances, for every windowed
 * program: a server per program on a Unix-domain socket, the topic
 * "CommandLine", clients that hand over a command line. What an Execute
 * does is the program's hook; the rest is the same everywhere. All of it
 * runs on the main thread. */
#ifndef COMMAND_CHANNEL_H
#define COMMAND_CHANNEL_H

#include <string>

class MyServer;

/* The program's service name, read by Create_Server and SendCommand at
 * the moment of the call. */
extern std::string IPC_Service;

/* What an Execute on "CommandLine" does: called with the command line in
 * the locale's multibyte text. Null: the line is only logged. */
extern int (*Channel_Execute)(const char *line);
/* While Channel_Execute runs: the folder the sender worked in when it
 * connected, against which its relative file names read ("" when the
 * system cannot tell). */
extern std::string Channel_Sender_Folder;

/* The socket path of a service name: under the home folder while that is
 * ours and the path fits a socket, else in a private folder. "" when
 * there is none. */
std::string XService(const char *name);

/* A name too long for its place, made short as socket paths are:
 * "tilvex-" and 16 hex digits of the FNV-1a 64 hash of the name. */
std::string Channel_Short_Name(const std::string &name);

/* The server of IPC_Service, or null (a message says why). */
MyServer *Create_Server(void);
void Delete_Server(MyServer *server);

/* Hands a command line to the server of IPC_Service: 1 when a connection
 * was made, 0 when none could be. */
int SendCommand(const char *command_line);
/* The same to the server at a socket path. */
int Send_To_Socket(const std::string &path, const char *command_line);

#endif
