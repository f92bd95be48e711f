/*
 * Pins down how ConfigFile reads control files: how lines become entries, how values are queried,
 * how list commands build a list and how includes are followed. Each test writes small files into
 * its own TempDir, loads them and compares the outcome with literal values. EntriesOf and ListOf
 * turn the results into standard containers, so that order, duplicates and letter case all count
 * in a comparison. Directories, FIFOs and missing files are tried as well, since each has an
 * outcome of its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigFile.h"
#include "TestSupport.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const ConfigFile& config) {
  Entries entries;
  for (const ConfigEntry& entry : config.Entries()) entries.emplace_back(entry.Key.View(), entry.Value.View());
  return entries;
}

std::vector<std::string> ListOf(const StringList& list) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    // A null entry gets a visible mark, so it cannot be taken for an empty text.
    texts.push_back(list.At(i) == nullptr ? "<absent>" : std::string(list.At(i)->View()));
  }
  return texts;
}

// Runs the test body with the process's current directory set to `dir`.
class InDirectory {
 public:
  // With a null buffer getcwd allocates the text itself, which is why the destructor frees it.
  explicit InDirectory(const std::string& dir) : previous_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
  // Runs also when a failed ASSERT leaves the test early, so later tests start in the usual
  // directory.
  ~InDirectory() {
    EXPECT_EQ(chdir(previous_), 0);
    free(previous_);
  }

 private:
  char* previous_;
};

TEST(ConfigFile, WorkedExample) {
  TempDir dir;
  WriteFile(dir / "vodiru.ctl", ConfigLines({
                                    "; daemon settings",
                                    "scan.interval        2000",
                                    "scan.directories     add C:\\MP3",
                                    "scan.directories     add D:\\MUSIC ; second drive",
                                    "scan.directories     addfile extra.lst",
                                    "output.filename      C:\\STATUS\\NOW.TXT",
                                    "output.template.prefix   np:",
                                    "output.template.suffix   (mp3)",
                                    "output.template.nothing  silence",
                                    "output.lowerize      Yes",
                                    "Output.Lowerize      no",
                                    "@include local.ctl",
                                }));
  WriteFile(dir / "local.ctl", ConfigLines({"scan.directories kill", "scan.directories add E:\\AUDIO"}));
  WriteFile(dir / "extra.lst", ConfigLines({"C:\\OLD", ""}));
  // The addfile line names extra.lst without a folder, so the test has to run inside `dir`.
  // Declared after `dir`, this object goes first and the directory is left before TempDir ends.
  InDirectory here(dir.Path());

  ConfigFile config(SystemPath(dir / "vodiru.ctl"));
  ASSERT_TRUE(config.Exists());
  // The entries are the lines as written: repeated keys stay, list commands are not yet carried
  // out, and the comment after D:\MUSIC is gone.
  EXPECT_EQ(EntriesOf(config), (Entries{
                                   {"scan.interval", "2000"},
                                   {"scan.directories", "add C:\\MP3"},
                                   {"scan.directories", "add D:\\MUSIC"},
                                   {"scan.directories", "addfile extra.lst"},
                                   {"output.filename", "C:\\STATUS\\NOW.TXT"},
                                   {"output.template.prefix", "np:"},
                                   {"output.template.suffix", "(mp3)"},
                                   {"output.template.nothing", "silence"},
                                   {"output.lowerize", "Yes"},
                                   {"Output.Lowerize", "no"},
                                   {"scan.directories", "kill"},
                                   {"scan.directories", "add E:\\AUDIO"},
                               }));
  EXPECT_EQ(config.GetInt("scan.interval"), 2000);
  EXPECT_EQ(config.GetString("output.filename").View(), "C:\\STATUS\\NOW.TXT");
  EXPECT_EQ(config.GetString("output.template.prefix").View(), "np:");
  EXPECT_TRUE(config.GetBool("output.lowerize"));
  // The second argument picks the occurrence, counted from 1. The second one is spelled
  // "Output.Lowerize", so keys match whatever their case.
  EXPECT_FALSE(config.GetBool("output.lowerize", 2));
  EXPECT_TRUE(config.HasKey("scan.directories"));
  // The kill in local.ctl comes after the three earlier commands and drops all they added; only
  // the add behind it remains.
  EXPECT_EQ(ListOf(*config.GetList("scan.directories")), std::vector<std::string>{"E:\\AUDIO"});
  EXPECT_EQ(config.GetString("no.such.key").View(), "");
  EXPECT_EQ(config.GetInt("no.such.key"), 0);
  EXPECT_EQ(config.GetString("SCAN.INTERVAL").View(), "2000");
  // Occurrences below 1 or beyond the last give an empty text; this key occurs once.
  EXPECT_EQ(config.Find("scan.interval", 0).View(), "");
  EXPECT_EQ(config.Find("scan.interval", -5).View(), "");
  EXPECT_EQ(config.Find("scan.interval", 2).View(), "");

  // Without the kill of the included file, the list holds what addfile read, absent entry too.
  WriteFile(dir / "local.ctl", "");
  // A new object is needed to see the changed local.ctl.
  ConfigFile withoutKill(SystemPath(dir / "vodiru.ctl"));
  EXPECT_EQ(ListOf(*withoutKill.GetList("scan.directories")),
            (std::vector<std::string>{"C:\\MP3", "D:\\MUSIC", "C:\\OLD", "<absent>"}));
}

TEST(ConfigFile, HowLinesBecomeEntries) {
  // A semicolon within the key belongs to it ("key;comment"), but in the value it starts a comment
  // even without a blank before it ("a;b" gives "a"). Only a space separates key and value
  // cleanly: a tab ends the key but stays in the value, and "=" is ordinary text.
  struct Case {
    std::string line;
    Entries entries;
  } cases[] = {
      {"scan.interval\t1000", {{"scan.interval", "\t1000"}}},
      {"\tscan.interval 1000", {{"scan.interval", "l 1000"}}},
      {"\t; note", {{";", ""}}},
      {"scan.interval = 1000", {{"scan.interval", "= 1000"}}},
      {"scan.interval=1000", {{"scan.interval=1000", ""}}},
      {"key;comment", {{"key;comment", ""}}},
      {"key ;comment", {{"key", ""}}},
      {"key a;b", {{"key", "a"}}},
      {"key   inner  spaces   stay  ", {{"key", "inner  spaces   stay"}}},
      {"key", {{"key", ""}}},
      {"   ; a comment", {}},
      {"      ", {}},
      {"", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case overwrites the same file with its single line, so the entries come from that line
    // alone.
    WriteFile(dir / "vodiru.ctl", c.line + "\r\n");
    ConfigFile config(SystemPath(dir / "vodiru.ctl"));
    EXPECT_EQ(EntriesOf(config), c.entries);
  }
}

TEST(ConfigFile, TypedQueries) {
  TempDir dir;
  WriteFile(dir / "vodiru.ctl", ConfigLines({"tab\t1000", "n 1000", "hex $10", "b1 yes", "b2 TRUE",
                                             "b3 Yeah", "b4 1", "b5 on", "b6 yes please", "empty"}));
  ConfigFile config(SystemPath(dir / "vodiru.ctl"));
  // The value is a tab followed by 1000, which does not count as a number.
  EXPECT_EQ(config.GetInt("tab"), 0);
  EXPECT_FALSE(config.GetBool("tab"));
  EXPECT_EQ(config.GetInt("n"), 1000);
  EXPECT_EQ(config.GetInt("hex"), 16);
  for (const char* key : {"b1", "b2", "b3"}) EXPECT_TRUE(config.GetBool(key)) << key;
  // "yes please" is false although "yes" is true, so the whole value matters and not just its
  // beginning.
  for (const char* key : {"b4", "b5", "b6", "empty", "absent"}) EXPECT_FALSE(config.GetBool(key)) << key;
  // A key that is present without a value counts as missing here, though it does give an entry.
  EXPECT_FALSE(config.HasKey("empty"));
  EXPECT_FALSE(config.HasKey("absent"));
}

TEST(ConfigFile, ListCommands) {
  using List = std::vector<std::string>;
  TempDir dir;
  // Lines of a list file are taken whole: blanks around X stay, a semicolon starts no comment, and
  // an empty line becomes an absent entry.
  WriteFile(dir / "a.lst", ConfigLines({"  X  ", "", "; not a comment"}));
  const std::string aList = SystemPath(dir / "a.lst");
  struct Case {
    // The commands run in order. An empty value ends the list there, so "add A", "", "add B" gives
    // only A, while an unknown command is passed over. With a missing file addfile changes
    // nothing, but replacefile still empties the list.
    std::vector<std::string> values;
    List list;
  } cases[] = {
      {{"add C:\\MP3", "ADD D:\\X"}, {"C:\\MP3", "D:\\X"}},
      {{"add C:\\MP3", "addall D:\\X"}, {"C:\\MP3"}},
      {{"\tadd C:\\MP3"}, {"C:\\MP3"}},
      {{"add"}, {"<absent>"}},
      {{"add A", "replace"}, {"<absent>"}},
      {{"add A", "replace B"}, {"B"}},
      {{"add A", "kill now", "add C"}, {"C"}},
      {{"add A", "addfile " + aList}, {"A", "  X  ", "<absent>", "; not a comment"}},
      {{"add A", "replacefile " + aList}, {"  X  ", "<absent>", "; not a comment"}},
      {{"add A", "addfile " + aList + ".missing"}, {"A"}},
      {{"add A", "replacefile " + aList + ".missing"}, {}},
      {{"add A", "addfile " + SystemPath(dir.Path())}, {"A"}},
      {{"", "add A"}, {}},
      {{"add A", "", "add B"}, {"A"}},
      {{"add A", "frobnicate", "add B"}, {"A", "B"}},
      {{"add A", "add A"}, {"A", "A"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // An empty value leaves the key alone on its line, which is the case that stops the list.
    for (const std::string& value : c.values) lines.push_back("list " + value);
    SCOPED_TRACE(testing::PrintToString(lines));
    WriteFile(dir / "vodiru.ctl", ConfigLines(lines));
    ConfigFile config(SystemPath(dir / "vodiru.ctl"));
    EXPECT_EQ(ListOf(*config.GetList("list")), c.list);
  }
}

TEST(ConfigFile, ListFilesThatAreFifosAddNothingAndDoNotBlock) {
  TempDir dir;
  // Nobody opens the FIFO for writing, so a plain blocking open would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteFile(dir / "vodiru.ctl", ConfigLines({"list add A", "list addfile " + SystemPath(dir / "fifo")}));
  ConfigFile config(SystemPath(dir / "vodiru.ctl"));
  EXPECT_EQ(ListOf(*config.GetList("list")), std::vector<std::string>{"A"});
}

TEST(ConfigFile, IncludesStandWhereTheirLineStood) {
  TempDir dir;
  MakeDirectories(dir / "sub");
  // The directive's case does not matter, "\" separates folders, and the missing file is skipped
  // without losing "e 5".
  WriteFile(dir / "vodiru.ctl", ConfigLines({"a 1", "@INCLUDE sub\\inner.ctl", "d 4", "@include missing.ctl", "e 5"}));
  // deeper.ctl lies in "sub" and is named without a folder, so the name is looked up beside the
  // including file.
  WriteFile(dir / "sub/inner.ctl", ConfigLines({"b 2", "@include deeper.ctl"}));
  WriteFile(dir / "sub/deeper.ctl", ConfigLines({"c 3"}));
  ConfigFile config(SystemPath(dir / "vodiru.ctl"));
  EXPECT_EQ(EntriesOf(config), (Entries{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}));
}

TEST(ConfigFile, IncludeCyclesAndDeepNestingAreSkipped) {
  TempDir dir;
  // Covers a file that includes itself, and a.ctl and b.ctl including each other. Each file is
  // read once, and "end 1" shows that reading goes on after a skipped include.
  WriteFile(dir / "vodiru.ctl", ConfigLines({"top 1", "@include vodiru.ctl", "@include a.ctl", "end 1"}));
  WriteFile(dir / "a.ctl", ConfigLines({"a 1", "@include b.ctl"}));
  WriteFile(dir / "b.ctl", ConfigLines({"b 1", "@include a.ctl", "@include vodiru.ctl"}));
  ConfigFile cyclic(SystemPath(dir / "vodiru.ctl"));
  EXPECT_EQ(EntriesOf(cyclic), (Entries{{"top", "1"}, {"a", "1"}, {"b", "1"}, {"end", "1"}}));

  // A chain of includes: the main file, then 16 levels of include are read, the 17th is not.
  WriteFile(dir / "vodiru.ctl", ConfigLines({"level 0", "@include 1.ctl"}));
  // Files exist up to 20.ctl, so the chain stops at the limit and not for want of a file.
  for (int level = 1; level <= 20; ++level) {
    WriteFile(dir / (std::to_string(level) + ".ctl"),
              ConfigLines({"level " + std::to_string(level), "@include " + std::to_string(level + 1) + ".ctl"}));
  }
  ConfigFile chain(SystemPath(dir / "vodiru.ctl"));
  // The main file and 16 includes give one entry each, 17 in all. ASSERT ends the test on a
  // mismatch, before back() could meet an empty list.
  ASSERT_EQ(chain.Entries().size(), 17u);
  EXPECT_EQ(chain.Entries().back().Value.View(), "16");
}

TEST(ConfigFile, MissingOrUnopenableFileDoesNotExist) {
  TempDir dir;
  EXPECT_FALSE(ConfigFile(SystemPath(dir / "vodiru.ctl")).Exists());
  // A directory and a FIFO count as not existing, just like a missing file.
  EXPECT_FALSE(ConfigFile(SystemPath(dir.Path())).Exists());
  ASSERT_EQ(mkfifo((dir / "fifo.ctl").c_str(), 0600), 0);
  EXPECT_FALSE(ConfigFile(SystemPath(dir / "fifo.ctl")).Exists());
}

// Unlike a missing include, which is skipped, a directory in its place ends the program with exit
// code 1.
TEST(ConfigFile, AnIncludedDirectoryIsFatal) {
  TempDir dir;
  MakeDirectories(dir / "inc.ctl");
  WriteFile(dir / "vodiru.ctl", ConfigLines({"a 1", "@include inc.ctl"}));
  const std::string report = dir / "report";
  // The body runs in a child process, so its exit does not end the tests. EXPECT_EXIT matches only
  // standard error, so the child sends standard output to a file that the parent reads afterwards.
  EXPECT_EXIT(
      {
        const int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        ConfigFile config(SystemPath(dir / "vodiru.ctl"));
      },
      testing::ExitedWithCode(1), "");
  const std::string text = ReadFile(report);
  // The 47 characters end with "at"; what follows up to the message is left unchecked.
  EXPECT_EQ(text.substr(0, 47), "Exception EInOutError in module config_tests at");
  EXPECT_NE(text.find(".\r\nFile access denied."), std::string::npos) << text;
}

}  // namespace
