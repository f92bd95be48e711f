/*
 * Converts stored tag bytes into text for display. PageOfByteFields settles one page for all byte
 * fields of a track, and the two Field functions take it as `bytesPage`; fields marked `unicode`
 * are decoded as UTF-8 whatever that page is.
 */
#include "TagTextForLine.h"

#include "CodePageGuess.h"
#include "TextHelpers.h"

namespace {

std::u32string Decoded(const TagField& field, TagCodePage bytesPage) {
  return DecodeText(field.bytes, field.unicode ? TagCodePage::Utf8 : bytesPage);
}

}  // namespace

TagCodePage PageOfByteFields(const TrackTags& tags, TagCodePage setting) {
  if (setting != TagCodePage::Auto) return setting;
  Text joined;
  for (const TagField* field : {&tags.title, &tags.album, &tags.artist, &tags.comment}) {
    // UTF-8 bytes would distort a guess about single-byte text, so they stay out of it.
    if (!field->unicode) joined += field->bytes;
  }
  switch (GuessCodePage(joined)) {
    case CodePageGuess::Windows1251: return TagCodePage::Windows1251;
    case CodePageGuess::Koi8R: return TagCodePage::Koi8R;
    default: return TagCodePage::Cp866;
  }
}

std::string FieldAsCp866(const TagField& field, TagCodePage setting, TagCodePage bytesPage, bool lowerize) {
  if (field.bytes.empty()) return "?";
  if (setting == TagCodePage::Auto && !field.unicode) {
    // With code page 866 as the guess neither table applies, and the bytes pass through unchanged.
    Text text(field.bytes);
    if (bytesPage == TagCodePage::Windows1251) text = TranslateText(text, Win1251ToCp866);
    if (bytesPage == TagCodePage::Koi8R) text = TranslateText(text, Koi8rToCp866);
    return std::string((lowerize ? LowerCaseCp866(text) : text).View());
  }
  const std::u32string text = Decoded(field, bytesPage);
  // Lower-casing comes first because LowerCaseText works on Unicode, not on the encoded bytes.
  return EncodeCp866(lowerize ? LowerCaseText(text) : text);
}

std::u32string FieldAsUnicode(const TagField& field, TagCodePage bytesPage, bool lowerize) {
  if (field.bytes.empty()) return U"?";
  const std::u32string text = Decoded(field, bytesPage);
  return lowerize ? LowerCaseText(text) : text;
}
