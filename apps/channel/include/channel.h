/* The command channel's classes. The server is our own: it refuses a
 * peer of another user before reading anything, reads the toolkit
 * client's messages without blocking and within their bounds, and hands
 * them to the connection's callbacks. The client is the toolkit's. */
#ifndef CHANNEL_H
#define CHANNEL_H

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/sckipc.h>
#include <wx/timer.h>

#include "command_channel.h"

class MyConnection;
class wxSocketBase;
class wxSocketEvent;
class wxSocketServer;
struct ChannelLink;
namespace chan {
struct Message;
}

class MyServer : public wxEvtHandler {
 public:
  MyServer();
  ~MyServer() override;
  /* Listens on a socket path (made under umask 077, then 0700). */
  bool Create(const std::string &path);
  /* A new connection for the topic, or null to refuse it. */
  MyConnection *OnAcceptConnection(const wxString &topic);
  /* Drops the connection accepted last. */
  void Disconnect();
  /* The connection accepted last, while its peer is connected. */
  MyConnection *connection = nullptr;

 private:
  friend class MyConnection;
  void on_socket(wxSocketEvent &event);
  void accept_all();
  void serve(ChannelLink *link);
  bool handle_buffered(ChannelLink *link);
  bool run(ChannelLink *link, const chan::Message &m);
  void send(ChannelLink *link, const std::string &bytes);
  void close_link(ChannelLink *link);
  static void free_link(ChannelLink *link);
  void close_idle(wxTimerEvent &event);

  wxSocketServer *listener_ = nullptr;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<ChannelLink *> links_;
  uint64_t last_id_ = 0;
  /* Links that sent nothing for a while are closed: idle peers never hold
   * every place. */
  wxTimer idle_timer_;
  int idle_ms_ = 0;
  /* False once the server is gone, for a callback that outlived it. */
  std::shared_ptr<bool> alive_;
};

/* The server side of one accepted connection; owned by the server. */
class MyConnection {
 public:
  explicit MyConnection(MyServer *server) : server_(server) {}
  bool OnExecute(const wxString &topic, const void *data, size_t size, wxIPCFormat format);
  const void *OnRequest(const wxString &topic, const wxString &item, size_t *size,
                        wxIPCFormat format);
  bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
              wxIPCFormat format);
  bool OnStartAdvise(const wxString &topic, const wxString &item);
  bool OnStopAdvise(const wxString &topic, const wxString &item);
  bool OnDisconnect();
  /* Sends advise data to the peer. */
  bool DoAdvise(const wxString &item, const void *data, size_t size, wxIPCFormat format);

 private:
  friend class MyServer;
  MyServer *server_;
  ChannelLink *link_ = nullptr;
  wxString advise_;
  std::string answer_;
};

class CmdConnection;

class MyClient : public wxTCPClient {
 public:
  ~MyClient() override;
  wxConnectionBase *OnMakeConnection() override;
  bool Connect(const wxString &host, const wxString &service, const wxString &topic);
  void Disconnect();
  CmdConnection *connection = nullptr;
};

class CmdConnection : public wxTCPConnection {
 public:
  explicit CmdConnection(MyClient *client) : client_(client) {}
  const void *Request(const wxString &item, size_t *size = nullptr,
                      wxIPCFormat format = wxIPC_TEXT) override;
  bool OnAdvise(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override;
  bool OnDisconnect() override;
  void forget_client() { client_ = nullptr; }

 protected:
  bool DoExecute(const void *data, size_t size, wxIPCFormat format) override;
  bool DoPoke(const wxString &item, const void *data, size_t size, wxIPCFormat format) override;

 private:
  MyClient *client_;
};

#endif
