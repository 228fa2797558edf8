// The command channel's client: the toolkit's IPC client, logging each
// step, and SendCommand.
#include <stdio.h>

#include <string>

#include <wx/log.h>

#include "channel.h"
#include "findel.h"

// Delivers one command line per connection: SendCommand turns the service name into a socket path,
// and Send_To_Socket connects, sends the text as UTF-8 and deletes the client, whose destructor
// disconnects. MyClient and CmdConnection point at each other, and the side that ends the link
// first clears the pointer to itself or to the connection, so the connection is deleted once.
MyClient::~MyClient() { Disconnect(); }

wxConnectionBase *MyClient::OnMakeConnection() { return new CmdConnection(this); }

bool MyClient::Connect(const wxString &host, const wxString &service, const wxString &topic) {
  wxLogNull quiet;
  KRVMessage("INFO: DDE client ", "is connecting...", 2);
  // MakeConnection returns the object OnMakeConnection created, which makes the cast valid, or
  // null on failure.
  connection = (CmdConnection *)MakeConnection(host, service, topic);
  return connection != nullptr;
}

void MyClient::Disconnect() {
  if (!connection) return;
  CmdConnection *c = connection;
  // Both pointers are cut before the connection goes, so a repeated call returns at once and
  // OnDisconnect cannot reach the client.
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

bool CmdConnection::OnDisconnect() {
  KRVMessage("INFO: DDE client ", "OnDisconnect()", 2);
  if (client_) client_->connection = nullptr;
  // Nothing may touch a member after this; the client's pointer is already null, so its destructor
  // will not delete again.
  delete this;
  return true;
}

int Send_To_Socket(const std::string &path, const char *command_line) {
  const char *host = "localhost", *topic = "CommandLine";
  MyClient *client = new MyClient;
  bool connected = !path.empty() && client->Connect(host, wxString(path.c_str(), wxConvLibc), topic);
  char text[512];
  // A long path is cut to fit the buffer in this message only.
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
  // Latin-1 gives every byte a character, so this last attempt cannot fail.
  if (line.empty() && *command_line) line = wxString(command_line, wxConvISO8859_1);
  wxScopedCharBuffer utf8 = line.utf8_str();
  // OnDisconnect may have cleared the pointer by now. The added 1 sends the zero byte too: "abc"
  // goes as 4 bytes.
  if (client->connection) client->connection->Execute(utf8.data(), utf8.length() + 1, wxIPC_UTF8TEXT);
  delete client;
  return 1;
}

int SendCommand(const char *command_line) {
  KRVMessage("INFO: SendCommand ", command_line, 2);
  return Send_To_Socket(XService(IPC_Service.c_str()), command_line);
}
