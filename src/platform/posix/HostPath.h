// Conversion between system paths ("\" separated) and host paths ("/" separated).
#pragma once

#include <string>
#include <string_view>

// Replaces every "\" with "/" and changes nothing else.
std::string HostPathOf(std::string_view systemPath);
// The same, into a text kept for the purpose, whose room is used again.
void HostPathInto(std::string_view systemPath, std::string* hostPath);
// Replaces every "/" with "\" and changes nothing else.
std::string SystemPathOf(std::string_view hostPath);
