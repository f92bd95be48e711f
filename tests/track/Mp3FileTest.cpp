/*
 * Checks the reading of MP3 files, from raw bytes to the finished track record. The tests write
 * small files, open them through FileStream and let Mp3File decode the 4-byte frame header at the
 * start and the 128-byte ID3v1 tag at the end. Header and tag are independent: either can be
 * missing or invalid while the other is still reported. FileStream is then tested alone, because
 * Mp3File relies on its rule that a failed read fills the buffer with zeros. The tag text stays in
 * its stored encoding.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Mp3File.h"
#include "TestSupport.h"

namespace {

using namespace std::string_literals;

// A 128-byte ID3v1 block from its fields, each padded with zero bytes to its width.
std::string TagBlock(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, const std::string& comment, unsigned char genre,
                     const std::string& letters = "TAG") {
  // Resizing cuts long text as well as padding short text, so the block comes to 3 + 30 + 30 + 30
  // + 4 + 30 + 1 = 128 bytes as long as the letters are three.
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, '\0');
    return text;
  };
  return letters + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
         field(comment, 30) + std::string(1, static_cast<char>(genre));
}

TrackInfo ReadTrack(const std::string& path) {
  FileStream stream(SystemPath(path), 2048);
  // An EXPECT, since the ASSERT forms return without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(stream.Status(), NO_ERROR);
  Mp3File mp3(stream);
  mp3.Read();
  // Returned by value because the reader and its stream end with this function.
  return mp3.Track;
}

TrackInfo ReadBytes(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "f.mp3", bytes);
  return ReadTrack(dir / "f.mp3");
}

TEST(Mp3Header, DecodesEveryFieldFromTheFirstFourBytes) {
  struct Case {
    std::string header;
    bool valid;
    int version, layer;
    bool isProtected;
    int bitrate, sampleRate, channelMode;
    bool copyright, original;
  } cases[] = {
      {"\xFF\xFB\x90\x64", true, 0x10, 3, false, 128, 44100, 1, false, true},
      {"\xFF\xFD\xE0\x04", true, 0x10, 2, false, 384, 44100, 0, false, true},
      {"\xFF\xF3\x48\xC4", true, 0x20, 3, false, 32, 16000, 3, false, true},
      {"\x49\x44\x33\x03", false, 0x25, 2, true, 24, 11025, 0, false, false},
      {"\x00\x00\x00\x00"s, false, 0x25, 0xFF, true, 0, 11025, 0, false, false},
      // One case per column of the bitrate table, at index 14, and the sample-rate columns.
      {"\xFF\xFF\xE4\x08", true, 0x10, 1, false, 448, 48000, 0, true, false},
      {"\xFF\xFB\xE8\x0C", true, 0x10, 3, false, 320, 32000, 0, true, true},
      {"\xFF\xF7\xE0\x40", true, 0x20, 1, false, 256, 22050, 1, false, false},
      {"\xFF\xF5\xE4\x80", true, 0x20, 2, false, 160, 24000, 2, false, false},
      {"\xFF\xE3\xE8\xC0", true, 0x25, 3, false, 160, 8000, 3, false, false},
      {"\xFF\xE7\x14\x00"s, true, 0x25, 1, false, 32, 12000, 0, false, false},
      // Reserved codes and the indices that give 0.
      {"\xFF\xEB\x90\x00"s, true, 0xFF, 3, false, 0, 0, 0, false, false},
      {"\xFF\xF9\x90\x00"s, true, 0x10, 0xFF, false, 0, 44100, 0, false, false},
      {"\xFF\xFB\x00\x00"s, true, 0x10, 3, false, 0, 44100, 0, false, false},
      {"\xFF\xFB\xF0\x00"s, true, 0x10, 3, false, 0, 44100, 0, false, false},
      {"\xFF\xFB\x9C\x00"s, true, 0x10, 3, false, 128, 0, 0, false, false},
      {"\xFF\xDB\x90\x64", false, 0x10, 3, false, 128, 44100, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.header));
    // The filler keeps the letters TAG out of the last 128 bytes, and 4 + 200 gives the 204
    // expected below.
    const TrackInfo track = ReadBytes(c.header + std::string(200, '\x55'));
    EXPECT_EQ(track.HeaderValid, c.valid);
    EXPECT_EQ(track.Version, c.version);
    EXPECT_EQ(track.Layer, c.layer);
    EXPECT_EQ(track.Protected, c.isProtected);
    EXPECT_EQ(track.Bitrate, c.bitrate);
    EXPECT_EQ(track.SampleRate, c.sampleRate);
    EXPECT_EQ(track.ChannelMode, c.channelMode);
    EXPECT_EQ(track.Copyright, c.copyright);
    EXPECT_EQ(track.Original, c.original);
    EXPECT_FALSE(track.HasTag);
    EXPECT_EQ(track.FileSize, 204);
  }
}

// Index 0 and index 15 give 0, so a caller that divides by the bitrate has to expect it. Versions
// 0x20 and 0x25 share their columns, and within them layers 2 and 3 share one.
TEST(Mp3Header, BitrateTableRows) {
  // index, then MPEG-1 layers 1..3, MPEG-2 layer 1, MPEG-2 layers 2 and 3.
  const int rows[16][5] = {{0, 0, 0, 0, 0},           {32, 32, 32, 32, 8},      {64, 48, 40, 48, 16},
                           {96, 56, 48, 56, 24},      {128, 64, 56, 64, 32},    {160, 80, 64, 80, 40},
                           {192, 96, 80, 96, 48},     {224, 112, 96, 112, 56},  {256, 128, 112, 128, 64},
                           {288, 160, 128, 144, 80},  {320, 192, 160, 160, 96}, {352, 224, 192, 176, 112},
                           {384, 256, 224, 192, 128}, {416, 320, 256, 224, 144}, {448, 384, 320, 256, 160},
                           {0, 0, 0, 0, 0}};
  for (int index = 0; index < 16; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(LookupBitrate(0x10, 1, index), rows[index][0]);
    EXPECT_EQ(LookupBitrate(0x10, 2, index), rows[index][1]);
    EXPECT_EQ(LookupBitrate(0x10, 3, index), rows[index][2]);
    for (int version : {0x20, 0x25}) {
      EXPECT_EQ(LookupBitrate(version, 1, index), rows[index][3]);
      EXPECT_EQ(LookupBitrate(version, 2, index), rows[index][4]);
      EXPECT_EQ(LookupBitrate(version, 3, index), rows[index][4]);
    }
    // 0xFF is the value that stands for a reserved version or layer, and it finds no bitrate.
    EXPECT_EQ(LookupBitrate(0xFF, 3, index), 0);
    EXPECT_EQ(LookupBitrate(0x10, 0xFF, index), 0);
  }
  EXPECT_EQ(LookupSampleRate(0xFF, 0), 0);
  EXPECT_EQ(LookupSampleRate(0x25, 2), 8000);
}

TEST(Mp3Header, BitHelpers) {
  EXPECT_EQ(ByteToBits(0xFB).View(), "11111011");
  EXPECT_EQ(ByteToBits(0x00).View(), "00000000");
  EXPECT_EQ(BitsToInt(""), 0);
  // Eleven ones make 2^11 - 1 = 2047, the value of the sync bits in a valid frame header.
  EXPECT_EQ(BitsToInt("11111111111"), 2047);
  // A character other than 1 counts as a zero bit but keeps its place: 4 + 0 + 1 = 5.
  EXPECT_EQ(BitsToInt("1x1"), 5);
}

// The cut at the zero byte hides leftovers such as "junk" behind an empty title. It also hides the
// track number that ID3v1.1 keeps in the last comment byte after a zero, so 28 letters, a zero and
// a 7 give just the 28 letters. Blanks go only from the ends; inner ones stay.
TEST(Id3v1Tag, FieldsAreCutAtTheirFirstZeroByteAndTrimmed) {
  // A valid header followed by zeros, so each row also shows that the tag does not disturb the
  // header.
  const std::string audio = "\xFF\xFB\x90\x64" + std::string(300, '\0');
  struct Case {
    std::string tag, title, artist, album, year, comment;
    int genre;
  } cases[] = {
      {TagBlock("Title", "Artist", "Album", "1999", "Comment", 17), "Title", "Artist", "Album", "1999", "Comment", 17},
      {TagBlock(std::string(30, 'T'), "A", "", "", "", 0), std::string(30, 'T'), "A", "", "", "", 0},
      {TagBlock("\0junk"s, "", "", "\0\0\0\0"s, "", 255), "", "", "", "", "", 255},
      {TagBlock("  two  words \t ", "\tx\t", "", "", "", 0), "two  words", "x", "", "", "", 0},
      {TagBlock("", "", "", "", std::string(28, 'c') + "\0\x07"s, 0), "", "", "", "", std::string(28, 'c'), 0},
      {TagBlock("\xC0\xFF", "", "", "", "", 0), "\xC0\xFF", "", "", "", "", 0},
      {TagBlock("a\rb", "", "", "", "", 0), "a\rb", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tag.substr(0, 40)));
    const TrackInfo track = ReadBytes(audio + c.tag);
    EXPECT_TRUE(track.HasTag);
    EXPECT_EQ(track.Title.View(), c.title);
    EXPECT_EQ(track.Artist.View(), c.artist);
    EXPECT_EQ(track.Album.View(), c.album);
    EXPECT_EQ(track.Year.View(), c.year);
    EXPECT_EQ(track.Comment.View(), c.comment);
    EXPECT_EQ(track.Genre, c.genre);
    EXPECT_TRUE(track.HeaderValid);
  }
}

TEST(Id3v1Tag, PresenceNeedsTheUpperCaseLettersInTheLast128Bytes) {
  const std::string tag = TagBlock("Title", "Artist", "", "", "", 3);
  for (const std::string& letters : {"tag"s, "Tag"s, "TAg"s}) {
    // The block carries genre 3, so the 0 expected below proves that nothing was copied from a
    // block without the right letters.
    const TrackInfo track = ReadBytes("\xFF\xFB\x90\x64" + TagBlock("Title", "Artist", "", "", "", 3, letters));
    EXPECT_FALSE(track.HasTag) << letters;
    EXPECT_TRUE(track.Title.Empty());
    EXPECT_EQ(track.Genre, 0);
    EXPECT_EQ(track.Bitrate, 128);
  }
  // A file that is one tag: the header comes from "TAG" and the first title byte.
  const TrackInfo only = ReadBytes(tag);
  EXPECT_TRUE(only.HasTag);
  EXPECT_EQ(only.Title.View(), "Title");
  // The first byte is the T of TAG and not 0xFF, so the sync bits fail although the tag itself is
  // good.
  EXPECT_FALSE(only.HeaderValid);
  EXPECT_EQ(only.FileSize, 128);
  // Short files have no tag, and a file under 4 bytes decodes the all-zero header.
  for (const std::string& bytes : {""s, "TA"s, "TAG"s, "TAG" + std::string(124, 'x')}) {
    // The longest of these is 3 + 124 = 127 bytes, one short of a tag although it begins with the
    // right letters.
    const TrackInfo track = ReadBytes(bytes);
    EXPECT_FALSE(track.HasTag) << bytes.size();
    EXPECT_TRUE(track.Title.Empty());
    EXPECT_EQ(track.FileSize, static_cast<int>(bytes.size()));
  }
  const TrackInfo tiny = ReadBytes("\xFF\xFB");
  EXPECT_FALSE(tiny.HeaderValid);
  // The two bytes present would mean version 0x10 and layer 3. The values here come from four zero
  // bytes instead, because the short read cleared the whole header. A zero protection bit means
  // protected.
  EXPECT_EQ(tiny.Version, 0x25);
  EXPECT_EQ(tiny.Layer, 0xFF);
  EXPECT_EQ(tiny.SampleRate, 11025);
  EXPECT_TRUE(tiny.Protected);
}

TEST(Id3v1Tag, RawBlocksHoldWhatWasRead) {
  TempDir dir;
  // The file is 4 + 10 + 128 = 142 bytes long, so header and tag do not overlap and a mix-up would
  // show.
  const std::string bytes = "\xFF\xFB\x90\x64" + std::string(10, 'a') + TagBlock("T", "", "", "", "", 9);
  WriteFile(dir / "f.mp3", bytes);
  FileStream stream(SystemPath(dir / "f.mp3"), 2048);
  Mp3File mp3(stream);
  EXPECT_EQ(mp3.RawHeader[0], 0);
  mp3.Read();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mp3.RawHeader), 4), bytes.substr(0, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mp3.RawTag), 128), bytes.substr(bytes.size() - 128));
  mp3.Read();  // a second read starts again from a cleared track
  EXPECT_EQ(mp3.Track.Title.View(), "T");
}

// The last three titles are one Russian word stored in windows-1251, KOI8-R and code page 866.
// They must come back byte for byte, since the guess of the code page needs the original bytes.
TEST(Mp3Fixtures, FilesFromRealEncodersAndTagger) {
  struct Case {
    const char* file;
    int version, layer, bitrate, sampleRate, channelMode;
    bool isProtected;
    std::string title, artist;
  } cases[] = {
      {"mpeg1-layer3-128k-44100-joint.mp3", 0x10, 3, 128, 44100, 1, false, "Song Title", "The Artist"},
      {"mpeg2-layer3-32k-16000-mono.mp3", 0x20, 3, 32, 16000, 3, false, "\xCF\xEE\xE5\xEC", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"mpeg25-layer3-8k-8000-mono.mp3", 0x25, 3, 8, 8000, 3, false, "\xF0\xCF\xC5\xCD", "\xF0\xD2\xC9\xD7\xC5\xD4"},
      {"mpeg1-layer2-192k-48000-stereo.mp3", 0x10, 2, 192, 48000, 0, false, "\x8F\xAE\xA5\xAC", "\x8F\xE0\xA8\xA2\xA5\xE2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // VODIRU_TEST_DATA has to be defined by the build as a string that names the fixture
    // directory.
    const std::string path = std::string(VODIRU_TEST_DATA) + "/" + c.file;
    const TrackInfo track = ReadTrack(path);
    EXPECT_TRUE(track.HeaderValid);
    EXPECT_EQ(track.Version, c.version);
    EXPECT_EQ(track.Layer, c.layer);
    EXPECT_EQ(track.Bitrate, c.bitrate);
    EXPECT_EQ(track.SampleRate, c.sampleRate);
    EXPECT_EQ(track.ChannelMode, c.channelMode);
    EXPECT_EQ(track.Protected, c.isProtected);
    EXPECT_TRUE(track.HasTag);
    EXPECT_EQ(track.Title.View(), c.title);
    EXPECT_EQ(track.Artist.View(), c.artist);
    EXPECT_EQ(track.FileSize, static_cast<int>(ReadFile(path).size()));
  }
  const TrackInfo tagged = ReadTrack(std::string(VODIRU_TEST_DATA) + "/mpeg1-layer3-128k-44100-joint.mp3");
  EXPECT_EQ(tagged.Album.View(), "An Album");
  EXPECT_EQ(tagged.Year.View(), "1999");
  EXPECT_EQ(tagged.Comment.View(), "A comment");
  EXPECT_EQ(tagged.Genre, 17);
}

TEST(FileStream, RefusesWhatIsNotARegularFileAtOnce) {
  TempDir dir;
  // Opening a pipe for reading normally waits for a writer, so a stream that opened it in the
  // plain way would hang this test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.Path(), dir / "fifo", dir / "missing", "/dev/null"s}) {
    FileStream stream(SystemPath(path), 2048);
    EXPECT_NE(stream.Status(), NO_ERROR) << path;
    // Filled with nonzero values so that zeros afterwards can only come from Read.
    unsigned char bytes[4] = {1, 2, 3, 4};
    stream.Read(bytes, sizeof bytes);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
  }
}

TEST(FileStream, AShortReadZeroesTheWholeBufferAndTheStatusStays) {
  TempDir dir;
  WriteFile(dir / "f", "abcdef");
  FileStream stream(SystemPath(dir / "f"), 4);
  char bytes[8];
  stream.Seek(2);
  stream.Read(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "cde");
  stream.Seek(4);
  // Only "ef" is left at offset 4. Two of eight bytes are not handed over as a partial result; the
  // whole buffer becomes zeros.
  stream.Read(bytes, 8);
  EXPECT_EQ(std::string(bytes, 8), std::string(8, '\0'));
  EXPECT_NE(stream.Status(), NO_ERROR);
  // Seeking back to a valid place does not clear the error, so later reads give zeros too. The
  // size is still reported.
  stream.Seek(0);
  stream.Read(bytes, 2);
  EXPECT_EQ(std::string(bytes, 2), std::string(2, '\0'));
  EXPECT_EQ(stream.GetSize(), 6);
}

TEST(FileStream, TheBufferSizeDoesNotChangeTheBytesRead) {
  TempDir dir;
  std::string content;
  // The step of 7 runs through all 256 byte values before repeating, so bytes read from a slightly
  // wrong offset do not match.
  for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
  WriteFile(dir / "f", content);
  // The sizes range from one byte, where each read needs many refills, to more than the whole
  // file.
  for (std::size_t bufferSize : {1u, 3u, 128u, 2048u, 8192u}) {
    FileStream stream(SystemPath(dir / "f"), bufferSize);
    std::string got(4990, '\0');
    stream.Seek(10);
    stream.Read(got.data(), 2000);
    // 10 + 2000 + 2990 = 5000, so the second read ends exactly at the end of the file, which is no
    // error.
    stream.Read(got.data() + 2000, 2990);
    EXPECT_EQ(got, content.substr(10)) << bufferSize;
    EXPECT_EQ(stream.Status(), NO_ERROR);
  }
}

TEST(FileStream, ATagBeyondTwoGibibytesIsReadFromTheRealEnd) {
  TempDir dir;
  const std::string path = dir / "big.mp3";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string head = "\xFF\xFB\x90\x64";
  ASSERT_EQ(write(fd, head.data(), head.size()), 4);
  // 3 GiB is 3221225472, more than a signed 32-bit number holds; the shift is done in off_t for
  // that reason.
  const off_t size = off_t{3} << 30;
  const std::string tag = TagBlock("Far Away", "Sparse", "", "2024", "", 1);
  // Writing only the last 128 bytes leaves a hole before them, so the file has its full size but
  // takes little disk space where the file system supports holes.
  ASSERT_EQ(pwrite(fd, tag.data(), tag.size(), size - 128), 128);
  close(fd);
  const TrackInfo track = ReadTrack(path);
  EXPECT_TRUE(track.HasTag);
  EXPECT_EQ(track.Title.View(), "Far Away");
  EXPECT_EQ(track.Artist.View(), "Sparse");
  // FileSize stops at the largest 32-bit value, so the tag position has to come from the real size
  // and not from this field.
  EXPECT_EQ(track.FileSize, 2147483647);
  EXPECT_EQ(track.Bitrate, 128);
}

}  // namespace
