// What a track change costs in reading tags: ID3v1 alone, and through TagLib (tags.read all)
// an MP3 file with an ID3v2 tag, without and with a 5 MiB embedded picture. The files are
// made by python3-mutagen; without it nothing is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TrackTags.h"

namespace {

const std::string kDir = "/tmp/vodiru-bench-tags";

bool MakeFiles() {
  const std::string script =
      "import sys\n"
      "from mutagen.id3 import ID3, TIT2, TPE1, APIC\n"
      "audio = b'\\xff\\xfb\\x90\\x64' + bytes(400)\n"
      "for name, picture in (('plain', 0), ('picture', 5 << 20)):\n"
      "    path = sys.argv[1] + '/' + name + '.mp3'\n"
      "    open(path, 'wb').write(audio)\n"
      "    tags = ID3()\n"
      "    tags.add(TIT2(encoding=3, text='Title'))\n"
      "    tags.add(TPE1(encoding=3, text='Artist'))\n"
      "    if picture:\n"
      "        tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=bytes(picture)))\n"
      "    tags.save(path, v2_version=4)\n";
  std::FILE* file = std::fopen((kDir + ".py").c_str(), "w");
  if (file == nullptr) return false;
  std::fputs(script.c_str(), file);
  std::fclose(file);
  return std::system(("rm -rf " + kDir + " && mkdir -p " + kDir + " && /usr/bin/python3 " + kDir + ".py " + kDir +
                      " 2>/dev/null").c_str()) == 0;
}

void ReadBench(benchmark::State& state, const char* name, bool allTags) {
  const Text path((kDir + "/" + name + ".mp3").c_str());
  for (auto _ : state) {
    TrackTags tags;
    benchmark::DoNotOptimize(ReadTrackTags(path, allTags, &tags));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!MakeFiles()) {
    std::puts("tag_read_bench: python3-mutagen is missing; nothing measured");
    return 0;
  }
  benchmark::RegisterBenchmark("TagRead/Id3v1Only", ReadBench, "picture", false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("TagRead/All", ReadBench, "plain", true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("TagRead/AllWith5MiBPicture", ReadBench, "picture", true)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  std::system(("rm -rf " + kDir + " " + kDir + ".py").c_str());
  return 0;
}
