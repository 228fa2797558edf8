// The filters as PostScript sees them: opened by name through `filter`,
// read and written through the file table, closed with their sources.
#include <string.h>
#include <zlib.h>

#include "codec_support.h"
#include "filekind.h"
#include "ps_env.h"
#include "psfilter.h"

namespace {

// Runs PostScript against one interpreter that is started once and shared by the tests. SetUp
// clears the operand stack, the error state and the messages; TearDown closes the file slots and
// frees the queued buffer chunks, so a test may leave files open. The helpers cover the usual
// path: push a source string, run the text that opens a filter, take the slot off the stack, drain
// it and close it.
struct Filter : ::testing::Test {
  static void SetUpTestSuite() {
    // Googletest may call this again, for example when tests are repeated, and the interpreter
    // must not be started twice. A failed assertion returns before the flag is set, so a failed
    // start is tried again.
    static bool started = false;
    if (!started) {
      ASSERT_EQ(psenv::start(), 1);
      // Dictionary brackets, which the kernel leaves to start-up code.
      ASSERT_EQ(PS_exec_String("userdict begin (<<) cvn { mark } def (>>) cvn { counttomark 2 idiv "
                               "dup dict begin { def } repeat pop currentdict end } def end"),
                0);
    }
    started = true;
  }
  // The messages are cleared last, so that whatever the reset and the PostScript line post is not
  // mistaken for output of the test.
  void SetUp() override {
    PS_VSP = 0;
    Reset_PS();
    PS_exec_String("$error /newerror false put");
    psenv::messages().clear();
  }
  // Slots go first, because a stream still open on the buffer queue may be using its chunks.
  // PS_closefile is called for every number, including slots that are already free.
  void TearDown() override {
    for (int32_t i = 0; i < PS_FILESLOTS; i++) PS_closefile(i);
    while (PS_BufferChunk_Struct *c = BufferRP) {
      // The link is read before the chunk holding it is freed.
      BufferRP = c->next;
      _xfree(c, "test");
    }
    // The write pointer would otherwise still refer to a freed chunk, and the next BufferWrite
    // stream would go on from there.
    BufferWP = nullptr;
  }

  static void push(const std::string &bytes) {
    PSOBJ_Struct o = kenv::string(bytes);
    PS_PushObj(&o);
  }
  // The slot of the file object on top, popped.
  static int32_t pop_file() {
    // Googletest's ASSERT macros cannot be used in a function that returns a value, so the failure
    // is recorded here and the test below leaves with -1. An operand that is not a file stays on
    // the stack.
    EXPECT_GE(PS_VSP, 1);
    if (PS_VSP < 1 || PS_TYPE(PS_VStack[PS_VSP - 1]) != PST_FILE) return -1;
    return PS_VStack[--PS_VSP].value.i;
  }
  // Reads on after short counts and stops at zero or a negative result, so a decoding error looks
  // like the end of the data. A null file gives an empty string. The slot stays open, at its end.
  static std::string drain(int32_t slot) {
    std::string s;
    PS_FILE_Struct *f = PS_fileptr(slot);
    char buf[4096];
    for (int32_t n; f && (n = psread(f, buf, sizeof buf)) > 0;) s.append(buf, (size_t)n);
    return s;
  }
  // Decodes bytes through a filter opened by the PostScript text that
  // follows the source string (`/ASCIIHexDecode filter`).
  static std::string decode(const std::string &bytes, const std::string &open) {
    push(bytes);
    // A refused open returns "<error>" and drops the operands, which keeps it apart from a filter
    // that opens and delivers nothing. Bad data found later just shortens the result.
    if (psenv::run(open) != 0) {
      PS_VSP = 0;
      return "<error>";
    }
    int32_t slot = pop_file();
    std::string out = drain(slot);
    PS_closefile(slot);
    return out;
  }
  static int open_slots() {
    int n = 0;
    for (int32_t i = 0; i < PS_FILESLOTS; i++) n += PS_File[i].save_level >= 0;
    return n;
  }
  static int32_t error_name() {
    PSOBJ_Struct *v = PS_dictvalue(PS_Error, PS_LookUp_Name("errorname", 0));
    return v ? v->value.i : 0;
  }
};

TEST_F(Filter, UnknownNamesAndBadOperands) {
  // Counted first, so that a slot claimed for a source or filter and not given back after an error
  // shows as a difference.
  int before = open_slots();
  push("abc");
  EXPECT_EQ(psenv::run("/NoSuchFilter filter"), undefinedfiltername);
  EXPECT_TRUE(psenv::posted("Call unknown Filter: NoSuchFilter"));
  EXPECT_EQ(open_slots(), before);
  ASSERT_EQ(PS_VSP, 2);  // the operands are back
  EXPECT_EQ(PS_TYPE(PS_VStack[1]), PST_NAME);
  PS_VSP = 0;
  // A name that filterdict holds runs what it holds.
  ASSERT_EQ(psenv::run("filterdict /Upper { pop (XYZ) } put (abc) /Upper filter"), 0);
  // The procedure popped (abc) and left its own string. A depth of 1 shows that the filter name
  // was taken away before the procedure ran.
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(std::string((char *)PS_VStack[0].value.s, PS_VStack[0].length), "XYZ");
  PS_VSP = 0;
  // clang-format off
  struct Case {
    // The rows cover too few operands, wrong types and values out of range. In the /Columns row,
    // 100000000 columns of 4 colours at 8 bits make 3.2e9 bits a row, more than a signed 32-bit
    // number holds, so the size has to be refused before it is used.
    const char *ps;
    int32_t error;
  } cases[] = {
      {"/ASCIIHexDecode filter", stackunderflow},
      {"5 /ASCIIHexDecode filter", typecheck},
      {"(x) << /CloseSource 1 >> /ASCIIHexDecode filter", typecheck},
      {"(x) << /Predictor 3 >> /FlateDecode filter", rangecheck},
      {"(x) << /Predictor (2) >> /FlateDecode filter", typecheck},
      {"(x) << /Predictor 12 /Colors 5 >> /FlateDecode filter", rangecheck},
      {"(x) << /Predictor 12 /Columns 100000000 /Colors 4 >> /FlateDecode filter", rangecheck},
      {"(x) /FlateEncode filter", typecheck},
      {"5 /LZWEncode filter", typecheck},
      {"(x) 1 /eexecDecode filter", typecheck},
      {"(x) /PFBDecode filter", typecheck},
      {"(x) << /EODString (a) >> /SubFileDecode filter", undefined},
      {"(x) 0 (a) 5 /SubFileDecode filter", typecheck},
      {"(x) -1 (a) /SubFileDecode filter", rangecheck},
      {"(x) /ProcDecode filter", typecheck},
      {"5 /NullEncode filter", typecheck},
      {"1 /stringDecode filter", typecheck},
  };
  // clang-format on
  for (const Case &c : cases) {
    EXPECT_EQ(psenv::run(c.ps), c.error) << c.ps;
    // Matters most for rows with a valid source string: a slot made for it before the parameters
    // were refused has to be free again.
    EXPECT_EQ(open_slots(), before) << c.ps;
    PS_VSP = 0;
  }
}

TEST_F(Filter, TextDecodersOverStrings) {
  // White space is skipped and case does not matter. The single digit before '>' is completed with
  // a zero: 4 becomes 0x40.
  EXPECT_EQ(decode("4a 4B4>", "/ASCIIHexDecode filter"), "\x4a\x4b\x40");
  // The 'x' ends the data while the digit 4 still waits for its partner, so no byte comes out and
  // a warning is posted instead.
  EXPECT_EQ(decode("4x", "/ASCIIHexDecode filter"), "");
  EXPECT_TRUE(psenv::posted("ASCIIHeXDecode Warning: ioerror"));
  // In ASCII85 a single 'z' stands for four zero bytes.
  EXPECT_EQ(decode("z~>", "/ASCII85Decode filter"), std::string(4, '\0'));
  EXPECT_EQ(decode("87cURD]j7BEbo7~>", "/ASCII85Decode filter"), "Hello world");
  // Length byte 2 copies the next 3 bytes; 0xFE repeats the next one 257 - 254 = 3 times; 0x80
  // ends the data. The literal is split after \x02 because A, B and C would be read as more hex
  // digits of the escape.
  EXPECT_EQ(decode(std::string("\x02"
                               "ABC\xfe"
                               "Z\x80",
                               7),
                   "/RunLengthDecode filter"),
            "ABCZZZ");
  std::string text = csup::text(csup::sample(3000, 4));
  csup::Bytes lzw((size_t)LZWE_BOUND(text.size()) + 4);
  LZWE_State st;
  LZWE_Init(&st);
  int32_t n = LZWE_Encode(&st, (const uint8_t *)text.data(), (int32_t)text.size(), lzw.data());
  // Finish appends what the encoder still holds behind the n bytes already written. Without it the
  // stream would lack its end.
  n += LZWE_Finish(&st, lzw.data() + n);
  EXPECT_EQ(decode(std::string((char *)lzw.data(), (size_t)n), "/LZWDecode filter"), text);
}

TEST_F(Filter, MadeUpSourcesCloseWithTheFilterFilesOnlyWithCloseSource) {
  push("41>");
  ASSERT_EQ(psenv::run("/ASCIIHexDecode filter"), 0);
  int32_t slot = pop_file();
  // `link` holds the source slot plus one, so that 0 can mean no source.
  int32_t source = (int32_t)PS_File[slot].link - 1;
  ASSERT_GE(source, 0);
  EXPECT_STREQ(PS_File[source].name, ".StringDecode.");
  PS_closefile(slot);
  EXPECT_LT(PS_File[source].save_level, 0);

  // A file given by the caller outlives the filter unless CloseSource hands it over. The slot made
  // for a string, tested above, has no other owner and goes with the filter.
  for (bool close_source : {false, true}) {
    int32_t file;
    std::string data = "414243";
    csup::write_file("hex.txt", csup::bytes(data));
    ASSERT_EQ(PS_file("hex.txt", "rb", &file), 0);
    PSOBJ_Struct fo = PS_FileObj(file);
    PS_PushObj(&fo);
    ASSERT_EQ(psenv::run(close_source ? "<< /CloseSource true >> /ASCIIHexDecode filter"
                                      : "/ASCIIHexDecode filter"),
              0);
    slot = pop_file();
    EXPECT_EQ(drain(slot), "ABC");
    PS_closefile(slot);
    EXPECT_EQ(PS_File[file].save_level < 0, close_source);
    // On the second round the slot is already closed, and closing it again has to be harmless.
    PS_closefile(file);
  }
}

TEST_F(Filter, AClosedSourceSlotHandedOutAgainEndsTheData) {
  int32_t file;
  // 2000 digits decode to 1000 bytes, more than one window, so the filter would need its source
  // again after the first read.
  csup::write_file("hex2.txt", csup::bytes(std::string(2000, '4')));
  ASSERT_EQ(PS_file("hex2.txt", "rb", &file), 0);
  PSOBJ_Struct fo = PS_FileObj(file);
  PS_PushObj(&fo);
  ASSERT_EQ(psenv::run("/ASCIIHexDecode filter"), 0);
  int32_t slot = pop_file();
  char buf[10];
  EXPECT_EQ(psread(PS_fileptr(slot), buf, 10), 10);
  PS_closefile(file);
  int32_t other;
  ASSERT_EQ(PS_stringfile((const uint8_t *)"4142", 4, &other), 0);
  ASSERT_EQ(other, file);               // the same slot, another file
  // The first read decoded a window of 256 bytes and handed out 10, which leaves 246. The next
  // refill must notice that the slot now belongs to another file, although its number is the same.
  EXPECT_EQ(drain(slot).size(), 246u);  // what was decoded before, not the stranger's bytes
  // A file object naming the slot the filter is about to get (left over
  // from a closed file) is no source.
  PS_closefile(other);
  PS_closefile(slot);
  // The search names a free slot without claiming it. Were the stale object accepted, the filter
  // would take that very slot and become its own source.
  fo.value.i = Search_Free_File("probe");  // stays free: the next open takes it
  PS_PushObj(&fo);
  int32_t got;
  EXPECT_EQ(PS_fileFilter(PS_LookUp_Name("ASCIIHexDecode", 0), &got), ioerror);
  EXPECT_LT(PS_File[fo.value.i].save_level, 0);
  PS_VSP = 0;
}

TEST_F(Filter, FlateAndLZWEncodersRoundTripThroughFiles) {
  std::string data = csup::text(csup::sample(70000, 6));
  for (const char *name : {"FlateEncode", "LZWEncode"}) {
    int32_t file;
    ASSERT_EQ(PS_file("enc.bin", "wb", &file), 0);
    PSOBJ_Struct fo = PS_FileObj(file);
    PS_PushObj(&fo);
    ASSERT_EQ(psenv::run(std::string("/") + name + " filter"), 0);
    int32_t slot = pop_file();
    pswrite(PS_fileptr(slot), data.data(), (int32_t)data.size());
    // The filter is closed before its target, because closing it writes out what the encoder still
    // holds.
    PS_closefile(slot);
    EXPECT_GE(PS_File[file].save_level, 0);  // the target stays open
    PS_closefile(file);
    std::string decoder = std::string(name) == "FlateEncode" ? "FlateDecode" : "LZWDecode";
    // The file opened here has no handle left once its filter is popped. Closing the filter leaves
    // it open, and TearDown closes it.
    ASSERT_EQ(psenv::run("(enc.bin) (r) file /" + decoder + " filter"), 0);
    slot = pop_file();
    EXPECT_EQ(drain(slot), data) << name;
    PS_closefile(slot);
    // Ghostscript, where installed, decodes the same file, so an error common to this encoder and
    // decoder cannot hide.
    if (csup::have("gs")) {
      EXPECT_EQ(csup::text(csup::gs_filter(csup::read_file("enc.bin"), "/" + decoder + " filter", false)),
                data)
          << name;
    }
  }
  // FlateEncode closed without a byte leaves the target empty.
  ASSERT_EQ(psenv::run("(empty.bin) (w) file dup /FlateEncode filter closefile closefile"), 0);
  // No stream header or trailer is written when no data came, so the target stays at zero bytes
  // and a warning is posted.
  EXPECT_TRUE(csup::read_file("empty.bin").empty());
  EXPECT_TRUE(psenv::posted("WARNING: Closing null filled FlateEncode filter"));
  // LZWEncode into a string keeps what fits.
  ASSERT_EQ(psenv::run("/s 4 string def s /LZWEncode filter dup (abcdefgh) writestring closefile"), 0);
}

TEST_F(Filter, GhostscriptFlateWithPredictorsThroughFiles) {
  if (!csup::have("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  // 30 rows of 37 pixels with 3 colours, 111 bytes a row. The odd row length makes rows straddle
  // buffer boundaries.
  csup::Bytes image = csup::sample(37 * 3 * 30, 12);
  // 2 is the TIFF predictor, the values from 10 up are the PNG ones. PNG rows carry a tag byte in
  // front, 112 bytes instead of 111, which the decoder has to take out again.
  for (int predictor : {2, 10, 12, 15}) {
    std::string parms = "<< /Predictor " + std::to_string(predictor) + " /Columns 37 /Colors 3 >>";
    csup::write_file("pred.bin", csup::gs_filter(image, parms + " /FlateEncode filter", true));
    ASSERT_EQ(psenv::run("(pred.bin) (r) file " + parms + " /FlateDecode filter"), 0);
    int32_t slot = pop_file();
    EXPECT_EQ(drain(slot), csup::text(image)) << predictor;
    PS_closefile(slot);
  }
  // Posted by the last round. BPC is not among the parameters given, so the 8 is the default.
  EXPECT_TRUE(psenv::posted("INFO: Filter Predictor=15, Cols=37, Colors=3, BPC=8"));
}

TEST_F(Filter, FlateDecodeRepositionsInsideItsWindow) {
  std::string data = csup::text(csup::sample(40000, 2));
  csup::Bytes z(compressBound(data.size()));
  // zn goes in as the room available and comes back as the compressed length; the resize then cuts
  // off the unused rest.
  uLongf zn = z.size();
  compress((Bytef *)z.data(), &zn, (const Bytef *)data.data(), data.size());
  z.resize(zn);
  csup::write_file("z.bin", z);
  ASSERT_EQ(psenv::run("(z.bin) (r) file /FlateDecode filter"), 0);
  int32_t slot = pop_file();
  PS_FILE_Struct *f = PS_fileptr(slot);
  char buf[1000];
  ASSERT_EQ(psread(f, buf, 1000), 1000);
  // Going back works while the target is still among the decoded bytes held in the window, as
  // offset 10 is after a read of 1000.
  EXPECT_EQ(psseek(f, 10), 1);
  ASSERT_EQ(psread(f, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(10, 5));
  // Everything up to the target has to be decoded and dropped, since Flate data cannot be entered
  // in the middle. This replaces the window, which is why the seek to 0 below is refused.
  EXPECT_EQ(psseek(f, 30000), 1);  // forward by reading
  ASSERT_EQ(psread(f, buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(30000, 5));
  EXPECT_EQ(psseek(f, 0), 0);  // that window is gone
  PS_closefile(slot);
}

TEST_F(Filter, EexecRoundTripAndType1Operators) {
  ASSERT_EQ(psenv::run("(ee.bin) (w) file dup 55665 /eexecEncode filter dup (secret text) writestring "
                       "closefile closefile"),
            0);
  csup::Bytes enc = csup::read_file("ee.bin");
  // The text has 11 characters: the cipher maps byte to byte, and this encoder adds no lead bytes
  // of its own.
  ASSERT_EQ(enc.size(), 11u);
  std::string hex;
  for (uint8_t b : enc) {
    // Room for two digits, the line feed and the closing zero. A line feed after each byte makes
    // the decoder skip white space between all pairs.
    char h[4];
    snprintf(h, sizeof h, "%02x\n", b);
    hex += h;
  }
  EXPECT_EQ(decode(hex, "55665 /eexecDecode filter"), "<error>");  // strings are no source
  csup::write_file("ee.hex", csup::bytes(hex));
  ASSERT_EQ(psenv::run("(ee.hex) (r) file 55665 /eexecDecode filter"), 0);
  // The decoder is given hex digits where the encoder wrote raw bytes, and it has to recognise
  // that form by itself.
  int32_t slot = pop_file();
  EXPECT_EQ(drain(slot), "secret text");
  PS_closefile(slot);

  // Each operator leaves two objects. After encrypting, the upper one goes into /k and the other
  // is popped; after decrypting, both are popped. Starting both from the same key brings the
  // string back.
  ASSERT_EQ(psenv::run("/s (charstring) def s 4330 type1encrypt /k exch def pop s 4330 type1decrypt pop pop"), 0);
  ASSERT_EQ(psenv::run("s"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(std::string((char *)PS_VStack[0].value.s, PS_VStack[0].length), "charstring");
}

TEST_F(Filter, PFBDecodeOfAFontFile) {
  const char *font = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
  if (access(font, R_OK) != 0) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  ASSERT_EQ(psenv::run(std::string("(") + font + ") (r) file /PFBDecode filter"), 0);
  int32_t slot = pop_file();
  std::string pfa = drain(slot);
  PS_closefile(slot);
  // PFB puts a binary header before each segment. The font's text must begin at offset 0, so the
  // first header has to be gone.
  EXPECT_EQ(pfa.compare(0, 14, "%!PS-AdobeFont"), 0);
  EXPECT_NE(pfa.find("currentfile eexec\n"), std::string::npos);
  // This word follows the encrypted part, so finding it shows that decoding went on through the
  // later segments.
  EXPECT_NE(pfa.find("cleartomark"), std::string::npos);
}

TEST_F(Filter, Type1forallHandsNumbersAndCommandsToPostScript) {
  // Charstring: 4 lead bytes, then 100 -200 1000 hsbw(13) and 12 6 (seac, 38).
  std::string plain = std::string("\0\0\0\0", 4) + (char)(100 + 139) + (char)251 + (char)92 +
                      (char)255 + std::string("\0\0\x03\xe8", 4) + (char)13 + (char)12 + (char)6;
  // The numbers use three encodings: 100 is the single byte 100 + 139; -200 is the pair 251, 92,
  // that is -(251 - 251) * 256 - 92 - 108; 1000 is 255 followed by four bytes, high byte first,
  // 0x3E8.
  std::string cs = plain;
  cencrypt((uint8_t *)&cs[0], (int32_t)cs.size(), T1_CHARSTRING_KEY);
  push(cs);
  // The 4 is the number of lead bytes to skip after decrypting. The empty /Default procedure
  // leaves all that it is handed on the stack.
  ASSERT_EQ(psenv::run("4 << /Default { } >> type1forall"), 0);
  ASSERT_EQ(PS_VSP, 5);
  // Two-byte commands are reported as 32 plus their second byte, so 12 6 arrives as 38, apart from
  // the one-byte command 6.
  int32_t expect[] = {100, -200, 1000, 13, 38};
  for (int i = 0; i < 5; i++) EXPECT_EQ(PS_VStack[i].value.i, expect[i]) << i;
  PS_VSP = 0;
  push(cs);
  // The procedure for 13 pops the three numbers; /Default is then handed 38 and exits, which
  // leaves that one object.
  ASSERT_EQ(psenv::run("4 << 13 { pop pop pop } /Default { exit } >> type1forall"), 0);
  EXPECT_EQ(PS_VSP, 1);  // invalidexit from the handler ends the walk as a success
  PS_VSP = 0;
  push(cs);
  // A walk that fails on its own leaves its operands as it found them.
  EXPECT_EQ(psenv::run("4 << >> type1forall"), undefined);
  ASSERT_EQ(PS_VSP, 3);
  EXPECT_EQ(PS_TYPE(PS_VStack[0]), PST_STRING);
  EXPECT_EQ(PS_VStack[1].value.i, 4);
  EXPECT_EQ(PS_TYPE(PS_VStack[2]), PST_DICT);
  PS_VSP = 0;
  // A handler cannot restore away the charstring being walked.
  ASSERT_EQ(psenv::run("/sv save def"), 0);
  push(cs);
  // A single procedure is accepted in place of the dictionary. The charstring was made after the
  // save, so a restore would free it in the middle of the walk and must be refused.
  EXPECT_EQ(psenv::run("4 { sv restore } type1forall"), invalidrestore);
  PS_VSP = 0;
  // The save is still valid after the refused attempt. The stack is cleared first because it may
  // hold objects newer than the save, which would make this restore fail too.
  ASSERT_EQ(psenv::run("sv restore"), 0);
}

TEST_F(Filter, SubFileDecodeCases) {
  // clang-format off
  struct Case {
    // With count 0 the data ends before the first marker. With 2 and (x) two markers pass through
    // and the data ends after the second; an empty marker with count 3 means three bytes. In
    // "ababac" the match of "aba" fails at the next 'b', and the search must fall back to the "ab"
    // already matched, or it would miss the marker that starts at offset 2.
    const char *source, *open, *out;
  } cases[] = {
      {"a%%E%%EOFb", "0 (%%EOF) /SubFileDecode filter", "a%%E"},
      {"axbxcx", "2 (x) /SubFileDecode filter", "axbx"},
      {"0123456789", "3 () /SubFileDecode filter", "012"},
      {"0123456789", "0 () /SubFileDecode filter", "0123456789"},
      {"ababac", "0 (abac) /SubFileDecode filter", "ab"},
      {"xyzab", "0 (abc) /SubFileDecode filter", "xyzab"},  // a partial marker at the end is data
      {"aaab", "0 (aab) /SubFileDecode filter", "a"},
      {"abc", "<< /EODCount 0 /EODString (b) >> /SubFileDecode filter", "a"},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(decode(c.source, c.open), c.out) << c.open;
  // The counted empty-marker form reads the string in place.
  push("0123456789");
  ASSERT_EQ(psenv::run("3 () /SubFileDecode filter"), 0);
  int32_t slot = pop_file();
  // No source slot was made for the string, so there is one slot to close instead of two.
  EXPECT_EQ(PS_File[slot].link, 0u);
  PS_closefile(slot);
  // Long windows: the marker found across many source refills.
  std::string big = std::string(5000, 'x') + "END" + "tail";
  csup::write_file("sub.txt", csup::bytes(big));
  ASSERT_EQ(psenv::run("(sub.txt) (r) file 0 (END) /SubFileDecode filter"), 0);
  slot = pop_file();
  // The 5000 bytes are many windows long. Neither the marker nor the "tail" behind it may come
  // out.
  EXPECT_EQ(drain(slot), std::string(5000, 'x'));
  PS_closefile(slot);
  // Without a marker there is nothing of the marker's to release on close.
  psenv::messages().clear();
  for (const char *open : {"0 () /SubFileDecode filter", "3 () /SubFileDecode filter"}) {
    ASSERT_EQ(psenv::run(std::string("(sub.txt) (r) file ") + open + " closefile"), 0) << open;
  }
  for (const std::string &m : psenv::messages())
    EXPECT_EQ(m.find("deallocate NULL"), std::string::npos) << m;
}

TEST_F(Filter, NullEncodeTargets) {
  // Eight bytes go to a string of four. The surplus is dropped without an error, since the whole
  // line has to run with result 0.
  ASSERT_EQ(psenv::run("/s 4 string def s /NullEncode filter dup (abcdefgh) writestring closefile s"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(std::string((char *)PS_VStack[0].value.s, 4), "abcd");
  PS_VSP = 0;
  // A procedure target sees an empty string first, then each filled string,
  // and at close what was written since.
  ASSERT_EQ(psenv::run("/calls 0 def /seen 10 dict def /buf 3 string def "
                       "{ pop seen calls 3 -1 roll put /calls calls 1 add def buf } "
                       "/NullEncode filter dup (abcdefg) writestring closefile calls"),
            0);
  ASSERT_EQ(PS_VSP, 1);
  // The 3-byte string is full after "abc" and again after "def"; the seventh byte waits and is
  // handed over by closefile.
  EXPECT_EQ(PS_VStack[0].value.i, 4);  // "", "abc", "def", "g"
  PS_VSP = 0;
  ASSERT_EQ(psenv::run("seen 0 get length seen 1 get length seen 3 get"), 0);
  ASSERT_EQ(PS_VSP, 3);
  EXPECT_EQ(PS_VStack[0].value.i, 0);
  EXPECT_EQ(PS_VStack[1].value.i, 3);
  EXPECT_EQ(std::string((char *)PS_VStack[2].value.s, PS_VStack[2].length), "g");
}

TEST_F(Filter, ProcedureSources) {
  ASSERT_EQ(psenv::run("/n 0 def { /n n 1 add def n 3 le { (ab) } { () } ifelse } /ProcDecode filter"), 0);
  int32_t slot = pop_file();
  // Three calls return (ab), and the fourth returns an empty string, which ends the data.
  EXPECT_EQ(drain(slot), "ababab");
  PS_closefile(slot);
  ASSERT_EQ(psenv::run("{ () } /ProcDecode filter"), 0);
  slot = pop_file();
  // An empty string from the very first call is an immediate end, not an error.
  EXPECT_EQ(drain(slot), "");
  PS_closefile(slot);
  // A procedure as a decoder's source, and one that fails.
  ASSERT_EQ(psenv::run("/m 0 def { /m m 1 add def m 1 eq { (41 42) } { () } ifelse } /ASCIIHexDecode filter"), 0);
  slot = pop_file();
  EXPECT_EQ(drain(slot), "AB");
  PS_closefile(slot);
  ASSERT_EQ(psenv::run("{ 1 0 idiv } /ProcDecode filter"), 0);
  slot = pop_file();
  EXPECT_EQ(drain(slot), "");
  // The division fails inside a read, where no PostScript operator can report it. The reader sees
  // the end of the data, and the message is the one trace of the cause.
  EXPECT_TRUE(psenv::posted("ProcDecode_Read ERROR: Execution Error"));
  PS_closefile(slot);
  ASSERT_EQ(psenv::run("{ 5 } /ProcDecode filter"), 0);
  slot = pop_file();
  EXPECT_EQ(drain(slot), "");
  // The procedure ran without error but returned a number. This too ends the data and has a
  // message of its own.
  EXPECT_TRUE(psenv::posted("ProcDecode_Read ERROR: Wrong Type"));
  PS_closefile(slot);
}

TEST_F(Filter, StringDecodeSeeksInside) {
  push("0123456789");
  ASSERT_EQ(psenv::run("/stringDecode filter"), 0);
  int32_t slot = pop_file();
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(psseek(f, 7), 1);
  EXPECT_EQ(drain(slot), "789");
  // The file is at its end here. The negative position is moved to 0 and the end state is cleared,
  // so the whole string can be read again.
  EXPECT_EQ(psseek(f, -5), 1);
  EXPECT_EQ(drain(slot), "0123456789");
  PS_closefile(slot);
}

TEST_F(Filter, ReusableStreamDecode) {
  std::string data = csup::text(csup::sample(600, 1));
  push(data);
  ASSERT_EQ(psenv::run("/ReusableStreamDecode filter"), 0);
  int32_t slot = pop_file();
  PS_FILE_Struct *f = PS_fileptr(slot);
  EXPECT_EQ(PS_bytesavailable(f), 600);
  char buf[512];
  ASSERT_EQ(psread(f, buf, 512), 512);
  // 600 - 512 = 88: the count falls as bytes are read, and the seek back to 0 below brings it to
  // 600 again.
  EXPECT_EQ(PS_bytesavailable(f), 88);
  EXPECT_EQ(psseek(f, 0), 1);
  EXPECT_EQ(PS_bytesavailable(f), 600);
  EXPECT_EQ(psseek(f, 300), 1);
  EXPECT_EQ(drain(slot), data.substr(300));
  EXPECT_EQ(psseek(f, 5000), 1);  // beyond the end: nothing moves
  EXPECT_EQ(PS_bytesavailable(f), 0);
  PSOBJ_Struct fo = PS_FileObj(slot);
  PS_PushObj(&fo);
  ASSERT_EQ(psenv::run("bytesavailable"), 0);
  EXPECT_EQ(PS_VStack[PS_VSP - 1].value.i, 0);
  PS_VSP = 0;
  PS_closefile(slot);
  push("abc");
  ASSERT_EQ(psenv::run("/stringDecode filter bytesavailable"), 0);
  // A plain stringDecode file answers -1, not 3: it does not report how much is left, unlike the
  // reusable stream above.
  EXPECT_EQ(PS_VStack[0].value.i, -1);
  PS_VSP = 0;

  // A chain of filters named in the dictionary closes with the file.
  int before = open_slots();
  push("<~87cURD]j7BEbo7~>");
  ASSERT_EQ(psenv::run("<< /Filter [/ASCIIHexDecode /ASCII85Decode] /DecodeParms [null << >>] >> "
                       "/ReusableStreamDecode filter"),
            0);
  slot = pop_file();
  EXPECT_EQ(PS_bytesavailable(PS_fileptr(slot)), 0);  // hex decoding of "<~8..." stops at once
  PS_closefile(slot);
  EXPECT_EQ(open_slots(), before);
  // The digits spell the ASCII85 text (38 is '8', 37 is '7', 63 is 'c'), and '>' ends them. The
  // filters apply in array order, hex first.
  push("3837635552445D6A374245626F377E3E>");
  ASSERT_EQ(psenv::run("<< /Filter [/ASCIIHexDecode /ASCII85Decode] >> /ReusableStreamDecode filter"), 0);
  slot = pop_file();
  EXPECT_EQ(drain(slot), "Hello world");
  PS_closefile(slot);
  EXPECT_EQ(open_slots(), before);
  // In the second case the first filter of the chain is valid and may already be open when the
  // unknown name is met, so it has to be closed again along with the source.
  for (const char *names : {"/NoSuch", "[/ASCIIHexDecode /NoSuch]"}) {
    push("x");
    EXPECT_EQ(psenv::run(std::string("<< /Filter ") + names + " >> /ReusableStreamDecode filter"),
              undefinedfiltername);
    EXPECT_EQ(open_slots(), before) << names;
    PS_VSP = 0;
  }
  PS_VSP = 0;
}

TEST_F(Filter, BufferWriteAndRead) {
  ASSERT_EQ(psenv::run("/BufferWrite filter"), 0);
  int32_t w = pop_file();
  std::string data = csup::text(csup::sample(300, 3));
  pswrite(PS_fileptr(w), data.data(), 300);
  PS_closefile(w);
  ASSERT_NE(BufferRP, nullptr);
  // Data is queued in chunks of 256 bytes: 300 bytes make one full chunk and one of 44. The short
  // one is complete after the close.
  EXPECT_EQ(BufferRP->count, 256u);
  ASSERT_NE(BufferRP->next, nullptr);
  EXPECT_EQ(BufferRP->next->count, 44u);
  ASSERT_EQ(psenv::run("/BufferRead filter"), 0);
  int32_t r = pop_file();
  EXPECT_EQ(drain(r), data);
  // Reading consumes the queue: once drained it is empty, so the next BufferWrite stream starts a
  // new one.
  EXPECT_EQ(BufferRP, nullptr);
  PS_closefile(r);

  // Cutting a collected stream: what lies behind the position moves to the
  // target, and writing goes on from the cut.
  for (int32_t cut : {0, 100, 256, 600, 700}) {
    ASSERT_EQ(psenv::run("/BufferWrite filter"), 0);
    w = pop_file();
    std::string more = csup::text(csup::sample(700, 4));
    pswrite(PS_fileptr(w), more.data(), 700);
    int32_t t;
    ASSERT_EQ(PS_file("tail.bin", "wb", &t), 0);
    CopyBufferFromPos(PS_fileptr(w), cut, PS_fileptr(t));
    pswrite(PS_fileptr(w), "END", 3);
    // The writer is closed before BufferRead opens, so that its last window is in the queue as
    // well.
    PS_closefile(w);
    PS_closefile(t);
    EXPECT_EQ(csup::text(csup::read_file("tail.bin")), more.substr((size_t)cut)) << cut;
    ASSERT_EQ(psenv::run("/BufferRead filter"), 0);
    r = pop_file();
    EXPECT_EQ(drain(r), more.substr(0, (size_t)cut) + "END") << cut;
    PS_closefile(r);
  }
}

TEST_F(Filter, BadDataThroughEveryDecoderEndsTheData) {
  // clang-format off
  const char *opens[] = {
      "/ASCIIHexDecode filter", "/ASCII85Decode filter", "/RunLengthDecode filter", "/LZWDecode filter",
      "/FlateDecode filter",    "<< /Predictor 15 /Columns 7 /Colors 3 >> /FlateDecode filter",
      "0 (ab) /SubFileDecode filter", "2 (a) /SubFileDecode filter",
  };
  // clang-format on
  int before = open_slots();
  // Fixed seeds keep a failing input repeatable. Any output is accepted; what counts is that the
  // filter opens, reading comes to an end and the slots are given back.
  for (uint32_t seed = 1; seed <= 20; seed++) {
    std::string noise = csup::text(csup::sample(3000, seed));
    // Every seventh byte is replaced by the low 8 bits of seed * k (for seed 1, k 700 gives 188),
    // which puts values of the whole byte range among the sample data.
    for (int k = 0; k < 3000; k += 7) noise[(size_t)k] = (char)(seed * k);
    for (const char *open : opens) EXPECT_NE(decode(noise, open), "<error>") << open;
    csup::write_file("noise.bin", csup::bytes(noise));
    for (const char *open : {"55665 /eexecDecode filter", "/PFBDecode filter"}) {
      ASSERT_EQ(psenv::run(std::string("(noise.bin) (r) file dup ") + open), 0) << open;
      int32_t slot = pop_file();
      drain(slot);
      PS_closefile(slot);
      // `dup` left the source file below the filter on the stack. It is closed here because the
      // filter does not own it, and the slot count after the loops would otherwise differ.
      PS_closefile(pop_file());
    }
  }
  EXPECT_EQ(open_slots(), before);
}

TEST_F(Filter, IdeaStringOperators) {
  // The published vector: key 1..8, plain words 0 1 2 3 low byte first.
  ASSERT_EQ(psenv::run("/plain <0000010002000300> def /dst 8 string def"), 0);
  // A unicodestring key is made here from eight units.
  PSOBJ_Struct u = PS_MakeObj(PST_UNICODESTRING);
  // One unit more than the key needs, because a case below raises the length to 9 and the ninth
  // unit must be there to read.
  uint16_t *units = (uint16_t *)VMAlloc(2, 9);
  for (int i = 0; i < 9; i++) units[i] = (uint16_t)(i + 1);
  u.value.us = units;
  u.length = 8;
  ASSERT_EQ(psenv::run("dst plain"), 0);
  PS_PushObj(&u);
  ASSERT_EQ(psenv::run("iencrypt"), 0);
  ASSERT_EQ(PS_VSP, 1);
  EXPECT_EQ(memcmp(PS_VStack[0].value.s, "\xfb\x11\x2b\xed\x98\x01\xe5\x6d", 8), 0);
  // The result is pushed a second time, so destination and source are the same string and
  // decrypting has to work over its own input.
  PS_PushObj(&PS_VStack[0]);
  PS_PushObj(&u);
  ASSERT_EQ(psenv::run("idecrypt"), 0);  // in place
  // Compared with memcmp and a fixed length because the plain text contains zero bytes, which
  // would end a C string comparison at once.
  EXPECT_EQ(memcmp(PS_VStack[0].value.s, "\0\0\x01\0\x02\0\x03\0", 8), 0);
  PS_VSP = 0;
  struct Case {
    const char *dst, *src;
    uint16_t keylen;
  } bad[] = {{"dst", "plain", 7}, {"dst", "plain", 9}, {"4 string", "plain", 8}, {"12 string", "(123456789)", 8}};
  // Keys of 7 and 9 units surround the valid length of 8. The 4-byte destination is too short for
  // 8 bytes, and the 9-byte source is not a whole number of 8-byte blocks although 12 bytes of
  // room would hold it.
  for (const Case &c : bad) {
    u.length = c.keylen;
    ASSERT_EQ(psenv::run(std::string(c.dst) + " " + c.src), 0);
    PS_PushObj(&u);
    EXPECT_EQ(psenv::run("idecrypt"), rangecheck) << c.dst << " " << c.src << " " << c.keylen;
    EXPECT_EQ(PS_VSP, 3);  // the operands stay
    PS_VSP = 0;
  }
  ASSERT_EQ(psenv::run("dst plain (key)"), 0);
  // A byte string as key is refused by its type, whatever its length, so the error is typecheck
  // and not rangecheck.
  EXPECT_EQ(psenv::run("iencrypt"), typecheck);
  PS_VSP = 0;
}

}  // namespace
