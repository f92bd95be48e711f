// Conversion between system paths ("\" separated) and host paths ("/" separated).
#pragma once

#include <string>
#include <string_view>

// Replaces every "\" with "/" and changes nothing else.
std::string HostPathOf(std::string_view systemPath);
// Replaces every "/" with "\" and changes nothing else.
std::string SystemPathOf(std::string_view hostPath);
