// The command channel between program instances.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/socket.h>

#include "channel.h"
#include "findel.h"
#include "plat_shell.h"
#include "quillet.h"

namespace {

// sun_path holds 107 bytes and the zero byte.
const size_t kSunPath = 107;

// FNV-1a: each byte is mixed in before the multiplication, and that order matters. The result is
// always 16 hex digits with leading zeros, which with the zero byte fills out. Programs that talk
// to each other must compute the same name, so the constants cannot change on one side alone.
std::string fnv1a64_hex(const std::string &text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  snprintf(out, sizeof out, "%016llx", (unsigned long long)h);
  return out;
}

// Text that the locale cannot express comes back as an empty string, so the result can be used
// without a null check.
std::string mb(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

}  // namespace

// Turns a service name into the path of a socket that both server and client can work out alone. A
// leading /tmp/ is replaced by the home folder: "/tmp/abc" with home /home/u gives /home/u/abc. An
// empty result means that no usable path exists, and callers have to test for it.
std::string XService(const char *name) {
  std::string home = plat_home();
  std::string rest = strncmp(name, "/tmp/", 5) == 0 ? name + 5 : name;
  std::string direct = home + "/" + rest;
  if (!home.empty() && direct.size() <= kSunPath && plat_folder_is_ours(home.c_str()))
    return direct;
  // A home too deep for a socket, or one others may write to: a private
  // folder, under a name every program derives the same way.
  std::string leaf = "tilvex-" + fnv1a64_hex(direct);
  char dir[4096];
  // The extra length covers the slash and the leaf: 7 bytes of prefix and 16 hex digits make 23,
  // so 24 in all.
  if (plat_private_dir(dir, sizeof dir, leaf.size() + 1) != 0) return "";
  std::string path = std::string(dir) + "/" + leaf;
  return path.size() <= kSunPath ? path : "";
}

// --- server ---------------------------------------------------------------

MyServer *Create_Server(void) {
  std::string path = XService(IPC_Service.c_str());
  struct stat st;
  // Something other than a socket at this path is left alone and the server does not start.
  // lstat() looks at a link itself, so a link counts as taken too.
  bool taken = !path.empty() && lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode);
  MyServer *server = new MyServer;
  bool ok = false;
  if (!path.empty() && !taken) {
    // The socket file appears inside Create(), so the mask has to be narrow before the call;
    // chmod() alone would come too late. The mask belongs to the whole process and is put back
    // whether or not Create() worked.
    mode_t old = umask(077);
    ok = server->Create(wxString(path.c_str(), wxConvLibc));
    umask(old);
    if (ok) ok = chmod(path.c_str(), 0700) == 0;
  }
  if (!ok) {
    KRVMessage("ERROR: DDE server failed to start ", path.c_str(), 5);
    delete server;
    return nullptr;
  }
  KRVMessage("INFO: DDE server started ", path.c_str(), 2);
  KRVMessage("INFO: DDE server ", "uses TCP", 2);
  return server;
}

void Delete_Server(MyServer *server) { delete server; }

// Connections other than the current one may outlive the server. Clearing their back pointer keeps
// their destructors from reaching into it.
MyServer::~MyServer() {
  Disconnect();
  for (MyConnection *c : live_) c->server_ = nullptr;
}

// The pointer is cleared before the delete, so nothing that runs meanwhile finds a connection that
// is going away.
void MyServer::Disconnect() {
  if (!connection) return;
  MyConnection *c = connection;
  connection = nullptr;
  delete c;
  KRVMessage("INFO: DDE server ", "Disconnected client", 2);
}

// Returning null refuses the client. Of several clients the newest becomes the current connection;
// the earlier ones stay in live_ until they are deleted.
wxConnectionBase *MyServer::OnAcceptConnection(const wxString &topic) {
  KRVMessage("INFO: DDE server OnAcceptConnection ", mb(topic).c_str(), 2);
  if (topic != "CommandLine") {
    KRVMessage("ERROR: DDE server ", "Unknown topic, connection refused", 5);
    return nullptr;
  }
  connection = new MyConnection(this);
  live_.push_back(connection);
  KRVMessage("INFO: DDE server ", "Connection accepted", 2);
  return connection;
}

// Takes itself out of the server's list and, if it was the current connection, clears that
// pointer. A null server_ means that the server went first.
MyConnection::~MyConnection() {
  if (!server_) return;
  if (server_->connection == this) server_->connection = nullptr;
  std::vector<MyConnection *> &live = server_->live_;
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// peer_ is negative until the first question, then 0 or 1, so the system is asked once per
// connection and a refusal is logged once. If the socket or the user id cannot be read, the peer
// is refused.
bool MyConnection::peer_is_ours() {
  if (peer_ < 0) {
    uid_t uid = (uid_t)-1;
    int fd = m_sock ? (int)m_sock->GetSocket() : -1;
    peer_ = fd >= 0 && plat_peer_uid(fd, &uid) == 0 && uid == getuid();
    if (!peer_) KRVMessage("ERROR: DDE server ", "Peer of another user refused", 5);
  }
  return peer_ == 1;
}

bool MyConnection::OnExecute(const wxString &, const void *data, size_t size,
                             wxIPCFormat format) {
  if (!peer_is_ours()) return false;
  // The text up to its zero byte, whatever size came with it.
  const char *bytes = (const char *)data;
  size_t n = bytes ? strnlen(bytes, size) : 0;
  wxString text = format == wxIPC_UTF8TEXT || format == wxIPC_TEXT ? wxString::FromUTF8(bytes, n)
                                                                    : wxString();
  // Here size counts bytes, so it is divided by the width of wchar_t: 40 bytes are 10 characters
  // of 4 bytes.
  if (format == wxIPC_UNICODETEXT) text = wxString((const wchar_t *)data, size / sizeof(wchar_t));
  std::string line = mb(text);
  KRVMessage("INFO: DDE server Execute ", line.c_str(), 2);
  Parse_Command_Line(line.c_str());
  return true;
}

// During the work *size is also a mark: 0 means that the item is unknown, 1 that the length is
// still to be taken from the text, and 3 is the exact length for "bytes[3]", sent without a zero
// byte.
const void *MyConnection::OnRequest(const wxString &, const wxString &item, size_t *size,
                                    wxIPCFormat) {
  *size = 0;
  if (!peer_is_ours()) return nullptr;
  wxString answer;
  if (item.StartsWith("Date")) {
    wxString rest = item.Mid(4);
    wxDateTime now = wxDateTime::Now();
    if (rest.empty()) {
      answer = now.Format();
      *size = 1;  // the text and its zero byte
    } else if (rest == "+len") {
      answer = now.FormatTime() + " " + now.FormatDate();
      *size = 1;  // set below: the text and its zero byte
    }
  }
  if (item == "bytes[3]") {
    answer = "123";
    *size = 3;
  }
  if (*size == 0) {
    KRVMessage("ERROR: DDE server Unknown requestOnExecute ", mb(item).c_str(), 2);
    return nullptr;
  }
  // The reply is kept in a member because the returned pointer is used after this method has
  // ended; a local string would be gone by then.
  answer_ = mb(answer);
  if (*size == 1) *size = answer_.size() + 1;
  KRVMessage("INFO: DDE server ", "OnRequest...", 2);
  return answer_.c_str();
}

bool MyConnection::OnPoke(const wxString &, const wxString &, const void *, size_t, wxIPCFormat) {
  KRVMessage("INFO: DDE server ", "OnPoke...", 2);
  return false;
}

bool MyConnection::OnStartAdvise(const wxString &, const wxString &item) {
  if (!peer_is_ours()) return false;
  KRVMessage("INFO: DDE server OnStartAdvise ", mb(item).c_str(), 2);
  advise_ = item;
  return true;
}

bool MyConnection::OnStopAdvise(const wxString &, const wxString &item) {
  KRVMessage("INFO: DDE server OnStopAdvise ", mb(item).c_str(), 2);
  advise_.clear();
  return true;
}

bool MyConnection::DoAdvise(const wxString &item, const void *data, size_t size,
                            wxIPCFormat format) {
  KRVMessage("INFO: DDE server Advice ", mb(item).c_str(), 2);
  return wxTCPConnection::DoAdvise(item, data, size, format);
}

// The object deletes itself, and its destructor takes it off the server's list. No member may be
// used after that.
bool MyConnection::OnDisconnect() {
  KRVMessage("INFO: DDE server ", "OnDisconnect()", 2);
  // The peer is gone: nothing more comes through this connection.
  delete this;
  return true;
}

// --- client ---------------------------------------------------------------

MyClient::~MyClient() { Disconnect(); }

// MakeConnection() calls this to create the object, which is why Connect() can cast the result to
// CmdConnection.
wxConnectionBase *MyClient::OnMakeConnection() { return new CmdConnection(this); }

bool MyClient::Connect(const wxString &host, const wxString &service, const wxString &topic) {
  // Keeps wx from showing its own error when no server answers; that is an ordinary outcome here,
  // reported by the return value.
  wxLogNull quiet;
  KRVMessage("INFO: DDE client ", "is connecting...", 2);
  connection = (CmdConnection *)MakeConnection(host, service, topic);
  return connection != nullptr;
}

// The order matters: both sides forget each other first, so closing the connection cannot reach
// back into the client, and the object is deleted once, here.
void MyClient::Disconnect() {
  if (!connection) return;
  CmdConnection *c = connection;
  connection = nullptr;
  c->forget_client();
  c->Disconnect();
  delete c;
  KRVMessage("INFO: DDE client ", "disconnected from server", 2);
}

const void *CmdConnection::Request(const wxString &item, size_t *size, wxIPCFormat format) {
  KRVMessage("INFO: DDE client ", "Request...", 2);
  return wxTCPConnection::Request(item, size, format);
}

bool CmdConnection::DoExecute(const void *data, size_t size, wxIPCFormat format) {
  KRVMessage("INFO: DDE client ", "Execute...", 2);
  bool ok = wxTCPConnection::DoExecute(data, size, format);
  if (!ok) KRVMessage("ERROR: DDE client ", "Execute failed!", 5);
  return ok;
}

bool CmdConnection::DoPoke(const wxString &item, const void *data, size_t size,
                           wxIPCFormat format) {
  KRVMessage("INFO: DDE client ", "Poke...", 2);
  return wxTCPConnection::DoPoke(item, data, size, format);
}

bool CmdConnection::OnAdvise(const wxString &, const wxString &, const void *, size_t,
                             wxIPCFormat) {
  KRVMessage("INFO: DDE client ", "OnAdvise...", 2);
  return true;
}

// The server closed the connection. The client's pointer is cleared before the object deletes
// itself, so a later Disconnect() finds nothing to delete.
bool CmdConnection::OnDisconnect() {
  KRVMessage("INFO: DDE client ", "OnDisconnect()", 2);
  if (client_) client_->connection = nullptr;
  delete this;
  return true;
}

// Sends one command line and closes the connection again. The service is a path, so wx uses a
// local socket. Returns 1 once the connection was made, which does not say that the command
// succeeded, and 0 if there is no path or no server.
int Send_To_Socket(const std::string &path, const char *command_line) {
  const char *host = "localhost", *topic = "CommandLine";
  MyClient *client = new MyClient;
  bool connected = !path.empty() && client->Connect(host, wxString(path.c_str(), wxConvLibc), topic);
  char text[512];
  snprintf(text, sizeof text, "Client host=\"%s\" port=\"%s\" topic=\"%s\" %s", host, path.c_str(),
           topic, connected ? "connected" : "failed to connect");
  KRVMessage("INFO: Connection ", text, 2);
  if (!connected) {
    delete client;
    return 0;
  }
  wxString line(command_line, wxConvLibc);
  // Bytes the locale cannot read are not dropped: UTF-8, else Latin-1.
  if (line.empty() && *command_line) line = wxString::FromUTF8(command_line);
  if (line.empty() && *command_line) line = wxString(command_line, wxConvISO8859_1);
  wxScopedCharBuffer utf8 = line.utf8_str();
  // The zero byte is sent along, hence the length plus one: "abc" goes out as 4 bytes. The pointer
  // is tested because OnDisconnect() may have cleared it.
  if (client->connection) client->connection->Execute(utf8.data(), utf8.length() + 1, wxIPC_UTF8TEXT);
  delete client;
  return 1;
}

// Uses the same service name as Create_Server(), so both arrive at the same socket path. A result
// of 0 tells the caller that no running instance took the line.
int SendCommand(const char *command_line) {
  KRVMessage("INFO: SendCommand ", command_line, 2);
  return Send_To_Socket(XService(IPC_Service.c_str()), command_line);
}
