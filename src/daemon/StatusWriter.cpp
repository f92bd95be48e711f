#include "StatusWriter.h"

#include "CodePageGuess.h"
#include "FileStream.h"
#include "Mp3File.h"
#include "ProgramValues.h"
#include "TextFileWriter.h"
#include "TextHelpers.h"
#include "Utf8Output.h"

namespace {

constexpr std::size_t kReadBufferSize = 2048;

// The status line in its 255-byte form: prefix, a space, the middle, and the suffix.
Text ComposeLine(std::string_view middle) {
  Text line = OutputPrefix;
  line += " ";
  line += middle;
  line += OutputSuffix;
  return line;
}

// The bytes written for a composed line whose bytes [tagStart, tagStart + tagLength) are tag
// text: as they are, or in UTF-8 when that is asked for.
std::string LineBytes(const Text& line, std::size_t tagStart, std::size_t tagLength) {
  if (!OutputUtf8) return std::string(line.View());
  return TrackLineAsUtf8(line, tagStart, tagLength);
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
  WriteStatusLine(LineBytes(ComposeLine(OutputNothing.View()), 0, 0));
}

void OnFileFound(Text path) {
  FileMatched = true;
  if (LowerCaseCp866(LastFile) == LowerCaseCp866(path)) return;
  LastFile = path;
  FileStream stream(path, kReadBufferSize);
  if (stream.Status() != NO_ERROR) return;
  Mp3File mp3(stream);
  mp3.Read();
  TrackInfo& track = mp3.Track;

  TextFileWriter status;
  status.Rewrite(OutputFileName, OutputAtomic);
  ConvertTagText(track);
  if (track.Title.Empty()) track.Title = "?";
  if (track.Artist.Empty()) track.Artist = "?";
  if (OutputLowerize) {
    track.Title = LowerCaseCp866(Text(track.Title));
    track.Artist = LowerCaseCp866(Text(track.Artist));
  }
  Text middle(track.Artist);
  middle += " - ";
  middle += track.Title;
  status.WriteLine(LineBytes(ComposeLine(middle.View()), OutputPrefix.Length() + 1, middle.Length()));
  status.Close();
}
