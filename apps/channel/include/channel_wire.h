/* The command channel's messages as the toolkit's IPC client writes them:
 * a code byte, then names as a 32-bit little-endian length and UTF-8
 * bytes, format bytes and data as a 32-bit length and its bytes. The
 * reader takes them from a buffer that grows as bytes arrive and refuses
 * a declared length past its bound as soon as the length is read. */
#ifndef CHANNEL_WIRE_H
#define CHANNEL_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace chan {

/* Message codes of the toolkit's protocol. */
enum Code : uint8_t {
  kExecute = 1,
  kRequest = 2,
  kPoke = 3,
  kAdviseStart = 4,
  kAdviseRequest = 5,
  kAdvise = 6,
  kAdviseStop = 7,
  kRequestReply = 8,
  kFail = 9,
  kConnect = 10,
  kDisconnect = 11,
};

/* Topic and item names, and the data of an Execute or a Poke. */
const size_t kNameMax = 256;
const size_t kDataMax = 1u << 20;

struct Message {
  uint8_t code = 0;
  std::string name;  // the topic of a connect, the item of the others
  uint8_t format = 0;
  std::string data;
};

enum class Read {
  NeedMore,  // the message is not whole yet
  Done,      // one message read; *used bytes taken
  TooLarge,  // a name or data longer than its bound
  Unknown,   // a code the server never takes (at this stage)
};

/* Reads the message at the front of bytes[0..n). Before the connection
 * is accepted only a connect header is taken; after it, everything but a
 * connect. */
Read read_message(const unsigned char *bytes, size_t n, bool connected, Message *m, size_t *used);

/* The server's own messages. */
void put_u32(std::string *out, uint32_t v);
void put_name(std::string *out, const std::string &name);
void put_data(std::string *out, const void *data, size_t size);

}  // namespace chan

#endif
