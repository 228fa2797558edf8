// The downloader against servers of our own on 127.0.0.1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "download.h"
#include "file_text.h"
#include "loopback_server.h"
#include "run_command.h"

namespace {

// Runs Download_File against loopback servers and checks three things: the status, the result
// record and what is left on disk. Each test gets two new folders from the fixture, one that the
// server serves and one that downloads are written to, so a listing of the second shows what a
// call left behind. A folder is made under HOME and removed with its contents when its object goes
// out of scope, which also happens after a failed assertion. Its listing skips names that start
// with a dot, "." and ".." among them.
struct Folder {
  std::string path;
  Folder() {
    std::string pattern = std::string(getenv("HOME")) + "/dl-XXXXXX";
    // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable buffer.
    // Copying the string's characters leaves out the terminator, which is added by hand.
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back(0);
    path = mkdtemp(b.data());
  }
  ~Folder() { run_command("rm -rf " + shell_quote(path)); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR *d = opendir(path.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
  }
};

// Returning 0 from the progress callback ends the transfer as DL_ABORTED; returning 1 lets it go
// on.
int stop_at_once(void *, int64_t, int64_t) { return 0; }

class Download : public ::testing::Test {
 protected:
  Folder served, here;
  std::string body;
  void SetUp() override {
    // 7919 % 26 is 15, so the letters run a, p, e, t and repeat only after 26 bytes. The largest
    // product, 199999 * 7919, still fits an int.
    for (int i = 0; i < 200000; i++) body += (char)('a' + (i * 7919) % 26);
    write_file(served.path + "/pkg.bin", body);
  }
};

TEST_F(Download, FetchesTheWholeFileWithItsChecksum) {
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  std::string target = here.path + "/pkg.bin";
  // The target already exists, so success also has to replace it.
  write_file(target, "old");
  Download_Result r;
  int64_t seen = 0;
  Download_Options o;
  Download_Defaults(&o);
  o.user = &seen;
  // A lambda without captures converts to a plain function pointer, so the count travels through
  // user. Each report overwrites the last, so seen ends as the final one, which must be the whole
  // size.
  o.progress = [](void *user, int64_t received, int64_t) {
    *(int64_t *)user = received;
    return 1;
  };
  ASSERT_EQ(DL_OK, Download_File(server.url("/pkg.bin").c_str(), target.c_str(), &o, &r)) << r.error;
  EXPECT_EQ(body, read_file(target));
  EXPECT_EQ((int64_t)body.size(), r.received);
  EXPECT_EQ((uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()), r.crc);
  EXPECT_EQ(200, r.http_code);
  EXPECT_EQ((int64_t)body.size(), seen);
  EXPECT_EQ(std::vector<std::string>{"pkg.bin"}, here.names());
}

// Every failure leaves the folder as it was: no target, no temporary file.
TEST_F(Download, FailuresLeaveNoFile) {
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  // A third folder keeps the key and certificate out of both the served files and the listing
  // checked below. It is declared before the TLS server and so outlives it.
  Folder keys;
  std::string cert = keys.path + "/cert.pem", key = keys.path + "/key.pem";
  CommandResult made = run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                   " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                   key + " -out " + cert);
  ASSERT_EQ(0, made.status) << made.out;
  LoopbackServer tls(served.path, cert, key);
  ASSERT_TRUE(tls.ok());

  struct Row {
    const char *what;
    std::string url;
    Download_Status want;
    bool abort;
    // Only one row sets this: 1000 bytes against a body of 200000.
    int64_t max;
  };
  std::vector<Row> rows = {
      {"404", server.url("/missing.bin"), DL_HTTP_ERROR, false, 0},
      {"short body", server.url("/short"), DL_SHORT, false, 0},
      {"redirect to ftp", server.url("/redirect?to=ftp://127.0.0.1/pkg.bin"), DL_BAD_URL, false, 0},
      {"redirect to file", server.url("/redirect?to=file:///etc/passwd"), DL_BAD_URL, false, 0},
      {"ftp url", "ftp://127.0.0.1:" + std::to_string(server.port) + "/pkg.bin", DL_BAD_URL, false, 0},
      {"file url", "file://" + served.path + "/pkg.bin", DL_BAD_URL, false, 0},
      {"stall", server.url("/stall"), DL_TIMEOUT, false, 0},
      {"abort", server.url("/stall"), DL_ABORTED, true, 0},
      {"larger than allowed", server.url("/pkg.bin"), DL_TOO_LARGE, false, 1000},
      {"self-signed", tls.url("/pkg.bin", true), DL_TLS, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string target = here.path + "/pkg.bin";
    Download_Options o;
    Download_Defaults(&o);
    // The stalled row ends after about a second of silence; the abort row uses the same URL and
    // differs only in its callback.
    o.low_speed_time = 1;
    // The TLS handshake on a loaded machine can take seconds: only the
    // stalled body may end in a timeout.
    o.connect_timeout = 60;
    o.max_bytes = row.max;
    if (row.abort) o.progress = stop_at_once;
    Download_Result r;
    EXPECT_EQ(row.want, Download_File(row.url.c_str(), target.c_str(), &o, &r)) << r.error;
    EXPECT_NE("", std::string(r.error));
    EXPECT_TRUE(here.names().empty());
  }
}

// A server that trickles is cut off: by the slow-rate rule while it stays
// below the rate (the defaults' rate is one no real link falls under), by
// the overall deadline when the rule would let it go on.
TEST_F(Download, TricklingServersEnd) {
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  write_file(served.path + "/small.bin", std::string(200, 'x'));
  Download_Options defaults;
  Download_Defaults(&defaults);
  EXPECT_GE(defaults.low_speed_limit, 256);
  EXPECT_GT(defaults.deadline_floor, 0);
  // clang-format off
  struct Row {
    const char *what;
    long limit, time, floor;
    // Text the error must contain. An empty string is found in any text, so the first row checks
    // the status alone.
    const char *error;
  } rows[] = {
      {"below the rate", defaults.low_speed_limit, 1, defaults.deadline_floor, ""},
      {"past the deadline", 100, 60, 1, "not complete after"},
  };
  // clang-format on
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Download_Options o = defaults;
    o.low_speed_limit = row.limit;
    // In the second row 20 bytes a second is also below the limit of 100, but the rule needs 60
    // such seconds and the file lasts 10, so only the deadline can end it.
    o.low_speed_time = row.time;
    o.deadline_floor = row.floor;
    Download_Result r;
    time_t start = time(nullptr);
    // 20 bytes a second: 10 s for the whole file.
    EXPECT_EQ(DL_TIMEOUT, Download_File(server.url("/trickle/small.bin?every=0.05").c_str(),
                                        (here.path + "/small.bin").c_str(), &o, &r));
    // Well short of the 10 seconds a full transfer takes, so the server's own end cannot pass for
    // a cut-off.
    EXPECT_LT(time(nullptr) - start, 8);
    EXPECT_NE(std::string(r.error).find(row.error), std::string::npos) << r.error;
    EXPECT_TRUE(here.names().empty());
  }
  // A transfer at the rate ends whole within its deadline.
  Download_Options o = defaults;
  // One byte every 5 ms is about 200 bytes a second, far above this limit.
  o.low_speed_limit = 10;
  o.deadline_floor = 1;
  EXPECT_EQ(DL_OK, Download_File(server.url("/trickle/small.bin?every=0.005").c_str(),
                                 (here.path + "/small.bin").c_str(), &o, nullptr));
}

TEST_F(Download, AFailureKeepsAnOldFile) {
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  std::string target = here.path + "/pkg.bin";
  write_file(target, "old");
  // Null options and a null result are both accepted.
  EXPECT_EQ(DL_HTTP_ERROR, Download_File(server.url("/none").c_str(), target.c_str(), nullptr, nullptr));
  EXPECT_EQ("old", read_file(target));
  EXPECT_EQ(std::vector<std::string>{"pkg.bin"}, here.names());
}

TEST_F(Download, AnUnwritableFolderFailsCleanly) {
  LoopbackServer server(served.path);
  ASSERT_TRUE(server.ok());
  Download_Result r;
  EXPECT_EQ(DL_FILE, Download_File(server.url("/pkg.bin").c_str(), (here.path + "/no/such/x").c_str(),
                                   nullptr, &r));
  // The missing parents are not created either: a folder "no" would show up here.
  EXPECT_TRUE(here.names().empty());
}

}  // namespace
