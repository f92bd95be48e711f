/*
 * Runs a table of addresses through LocalPathOfFileUrl and compares each result with the exact
 * bytes of the expected path, or with nullopt where the address must give none.
 */
#include <gtest/gtest.h>

#include "SwitchListTesting.h"

namespace {

TEST(FileUrl, LocalAddressesGiveTheBytesOfTheNameOnDisk) {
  struct Case {
    std::string url;
    // nullopt for another host or scheme, a missing "//", a cut or non-hex escape, and %00, as no
    // name on disk holds a zero byte.
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/me/Music/02%20Second%20Song.mp3", "/home/me/Music/02 Second Song.mp3"},
      {"file:///m/S%C3%B6ng.mp3", "/m/S\xC3\xB6ng.mp3"},
      {"file:///m/%e9t%E9.mp3", "/m/\xE9t\xE9.mp3"},  // Latin-1 bytes on disk, either case of hex
      {"FILE://localhost/m/a.mp3", "/m/a.mp3"},
      {"file:///m/100%25.mp3", "/m/100%.mp3"},
      {"file:///", "/"},
      {"file://otherhost/m/a.mp3", std::nullopt},
      {"http://radio.example/stream", std::nullopt},
      {"file:m/a.mp3", std::nullopt},
      {"", std::nullopt},
      {"file:///m/a%2", std::nullopt},
      {"file:///m/a%zz.mp3", std::nullopt},
      {"file:///m/a%00.mp3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(LocalPathOfFileUrl(c.url), c.path);
  }
}

}  // namespace
