// The names embedded fonts carry: the PostScript name, optionally mapped
// through the private INI section "PDF Font Name Mapping" (exact keys,
// then prefix keys ending in "*"), behind the six-letter subset tag.
#include <string.h>

#include "findel_ini.h"
#include "pdfw_fonts.h"
#include "xrt.h"

// Turns a font's own name into the one written in the document, mapping it first and then tagging
// it when Subseting_CRC is set. Rename_Embedded_Font remembers whether the INI has mappings: 0 not
// looked up yet, 1 yes, -1 no. The last result is kept with its tag, so PDFFontName_NewFont has to
// run before another font's checksum applies.
uint32_t Subseting_CRC = 0;
int32_t Rename_Embedded_Font = 0;

namespace {

const char kMappingSection[] = "PDF Font Name Mapping";
// The INI's values are read whole up to this size.
const int kValueRoom = 4096;

std::string LastName, LastResult;

std::string ini_value(const std::string &key, const char *def) {
  std::vector<char> buffer(kValueRoom);
  GetPrivateProfileString(kMappingSection, key.c_str(), def, buffer.data(), kValueRoom, GetINIFile());
  return buffer.data();
}

std::string mapped(const std::string &name) {
  std::string value = ini_value(name, "");
  if (!value.empty()) {
    message(("Store font " + name + " as ").c_str(), value.c_str());
    return value;
  }
  // The longest prefix wins: for "Foo-Bold" the keys run from "Foo-Bol*" down to "*". With "Foo*"
  // set to "Baz" the result is "Baz-Bold".
  for (size_t k = 1; k <= name.size(); k++) {
    std::string kept = name.substr(0, name.size() - k);
    value = ini_value(kept + "*", ";");
    if (value.empty() || value[0] == ';') continue;
    std::string result = value + name.substr(name.size() - k);
    message(("Store font " + name + " as ").c_str(), result.c_str());
    return result;
  }
  message("WARNING: Font is loaded into PDF without name mapping: ", name.c_str());
  return name;
}

std::string tagged(const std::string &name) {
  if (!Subseting_CRC) return name;
  std::string tag;
  uint32_t c = Subseting_CRC;
  for (int i = 0; i < 6; i++) {
    // Base 26, lowest digit first: a checksum of 27 gives "BBAAAA".
    tag += (char)('A' + c % 26);
    c /= 26;
  }
  return tag + "+" + name;
}

}  // namespace

void PDFFontName_NewFont(void) {
  LastName.clear();
  LastResult.clear();
}

void PDFFontName_Reset(void) {
  Rename_Embedded_Font = 0;
  LastName.clear();
  LastResult.clear();
}

std::string PDFFontName(const char *font_name) {
  std::string name = font_name ? font_name : "";
  if (!Rename_Embedded_Font) {
    char keys[128] = "";
    GetPrivateProfileString(kMappingSection, nullptr, "", keys, sizeof keys, GetINIFile());
    // Only the presence of a key counts, so a list cut off at 128 bytes does no harm.
    Rename_Embedded_Font = keys[0] ? 1 : -1;
    if (Rename_Embedded_Font < 0)
      message("WARNING: ", "Name Mapping for fonts embedded into PDF is switched off");
    LastName.clear();
  }
  if (Rename_Embedded_Font > 0 && !LastName.empty() && name == LastName) return LastResult;
  if (Rename_Embedded_Font < 0) return tagged(name);
  LastName = name;
  LastResult = tagged(mapped(name));
  return LastResult;
}
