// The reduction of a switch-list title to the playing file's name over arbitrary titles.
#include <cstdint>
#include <string_view>

#include "PlayerProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text title(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!IsPlayerTitle(title)) return 0;
  const Text name = PlayingNameOf(title);
  if (name.Length() + 10 > title.Length() && !name.Empty()) __builtin_trap();
  if (!name.Empty() && (name.At(0) <= 0x20 || name.Last() <= 0x20)) __builtin_trap();
  return 0;
}
