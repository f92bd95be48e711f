/*
 * Converts tag text through UTF-32: decoding turns stored bytes into code points, lower-casing
 * works on those, and the encoders write UTF-8 or code page 866. Single-byte pages go through
 * lookup tables, while UTF-8 is parsed one character at a time. What cannot be converted becomes
 * "?" and does not stop the conversion. Setting names and pages are matched through one spelling
 * table, used in both directions.
 */
#include "CodePages.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "TextHelpers.h"

namespace {

using PageTable = std::array<std::uint16_t, 256>;

// In the order of the single-byte pages of TagCodePage after Auto.
constexpr PageTable kPageTables[] = {
#include "CodePageUnicode.inc"
};
// These indexes must follow the order of the tables in the included file, or text is decoded with
// the wrong page.
constexpr std::size_t kCp866 = 0, kWindows1251 = 1, kKoi8R = 2, kLatin1 = 3, kWindows1252 = 4;
// What stands for a byte the page does not define, or for a malformed UTF-8 sequence.
constexpr char32_t kReplacement = '?';

const PageTable& TableOf(TagCodePage page) {
  switch (page) {
    case TagCodePage::Windows1251: return kPageTables[kWindows1251];
    case TagCodePage::Koi8R: return kPageTables[kKoi8R];
    case TagCodePage::Latin1: return kPageTables[kLatin1];
    case TagCodePage::Windows1252: return kPageTables[kWindows1252];
    default: return kPageTables[kCp866];
  }
}

// The names a setting may give a page by, its usual name first.
struct Spelling {
  const char* name;
  TagCodePage page;
};
// Names must be in lower case, since the lookup lowers its input before comparing. The reverse
// lookup returns the first entry of a page, so the usual name must stay ahead of its variants.
constexpr Spelling kSpellings[] = {
    {"windows-1251", TagCodePage::Windows1251}, {"cp1251", TagCodePage::Windows1251},
    {"koi8-r", TagCodePage::Koi8R},             {"koi8r", TagCodePage::Koi8R},
    {"cp866", TagCodePage::Cp866},              {"ibm866", TagCodePage::Cp866},
    {"latin-1", TagCodePage::Latin1},           {"latin1", TagCodePage::Latin1},
    {"iso-8859-1", TagCodePage::Latin1},        {"windows-1252", TagCodePage::Windows1252},
    {"cp1252", TagCodePage::Windows1252},       {"utf-8", TagCodePage::Utf8},
    {"utf8", TagCodePage::Utf8},
};

// The number of bytes of the UTF-8 sequence that begins with this byte; 0 for a byte that
// begins none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values past 0x10FFFF,
  // so they begin nothing.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character that starts at bytes[at]; `at` moves past it.
char32_t NextUtf8(std::string_view bytes, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at++);
  const std::size_t length = SequenceLength(lead);
  if (length == 1) return lead;
  if (length == 0) return kReplacement;
  static constexpr char32_t kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  // The lead gives the top bits and each following byte six more: D0 9F gives 0x10, then 0x400 |
  // 0x1F = 0x41F.
  char32_t point = lead & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    // The offending byte is not consumed, so it starts the next character: E2 82 41 decodes to "?"
    // and "A".
    if (at >= bytes.size() || (byte(at) & 0xC0) != 0x80) return kReplacement;
    point = (point << 6) | (byte(at++) & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80 for zero, and surrogates; the whole sequence then
  // becomes a single "?".
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return kReplacement;
  return point;
}

char32_t LowerCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1, but for the multiplication sign
  if (c >= 0x100 && c <= 0x17F) {
    // These have no partner one place above, so the parity rule below must not touch them.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;  // Ÿ
    // Capitals are even in most of this block but odd in these two runs: 0x104 becomes 0x105, and
    // 0x141 becomes 0x142, while 0x142 stays.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return (c % 2 == 1) == oddCapitals ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;                // Ѐ to Џ: Ё, Є, І, Ї, Ў, ...
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // А to Я
  if (c >= 0x460 && c <= 0x4BF && c % 2 == 0 && (c < 0x482 || c >= 0x48A)) return c + 1;  // Ґ, ...
  return c;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

TagCodePage TagCodePageNamed(std::string_view name) {
  // The whole name must match, so an empty name or one with spaces around it ends as Auto.
  const Text lower = LowerCaseCp866(Text(name));
  for (const Spelling& spelling : kSpellings) {
    if (lower.View() == spelling.name) return spelling.page;
  }
  return TagCodePage::Auto;
}

const char* TagCodePageName(TagCodePage page) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.page == page) return spelling.name;
  }
  return "auto";
}

std::u32string DecodeText(std::string_view bytes, TagCodePage page) {
  std::u32string text;
  text.reserve(bytes.size());
  if (page == TagCodePage::Utf8) {
    for (std::size_t at = 0; at < bytes.size();) text += NextUtf8(bytes, at);
    return text;
  }
  const PageTable& table = TableOf(page);
  for (const char byte : bytes) {
    const unsigned char b = static_cast<unsigned char>(byte);
    const char32_t point = table[b];
    // A zero entry marks an undefined byte, except for byte 0, which really stands for U+0000.
    text += point == 0 && b != 0 ? kReplacement : point;
  }
  return text;
}

std::u32string LowerCaseText(std::u32string text) {
  std::transform(text.begin(), text.end(), text.begin(), LowerCase);
  return text;
}

std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) AppendUtf8(c, out);
  return out;
}

std::string EncodeCp866(const std::u32string& text) {
  const PageTable& table = kPageTables[kCp866];
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    // ASCII is taken by index; other characters are searched for in the upper half only, so the
    // zero entries below cannot match. U+0401 is found at 0xF0.
    const auto found = c < 0x80 ? table.begin() + c : std::find(table.begin() + 0x80, table.end(), c);
    out += found != table.end() ? static_cast<char>(found - table.begin()) : '?';
  }
  return out;
}

std::string WithoutSplitCharacter(std::string bytes) {
  // Find where the last character starts; drop it when fewer bytes follow than it needs.
  std::size_t start = bytes.size();
  std::size_t continuations = 0;
  while (start > 0 && continuations < 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuations;
  }
  if (start == 0) return bytes;
  const std::size_t length = SequenceLength(static_cast<unsigned char>(bytes[start - 1]));
  // For 41 E2 82 the lead E2 needs three bytes but has one continuation, so the text is cut to 41.
  // A complete D0 9F stays, as do stray bytes that no lead explains.
  if (length > 1 && length > continuations + 1) bytes.resize(start - 1);
  return bytes;
}
