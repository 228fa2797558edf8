// Start-up images through PS_Init: the kernel's own image as the build
// writes it, module images with and without a token table, and images that
// are not what they claim.
#include <fstream>

#include "codec_support.h"
#include "idea.h"
#include "ps_env.h"
#include "vmimage.h"

namespace {

const std::string kernel_image = TILVEX_BINARY_DIR "/vm/ZUVadide.VM";

// An image of the payload in the form the loader reads: LZW (the framing
// encoder), whole blocks, IDEA under the name's key.
void write_image(const std::string &path, const std::string &payload, const char *name) {
  LZWE_State st;
  LZWE_Init(&st);
  csup::Bytes b((size_t)LZWE_BOUND(payload.size()) + 8);
  int32_t n = LZWE_Encode(&st, (const uint8_t *)payload.data(), (int32_t)payload.size(), b.data());
  n += LZWE_Finish(&st, b.data() + n);
  b.resize(((size_t)n + 7) / 8 * 8, 0);
  uint16_t key[8];
  VMImage_Key(name, key);
  cipher_str(b.data(), b.data(), key, (int32_t)(b.size() / 2));
  csup::write_file(path, b);
}

int open_slots() {
  int n = 0;
  for (int32_t i = 0; i < PS_FILESLOTS; i++) n += PS_File[i].save_level >= 0;
  return n;
}

const PS_Operator_Struct ops[] = {{0, "x"}, {0, nullptr}};
int no_exec(int, exec_Trace_Struct *, PSOBJ_Struct *) { return 0; }

struct ImageLoad : ::testing::Test {
  void SetUp() override {
    psenv::vm_files().clear();
    ASSERT_EQ(access(kernel_image.c_str(), R_OK), 0) << "the build wrote no ZUVadide.VM";
    psenv::vm_files()["ZUVadide"] = kernel_image;
  }
  static bool defined(const char *name) { return PS_dictvalue(PS_userdict, PS_LookUp_Name(name, 0)); }
};

TEST_F(ImageLoad, TheKernelStartsFromItsTokenImage) {
  ASSERT_EQ(psenv::start(), 1);
  EXPECT_TRUE(psenv::posted("Loading <VM> " + kernel_image));
  EXPECT_EQ(open_slots(), 0);
  // The image's procedures work: its error report names the error.
  EXPECT_EQ(psenv::run("1 0 idiv"), undefinedresult);
  EXPECT_NE(psenv::printed().find("Error: /undefinedresult in --idiv--"), std::string::npos)
      << psenv::printed();
}

TEST_F(ImageLoad, ModuleImagesWithAndWithoutTable) {
  {
    std::ofstream("tok.ps") << "/fromTokens [ 1 2.5 (s\\)) <41> /n ] def /sum { add } bind def";
    std::ofstream("txt.ps") << "/fromText 16#10 def";
  }
  std::string tool = TILVEX_BINARY_DIR "/bin/mkvmimage";
  ASSERT_EQ(run_command(tool + " -t tok.ps Tok.VM").status, 0);
  ASSERT_EQ(run_command(tool + " -n Txt txt.ps text.vm").status, 0);
  psenv::vm_files()["Tok"] = "Tok.VM";
  psenv::vm_files()["Txt"] = "text.vm";  // the extension in any letter case
  XPS_Module_Struct table[] = {{},
                               {ops, nullptr, no_exec, nullptr, nullptr, "/Tok", nullptr},
                               {ops, nullptr, no_exec, nullptr, nullptr, "Txt", nullptr},
                               {}};
  ASSERT_EQ(psenv::start(table), 1);
  EXPECT_EQ(psenv::run("fromTokens length fromTokens 1 get fromTokens 2 get length 3 4 sum fromText"), 0);
  ASSERT_EQ(PS_VSP, 5);
  EXPECT_EQ(PS_VStack[0].value.i, 5);
  EXPECT_EQ(PS_VStack[1].value.f, 2.5f);
  EXPECT_EQ(PS_VStack[2].value.i, 2);
  EXPECT_EQ(PS_VStack[3].value.i, 7);
  EXPECT_EQ(PS_VStack[4].value.i, 16);
  PS_VSP = 0;
  EXPECT_EQ(open_slots(), 0);
}

TEST_F(ImageLoad, MalformedTokenTablesEndWithTheirErrorAndRunNothing) {
  // Each payload would define "ran" if any of it were executed as text.
  auto le3 = [](uint32_t v, uint8_t mask) {
    return std::string{(char)((v & 0xFF) ^ mask), (char)(v >> 16), (char)(v >> 8)};
  };
  std::string area = std::string{(char)(0 ^ VMIMAGE_MASK4), 0} + le3(5, VMIMAGE_MASK2);
  // clang-format off
  struct Case {
    const char *what;
    std::string payload;
  } cases[] = {
      {"empty string area", le3(0, VMIMAGE_MASK1) + "/ran 1 def"},
      {"area cut short", le3(5000, VMIMAGE_MASK1) + "/ran 1 def"},
      {"no table entries", le3(5, VMIMAGE_MASK1) + area + std::string{(char)(0 ^ VMIMAGE_MASK2), 0}},
      {"entries cut short",
       le3(5, VMIMAGE_MASK1) + area + std::string{(char)(3 ^ VMIMAGE_MASK2), 0, (char)(9 ^ VMIMAGE_MASK3), 'x'}},
      {"offsets past the area", le3(5, VMIMAGE_MASK1) + std::string{(char)(1 ^ VMIMAGE_MASK4), 0} +
                                    le3(5, VMIMAGE_MASK2)},
      {"nothing at all", ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    write_image("Bad.VM", c.payload, "Bad");
    psenv::vm_files()["Bad"] = "Bad.VM";
    XPS_Module_Struct table[] = {
        {}, {ops, nullptr, no_exec, nullptr, nullptr, "/Bad", nullptr}, {}};
    EXPECT_EQ(psenv::start(table), 0) << c.what;
    EXPECT_TRUE(psenv::posted("ERROR: Problems with loading of: Bad.VM")) << c.what;
    EXPECT_FALSE(defined("ran")) << c.what;
    EXPECT_EQ(open_slots(), 0) << c.what;  // the LZW, IDEA and disk slots are closed
  }
}

TEST_F(ImageLoad, ImagesThatAreNotImagesDoNotCrash) {
  // Plain text named .VM, an image under another name's key, and random
  // bytes: undecodable, never fatal; the slots are given back.
  {
    std::ofstream("plain.VM") << "/ran 1 def";
  }
  write_image("other.VM", "/ran 1 def", "Other");
  csup::write_file("noise.VM", csup::sample(5000, 99));
  for (const char *file : {"plain.VM", "other.VM", "noise.VM"}) {
    psenv::vm_files()["Img"] = file;
    XPS_Module_Struct table[] = {{}, {ops, nullptr, no_exec, nullptr, nullptr, "Img", nullptr}, {}};
    psenv::start(table);
    EXPECT_FALSE(defined("ran")) << file;
    EXPECT_EQ(open_slots(), 0) << file;
  }
  // The right key runs it.
  write_image("good.VM", "/ran 1 def", "Img");
  psenv::vm_files()["Img"] = "good.VM";
  XPS_Module_Struct table[] = {{}, {ops, nullptr, no_exec, nullptr, nullptr, "Img", nullptr}, {}};
  EXPECT_EQ(psenv::start(table), 1);
  EXPECT_TRUE(defined("ran"));
}

}  // namespace
