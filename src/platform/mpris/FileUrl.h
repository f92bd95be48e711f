// The local path that a file:// address names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The path of "file:///path" or "file://localhost/path", percent-decoded to the bytes of the
// name on disk. Nothing for another scheme, another host, a malformed escape or an escaped
// NUL byte.
std::optional<std::string> LocalPathOfFileUrl(std::string_view url);
