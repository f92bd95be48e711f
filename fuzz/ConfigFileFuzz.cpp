// The configuration reader over arbitrary bytes, fed as real files: the input is the
// configuration file, and also the file that "@include inc.ctl" names and the list file that
// "addfile list.lst" names, so that includes and list commands meet the same bytes.
// An include of an existing directory ends the program by design, and "." always exists, so
// the input's own "@" bytes are changed and the include line is the harness's.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ConfigFile.h"

namespace {

const std::string& WorkDirectory() {
  static const std::string directory = [] {
    char name[] = "/tmp/vodiru-fuzz-config-XXXXXX";
    const char* made = mkdtemp(name);
    const std::string path = made != nullptr ? made : "/tmp";
    if (chdir(path.c_str()) != 0) return std::string("/tmp");
    return path;
  }();
  return directory;
}

void Write(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& directory = WorkDirectory();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (char& byte : bytes) byte = byte == '@' ? 'a' : byte;
  Write(directory + "/vodiru.ctl", "@include inc.ctl\r\n" + bytes);
  Write(directory + "/inc.ctl", bytes + "\r\n@include inc.ctl");
  Write(directory + "/list.lst", bytes);
  ConfigFile config(directory + "/vodiru.ctl");
  for (const char* key : {"scan.interval", "output.filename", "output.lowerize", "scan.directories", "a", ";"}) {
    config.GetInt(key);
    config.GetBool(key, 2);
    config.HasKey(key);
    std::unique_ptr<StringList> list = config.GetList(key);
    for (std::size_t i = 0; i < list->Count(); ++i) {
      if (list->At(i) != nullptr && list->At(i)->Length() > 255) __builtin_trap();
    }
  }
  for (const ConfigEntry& entry : config.Entries()) {
    // A key is one word: it never holds a TAB or a space.
    if (entry.Key.View().find_first_of("\t ") != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
