// Tag text between the code pages it is stored in, Unicode, and the two output forms (code
// page 866 and UTF-8), by complete tables taken from iconv.
#pragma once

#include <string>
#include <string_view>

// The code pages a tag's single-byte text may be in.
enum class TagCodePage { Auto, Windows1251, Koi8R, Cp866, Latin1, Windows1252, Utf8 };

// The page a setting names: "windows-1251", "koi8-r", "cp866", "latin-1", "windows-1252" or
// "utf-8", in any letter case (a few usual spellings too); anything else is Auto.
TagCodePage TagCodePageNamed(std::string_view name);
// The page's usual name, for messages.
const char* TagCodePageName(TagCodePage page);

// Text bytes in a code page as Unicode; a byte the page does not define, or a malformed UTF-8
// sequence, becomes "?". Auto is taken as code page 866.
std::u32string DecodeText(std::string_view bytes, TagCodePage page);
// Letters in lower case: Latin, Latin-1 and Latin Extended-A, Greek and Cyrillic (the
// Ukrainian and Belarusian letters too).
std::u32string LowerCaseText(std::u32string text);
std::string EncodeUtf8(const std::u32string& text);
// Every character that code page 866 holds as its byte there, any other as "?".
std::string EncodeCp866(const std::u32string& text);
// The bytes without a UTF-8 character that a cut split at their end.
std::string WithoutSplitCharacter(std::string bytes);
