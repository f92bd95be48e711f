// A tag's text as the status line shows it: from the tag's code page (set, or guessed) to code
// page 866 or to UTF-8, lower-cased when asked.
#pragma once

#include <string>

#include "CodePages.h"
#include "TrackTags.h"

// The code page of the tags' byte fields: the one set, or under Auto the guess over the title,
// album, artist and comment together (windows-1251, KOI8-R, or code page 866 for "unchanged").
TagCodePage PageOfByteFields(const TrackTags& tags, TagCodePage setting);

// The field in code page 866, "?" when empty. Byte fields under Auto go through the guess's
// own tables, byte for byte; any other text converts completely, with "?" for a character
// that code page 866 does not hold.
std::string FieldAsCp866(const TagField& field, TagCodePage setting, TagCodePage bytesPage, bool lowerize);
// The field in Unicode, "?" when empty: byte fields from their code page, the others from UTF-8.
std::u32string FieldAsUnicode(const TagField& field, TagCodePage bytesPage, bool lowerize);
