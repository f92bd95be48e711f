#include "StatusWriter.h"

#include "CodePages.h"
#include "ProgramValues.h"
#include "TagTextForLine.h"
#include "TextFileWriter.h"
#include "TextHelpers.h"
#include "TrackTags.h"

namespace {

// The status line in its 255-byte form: prefix, a space, the middle, and the suffix.
Text ComposeLine(std::string_view middle) {
  Text line = OutputPrefix;
  line += " ";
  line += middle;
  line += OutputSuffix;
  return line;
}

// The bytes written for a line of setting texts alone: as they are, and in UTF-8 output
// without a character that the 255-byte cut split.
std::string LineBytes(const Text& line) {
  if (!OutputUtf8) return std::string(line.View());
  return WithoutSplitCharacter(std::string(line.View()));
}

// The track line in UTF-8. It is cut where the code page 866 line is: after 255 positions, a
// setting's byte taking one and a tag character taking one.
std::string Utf8TrackLine(const std::u32string& middle) {
  std::string line;
  std::size_t positions = 0;
  const auto addBytes = [&](std::string_view bytes) {
    const std::size_t taken = std::min(bytes.size(), Text::kLimit - positions);
    line.append(bytes.substr(0, taken));
    positions += taken;
  };
  addBytes(OutputPrefix.View());
  addBytes(" ");
  const std::size_t characters = std::min(middle.size(), Text::kLimit - positions);
  line += EncodeUtf8(middle.substr(0, characters));
  positions += characters;
  addBytes(OutputSuffix.View());
  return WithoutSplitCharacter(std::move(line));
}

std::string TrackLineBytes(const TrackTags& tags) {
  const TagCodePage page = PageOfByteFields(tags, TagsCodePage);
  if (OutputUtf8) {
    std::u32string middle = FieldAsUnicode(tags.artist, page, OutputLowerize);
    middle += U" - ";
    middle += FieldAsUnicode(tags.title, page, OutputLowerize);
    return Utf8TrackLine(middle);
  }
  std::string middle = FieldAsCp866(tags.artist, TagsCodePage, page, OutputLowerize);
  middle += " - ";
  middle += FieldAsCp866(tags.title, TagsCodePage, page, OutputLowerize);
  return std::string(ComposeLine(middle).View());
}

void WriteStatusLine(std::string_view bytes) {
  TextFileWriter status;
  status.Rewrite(OutputFileName, OutputAtomic);
  status.WriteLine(bytes);
  status.Close();
}

}  // namespace

void WriteNothingLine() {
  // Forgetting the last file lets the same file be written again when it plays on after a gap.
  LastFile = Text();
  WriteStatusLine(LineBytes(ComposeLine(OutputNothing.View())));
}

void OnFileFound(Text path) {
  FileMatched = true;
  if (LowerCaseCp866(LastFile) == LowerCaseCp866(path)) return;
  LastFile = path;
  TrackTags tags;
  if (!ReadTrackTags(path, TagsReadAll, &tags)) return;
  WriteStatusLine(TrackLineBytes(tags));
}
