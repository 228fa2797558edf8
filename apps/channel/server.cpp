// The command channel's server: accepts peers of our own user only,
// reads their messages without blocking and within bounds, and answers
// through the connection's callbacks.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/socket.h>

#include "channel.h"
#include "channel_wire.h"
#include "findel.h"
#include "plat_shell.h"

namespace {

const int kListenerId = 1;
const int kLinkId = 2;
// Peers served at once, and links one process may hold; more are closed
// at accept.
const size_t kMaxLinks = 16;
const size_t kLinksPerPeer = 4;
// A link that sends nothing for this long is closed (a peer connects,
// sends its command line and goes). TILVEX_CHANNEL_IDLE_MS is a test seam.
const int kIdleMs = 60000;

using Clock = std::chrono::steady_clock;

int idle_limit_ms() {
  const char *seam = getenv("TILVEX_CHANNEL_IDLE_MS");
  int ms = seam ? atoi(seam) : 0;
  return ms > 0 ? ms : kIdleMs;
}

// The peer's process id, or 0 when the system cannot tell.
pid_t peer_pid(wxSocketBase *sock) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt((int)sock->GetSocket(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return cred.pid;
}

// The folder a peer works in, read while it waits on its connection.
std::string peer_folder(pid_t pid) {
  if (pid <= 0) return std::string();
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/%d/cwd", (int)pid);
  ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, (size_t)n) : std::string();
}
// A read event takes at most this much before the loop runs again.
const size_t kChunk = 64 * 1024;
const int kChunksPerEvent = 4;
// Answers the peer has not read; a peer that reads nothing is dropped.
const size_t kOutMax = 64 * 1024;

// Sockets of servers that ended without removing theirs (a kill): our
// own names in the socket's folder on which nothing listens.
void remove_left_sockets(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string folder = path.substr(0, slash);
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (strncmp(e->d_name, "Tilvex.DDE.", 11) != 0 && strncmp(e->d_name, "tilvex-", 7) != 0) continue;
    std::string name = folder + "/" + e->d_name;
    struct stat st;
    sockaddr_un a = {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid() ||
        name.size() >= sizeof a.sun_path)
      continue;
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, name.c_str(), name.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0 && errno == ECONNREFUSED) unlink(name.c_str());
    close(fd);
  }
  closedir(d);
}

// The servers of this process, whose sockets go when it is told to end.
std::vector<MyServer *> &servers() {
  static std::vector<MyServer *> list;
  return list;
}

// SIGTERM and SIGINT, run from the event loop: the sockets are removed and
// the process ends through exit, so the engine's folder goes too.
void end_on_signal(int sig) {
  std::vector<MyServer *> list = servers();
  for (MyServer *server : list) delete server;
  exit(128 + sig);
}

std::string mb(const wxString &s) {
  wxCharBuffer b = s.mb_str(wxConvLibc);
  return b.data() ? std::string(b.data()) : std::string();
}

}  // namespace

// One accepted socket: what arrived and what waits to go out.
struct ChannelLink {
  uint64_t id = 0;
  wxSocketBase *sock = nullptr;
  pid_t pid = 0;
  std::string folder;       // the peer's working folder when it connected
  Clock::time_point heard;  // when it last sent a byte (or connected)
  std::string in, out;
  MyConnection *conn = nullptr;  // after an accepted connect header
  wxString topic;
  bool dispatching = false;  // a callback runs (it may run a nested loop)
  bool closing = false;      // close once the callback returns
};

// --- server ---------------------------------------------------------------

MyServer *Create_Server(void) {
  std::string path = XService(IPC_Service.c_str());
  MyServer *server = new MyServer;
  if (path.empty() || !server->Create(path)) {
    KRVMessage("ERROR: DDE server failed to start ", path.c_str(), 5);
    delete server;
    return nullptr;
  }
  static bool handled = false;
  if (wxTheApp && !handled) {
    handled = true;
    for (int sig : {SIGTERM, SIGINT}) wxTheApp->SetSignalHandler(sig, end_on_signal);
  }
  KRVMessage("INFO: DDE server started ", path.c_str(), 2);
  KRVMessage("INFO: DDE server ", "uses TCP", 2);
  return server;
}

void Delete_Server(MyServer *server) { delete server; }

MyServer::MyServer() : idle_timer_(this), alive_(std::make_shared<bool>(true)) {
  Bind(wxEVT_SOCKET, &MyServer::on_socket, this);
  Bind(wxEVT_TIMER, &MyServer::close_idle, this, idle_timer_.GetId());
  servers().push_back(this);
}

bool MyServer::Create(const std::string &path) {
  remove_left_sockets(path);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // A socket left by an earlier server is replaced; anything else stays.
    if (!S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0) return false;
  }
  wxUNIXaddress addr;
  addr.Filename(wxString(path.c_str(), wxConvLibc));
  mode_t old = umask(077);
  wxSocketServer *server = new wxSocketServer(addr, wxSOCKET_NOWAIT | wxSOCKET_REUSEADDR);
  umask(old);
  if (!server->IsOk() || chmod(path.c_str(), 0700) != 0 || lstat(path.c_str(), &st) != 0) {
    server->Destroy();
    return false;
  }
  // No program the process starts (TeX and its paused copies among them)
  // holds the channel's socket.
  fcntl((int)server->GetSocket(), F_SETFD, FD_CLOEXEC);
  listener_ = server;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  listener_->SetEventHandler(*this, kListenerId);
  listener_->SetNotify(wxSOCKET_CONNECTION_FLAG);
  listener_->Notify(true);
  idle_ms_ = idle_limit_ms();
  return true;
}

void MyServer::close_idle(wxTimerEvent &) {
  Clock::time_point now = Clock::now();
  std::vector<ChannelLink *> idle;
  for (ChannelLink *link : links_)
    if (!link->dispatching && !link->closing && now - link->heard > std::chrono::milliseconds(idle_ms_))
      idle.push_back(link);
  for (ChannelLink *link : idle) {
    KRVMessage("ERROR: DDE server ", "Idle connection closed", 5);
    if (link->conn) link->conn->OnDisconnect();
    close_link(link);
  }
}

MyServer::~MyServer() {
  servers().erase(std::remove(servers().begin(), servers().end(), this), servers().end());
  idle_timer_.Stop();
  Disconnect();
  *alive_ = false;
  std::vector<ChannelLink *> links;
  links.swap(links_);
  // A link whose callback still runs is freed when that returns.
  for (ChannelLink *link : links)
    if (!link->dispatching) free_link(link);
  if (listener_) {
    listener_->Notify(false);
    listener_->Destroy();
    // Only our own socket goes: another server may have taken the path.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ &&
        st.st_ino == ino_)
      unlink(path_.c_str());
  }
}

void MyServer::Disconnect() {
  if (!connection) return;
  ChannelLink *link = connection->link_;
  connection = nullptr;
  if (link) close_link(link);
  KRVMessage("INFO: DDE server ", "Disconnected client", 2);
}

MyConnection *MyServer::OnAcceptConnection(const wxString &topic) {
  KRVMessage("INFO: DDE server OnAcceptConnection ", mb(topic).c_str(), 2);
  if (topic != "CommandLine") {
    KRVMessage("ERROR: DDE server ", "Unknown topic, connection refused", 5);
    return nullptr;
  }
  connection = new MyConnection(this);
  KRVMessage("INFO: DDE server ", "Connection accepted", 2);
  return connection;
}

void MyServer::on_socket(wxSocketEvent &event) {
  if (event.GetId() == kListenerId) {
    if (event.GetSocketEvent() == wxSOCKET_CONNECTION) accept_all();
    return;
  }
  wxSocketBase *sock = event.GetSocket();
  ChannelLink *link = sock ? (ChannelLink *)sock->GetClientData() : nullptr;
  if (!link || link->closing) return;
  switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT:
      serve(link);
      break;
    case wxSOCKET_OUTPUT:
      send(link, std::string());
      break;
    case wxSOCKET_LOST:
      if (link->dispatching) {
        link->closing = true;
      } else {
        if (link->conn) link->conn->OnDisconnect();
        close_link(link);
      }
      break;
    default:
      break;
  }
}

void MyServer::accept_all() {
  while (wxSocketBase *sock = listener_->Accept(false)) {
    if (sock->IsOk()) fcntl((int)sock->GetSocket(), F_SETFD, FD_CLOEXEC);
    // The peer is asked before a byte of it is read.
    uid_t uid = (uid_t)-1;
    bool ours = sock->IsOk() && plat_peer_uid((int)sock->GetSocket(), &uid) == 0 && uid == getuid();
    if (!ours) KRVMessage("ERROR: DDE server ", "Peer of another user refused", 5);
    if (ours && links_.size() >= kMaxLinks) {
      KRVMessage("ERROR: DDE server ", "Too many connections, connection refused", 5);
      ours = false;
    }
    pid_t pid = ours ? peer_pid(sock) : 0;
    if (ours && pid > 0 &&
        (size_t)std::count_if(links_.begin(), links_.end(), [pid](const ChannelLink *l) { return l->pid == pid; }) >=
            kLinksPerPeer) {
      KRVMessage("ERROR: DDE server ", "Too many connections from one process, connection refused", 5);
      ours = false;
    }
    if (!ours) {
      sock->Destroy();
      continue;
    }
    ChannelLink *link = new ChannelLink;
    link->id = ++last_id_;
    link->sock = sock;
    link->pid = pid;
    link->folder = peer_folder(pid);
    link->heard = Clock::now();
    links_.push_back(link);
    // Only links can be idle: a server without one sleeps.
    if (!idle_timer_.IsRunning()) idle_timer_.Start(std::max(20, std::min(idle_ms_ / 4, 5000)));
    sock->SetFlags(wxSOCKET_NOWAIT);
    sock->SetClientData(link);
    sock->SetEventHandler(*this, kLinkId);
    sock->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_LOST_FLAG);
    sock->Notify(true);
  }
}

void MyServer::serve(ChannelLink *link) {
  // A message is in hand (a nested loop runs): the rest waits for it.
  if (link->dispatching) return;
  char buf[kChunk];
  for (int round = 0; round < kChunksPerEvent; round++) {
    wxSocketBase *sock = link->sock;
    sock->Read(buf, sizeof buf);
    size_t n = sock->LastReadCount();
    bool gone = sock->IsClosed() || (sock->Error() && sock->LastError() != wxSOCKET_WOULDBLOCK);
    if (n > 0) link->heard = Clock::now();
    link->in.append(buf, n);
    if (!handle_buffered(link)) return;
    if (gone) {
      if (link->conn) link->conn->OnDisconnect();
      close_link(link);
      return;
    }
    if (n == 0) return;
  }
  // More may wait: the loop runs first, then this link again. (A callback
  // that ran a nested loop also left the socket's reads to be asked again.)
  uint64_t id = link->id;
  CallAfter([this, id] {
    for (ChannelLink *l : links_)
      if (l->id == id && !l->closing) return serve(l);
  });
}

// Runs every whole message received; false when the link is gone.
bool MyServer::handle_buffered(ChannelLink *link) {
  for (;;) {
    chan::Message m;
    size_t used = 0;
    chan::Read r = chan::read_message((const unsigned char *)link->in.data(), link->in.size(),
                                      link->conn != nullptr, &m, &used);
    if (r == chan::Read::NeedMore) return true;
    if (r == chan::Read::TooLarge) {
      KRVMessage("ERROR: DDE server ", "Message too large, connection closed", 5);
      close_link(link);
      return false;
    }
    if (r == chan::Read::Unknown) {
      // The rest of the stream cannot be told apart: answer and close.
      KRVMessage("ERROR: DDE server ", "Unknown message, connection closed", 5);
      send(link, std::string(1, (char)chan::kFail));
      close_link(link);
      return false;
    }
    link->in.erase(0, used);
    if (!run(link, m)) return false;
  }
}

bool MyServer::run(ChannelLink *link, const chan::Message &m) {
  MyConnection *c = link->conn;
  wxString item = wxString::FromUTF8(m.name.data(), m.name.size());
  wxIPCFormat format = (wxIPCFormat)m.format;
  std::string reply;
  std::shared_ptr<bool> alive = alive_;
  link->dispatching = true;
  switch (m.code) {
    case chan::kConnect:
      c = OnAcceptConnection(item);
      if (c) {
        c->link_ = link;
        link->conn = c;
        link->topic = item;
      }
      reply = std::string(1, (char)(c ? chan::kConnect : chan::kFail));
      break;
    case chan::kExecute:
      c->OnExecute(link->topic, m.data.data(), m.data.size(), format);
      break;
    case chan::kRequest: {
      size_t size = wxNO_LEN;
      const void *data = c->OnRequest(link->topic, item, &size, format);
      if (!data) {
        reply = std::string(1, (char)chan::kFail);
        break;
      }
      if (size == wxNO_LEN)
        size = format == wxIPC_TEXT || format == wxIPC_UTF8TEXT ? strlen((const char *)data) + 1 : 0;
      reply = std::string(1, (char)chan::kRequestReply);
      chan::put_data(&reply, data, size);
      break;
    }
    case chan::kPoke:
      c->OnPoke(link->topic, item, m.data.data(), m.data.size(), format);
      break;
    case chan::kAdviseStart:
      reply = std::string(1, (char)(c->OnStartAdvise(link->topic, item) ? chan::kAdviseStart : chan::kFail));
      break;
    case chan::kAdviseStop:
      reply = std::string(1, (char)(c->OnStopAdvise(link->topic, item) ? chan::kAdviseStop : chan::kFail));
      break;
    case chan::kDisconnect:
      c->OnDisconnect();
      link->closing = true;
      break;
  }
  if (!*alive) {
    // The server went while the callback ran: what it left is ours to free.
    free_link(link);
    return false;
  }
  link->dispatching = false;
  if (!link->conn) link->closing = true;  // a refused topic
  if (!reply.empty()) send(link, reply);
  if (link->closing) {
    close_link(link);
    return false;
  }
  return true;
}

void MyServer::send(ChannelLink *link, const std::string &bytes) {
  link->out += bytes;
  while (!link->out.empty()) {
    link->sock->Write(link->out.data(), (wxUint32)link->out.size());
    size_t n = link->sock->LastWriteCount();
    if (n == 0) break;
    link->out.erase(0, n);
  }
  if (link->out.size() > kOutMax) {
    KRVMessage("ERROR: DDE server ", "Peer reads no answers, connection closed", 5);
    link->closing = true;
    if (!link->dispatching) close_link(link);
  }
}

void MyServer::close_link(ChannelLink *link) {
  if (link->dispatching) {
    link->closing = true;
    return;
  }
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (links_.empty()) idle_timer_.Stop();
  if (connection && connection == link->conn) connection = nullptr;
  free_link(link);
}

void MyServer::free_link(ChannelLink *link) {
  link->sock->SetClientData(nullptr);
  link->sock->Notify(false);
  link->sock->Destroy();
  delete link->conn;
  delete link;
}

// --- connection -----------------------------------------------------------

bool MyConnection::OnExecute(const wxString &, const void *data, size_t size, wxIPCFormat format) {
  // The text up to its zero byte, whatever size came with it.
  const char *bytes = (const char *)data;
  size_t n = bytes ? strnlen(bytes, size) : 0;
  wxString text = format == wxIPC_UTF8TEXT || format == wxIPC_TEXT ? wxString::FromUTF8(bytes, n)
                                                                   : wxString();
  if (format == wxIPC_UNICODETEXT) {
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (!wide.empty()) memcpy(&wide[0], data, wide.size() * sizeof(wchar_t));
    text = wxString(wide.c_str());
  }
  std::string line = mb(text);
  KRVMessage("INFO: DDE server Execute ", line.c_str(), 2);
  if (Channel_Execute) {
    Channel_Sender_Folder = link_ ? link_->folder : std::string();
    Channel_Execute(line.c_str());
    Channel_Sender_Folder.clear();
  }
  return true;
}

const void *MyConnection::OnRequest(const wxString &, const wxString &item, size_t *size,
                                    wxIPCFormat) {
  *size = 0;
  wxString answer;
  if (item.StartsWith("Date")) {
    wxString rest = item.Mid(4);
    wxDateTime now = wxDateTime::Now();
    if (rest.empty()) {
      // Counted here whatever format was asked: the text and its zero byte.
      answer = now.Format();
      *size = 1;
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
  KRVMessage("INFO: DDE server OnStartAdvise ", mb(item).c_str(), 2);
  advise_ = item;
  return true;
}

bool MyConnection::OnStopAdvise(const wxString &, const wxString &item) {
  KRVMessage("INFO: DDE server OnStopAdvise ", mb(item).c_str(), 2);
  advise_.clear();
  return true;
}

bool MyConnection::OnDisconnect() {
  KRVMessage("INFO: DDE server ", "OnDisconnect()", 2);
  return true;
}

bool MyConnection::DoAdvise(const wxString &item, const void *data, size_t size,
                            wxIPCFormat format) {
  KRVMessage("INFO: DDE server Advice ", mb(item).c_str(), 2);
  if (!link_ || link_->closing) return false;
  wxScopedCharBuffer name = item.utf8_str();
  std::string bytes(1, (char)chan::kAdvise);
  chan::put_name(&bytes, std::string(name.data(), name.length()));
  bytes.push_back((char)format);
  chan::put_data(&bytes, data, size);
  server_->send(link_, bytes);
  return true;
}
