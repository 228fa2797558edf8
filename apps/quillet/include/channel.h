/* The command channel's toolkit classes: a server per program on a
 * Unix-domain socket, the topic "CommandLine", clients that hand over a
 * command line. Peers of another user are refused. */
#ifndef QUILLET_CHANNEL_H
#define QUILLET_CHANNEL_H

#include <string>
#include <vector>

#include <wx/sckipc.h>

class MyConnection;

class MyServer : public wxTCPServer {
 public:
  ~MyServer() override;
  wxConnectionBase *OnAcceptConnection(const wxString &topic) override;
  void Disconnect();
  /* The connection accepted last, while its peer is connected. */
  MyConnection *connection = nullptr;

 private:
  friend class MyConnection;
  /* Every connection still open: they outlive the server until their
   * peers go, and must not reach back into it then. */
  std::vector<MyConnection *> live_;
};

class MyConnection : public wxTCPConnection {
 public:
  explicit MyConnection(MyServer *server) : server_(server) {}
  ~MyConnection() override;
  bool OnExecute(const wxString &topic, const void *data, size_t size,
                 wxIPCFormat format) override;
  const void *OnRequest(const wxString &topic, const wxString &item, size_t *size,
                        wxIPCFormat format) override;
  bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
              wxIPCFormat format) override;
  bool OnStartAdvise(const wxString &topic, const wxString &item) override;
  bool OnStopAdvise(const wxString &topic, const wxString &item) override;
  bool OnDisconnect() override;

 protected:
  bool DoAdvise(const wxString &item, const void *data, size_t size, wxIPCFormat format) override;

 private:
  friend class MyServer;
  /* The peer runs as our user; asked once, before anything it sends runs. */
  bool peer_is_ours();
  MyServer *server_;
  int peer_ = -1;  // -1 not asked, 0 refused, 1 ours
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

/* Sends a command line to the server at a socket path; as SendCommand. */
int Send_To_Socket(const std::string &path, const char *command_line);

#endif
