// What tests may ask of the window-title sources beyond the PM calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The local path that a media player's file:// address names: "file:///path" or
// "file://localhost/path", percent-decoded to the bytes of the name on disk. Nothing for
// another scheme, another host, a malformed escape or an escaped NUL byte.
std::optional<std::string> LocalPathOfFileUrl(std::string_view url);
