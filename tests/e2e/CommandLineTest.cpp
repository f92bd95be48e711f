// The command line of the real binary: `--check` reads the configuration as the daemon does and
// names every problem it finds; `--help`, `--version` and usage errors as Linux users expect;
// and configuration files with the line ends of any editor read the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"

namespace {

// A folder of its own for each test, with the daemon installed in it. The folder must be declared
// before the path, since members are initialised in that order and InstallDaemon needs the folder.
struct Installed {
  TempDir dir;
  std::string daemon = InstallDaemon(dir, DaemonBinary());

  void Configure(const std::string& text) { WriteFile(dir / "vodiru.ctl", text); }
  // Passes the arguments without a shell, each string as one argument. The variable names a titles
  // file, which the check reports as the source of titles.
  ProcessResult Run(const std::vector<std::string>& arguments) {
    ChildProcess process(daemon, {{"VODIRU_SWITCH_LIST", dir / "titles"}}, "", arguments);
    return process.Wait();
  }
  // The daemon's standard error, through a shell.
  ProcessResult RunWithErrors(const std::string& arguments) {
    // The order of the redirections matters: standard error first takes over the captured output,
    // and only then is standard output discarded. The other way round both would be lost. The
    // single quotes keep a path with spaces in one piece.
    ChildProcess process("/bin/sh", {}, "", {"-c", "'" + daemon + "' " + arguments + " 2>&1 >/dev/null"});
    return process.Wait();
  }
};

// The settings section of a check's report.
std::string SettingsOf(const std::string& report) {
  // Takes the text from the first marker up to the second. If either is missing the whole report
  // comes back, so a failed comparison shows it.
  const std::size_t begin = report.find("settings,");
  const std::size_t end = report.find("titles come from");
  return begin == std::string::npos || end == std::string::npos ? report : report.substr(begin, end - begin);
}

// The line ends are used in turn: five lines with LF, CR LF, CR get LF, CR LF, CR, LF, CR LF. The
// list of ends must not be empty, as its size is the divisor.
std::string Joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % ends.size()];
  return text;
}

TEST(CommandLine, ConfigurationsWithAnyLineEndsReadTheSame) {
  Installed installed;
  MakeDirectories(installed.dir / "music");
  // The slash binds tighter than the plus, so the folder and name are joined into a path before
  // the key is put in front.
  const std::vector<std::string> lines = {
      "scan.interval 250",
      "scan.directories add " + installed.dir / "music",
      "output.filename " + installed.dir / "status.txt",
      "output.template.prefix np:",
      "output.lowerize yes",
  };
  const struct {
    const char* name;
    std::vector<std::string> ends;
  } styles[] = {
      {"CR LF", {"\r\n"}}, {"LF", {"\n"}}, {"CR", {"\r"}}, {"mixed", {"\n", "\r\n", "\r"}},
  };
  std::string expected;
  // The first style's settings become the reference for the others. All styles overwrite the same
  // file in the same folder, so paths in the reports can't differ. The two fixed values checked
  // below catch a misreading that all styles share.
  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    installed.Configure(Joined(lines, style.ends));
    const ProcessResult result = installed.Run({"--check"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("scan.interval            250 ms"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("output.lowerize          yes\n"), std::string::npos) << result.output;
    if (expected.empty()) expected = SettingsOf(result.output);
    EXPECT_EQ(SettingsOf(result.output), expected);
  }
}

TEST(CommandLine, ACleanConfigurationPassesTheCheck) {
  Installed installed;
  MakeDirectories(installed.dir / "music");
  // The include is given without a folder and is found beside the main configuration, as the
  // report's full path shows.
  WriteFile(installed.dir / "local.ctl", "output.template.nothing silence\n");
  installed.Configure("scan.interval 1000\nscan.directories add " + installed.dir / "music" +
                      "\n@include local.ctl\noutput.filename " + installed.dir / "status.txt" + "\n");
  const ProcessResult result = installed.Run({"--check"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("read " + installed.dir / "vodiru.ctl" + "\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("read " + installed.dir / "local.ctl" + " (@include at"), std::string::npos);
  EXPECT_NE(result.output.find("output.template.nothing  \"silence\"\n"), std::string::npos) << result.output;
  // A key that is not set is still listed, with its default and a note saying so.
  EXPECT_NE(result.output.find("output.atomic            no (default: not set)"), std::string::npos);
  EXPECT_NE(result.output.find("titles come from the titles file " + installed.dir / "titles"), std::string::npos);
  EXPECT_NE(result.output.find("no problems found\n"), std::string::npos);
}

TEST(CommandLine, TheCheckNamesEveryProblem) {
  // Each report is only searched for the one text in "named", so other problems caused by the same
  // lines, such as a second scan.interval, don't disturb the case. The text for "colour" ends in a
  // line end to show that no suggestion follows when no known key is close.
  const struct {
    const char* name;
    std::string lines;  // before a clean interval, folder and status file
    std::string named;
  } cases[] = {
      {"unknown key", "output.filname x\n", "unknown key \"output.filname\", which the daemon ignores; did you mean \"output.filename\"?"},
      {"unknown key far from any", "colour blue\n", "unknown key \"colour\", which the daemon ignores\n"},
      {"key given twice", "output.template.prefix a\noutput.template.prefix b\n", "line 2: \"output.template.prefix\" is given again; only the first, at DIR/vodiru.ctl line 1, counts"},
      {"TAB before the value", "output.template.prefix\tnp:\n", "a TAB between \"output.template.prefix\" and its value"},
      {"include missing", "@include nowhere.ctl\n", "the included file DIR/nowhere.ctl does not exist or cannot be read"},
      {"scan folder missing", "scan.directories add DIR/missing\n", "the scan folder DIR/missing does not exist"},
      {"scan folder a file", "scan.directories add DIR/vodiru.ctl\n", "the scan folder DIR/vodiru.ctl is not a folder"},
      {"unknown code page", "tags.codepage cp1250\n", "line 1: \"cp1250\" is no code page the daemon knows, so auto is used"},
      {"unknown tag choice", "tags.read everything\n", "line 1: \"everything\" reads as id3v1; give all or id3v1"},
      {"interval refused", "scan.interval 0\n", "scan.interval 0: the timer refuses it"},
      {"interval too long", "scan.interval 20000\n", "scan.interval 20000: above 15000 ms the first wait times out"},
      {"status folder missing", "output.filename DIR/gone/status.txt\n", "the status file's folder DIR/gone does not exist"},
      {"status folder not writable", "output.filename DIR/locked/status.txt\n", "the status file's folder DIR/locked is not writable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed installed;
    MakeDirectories(installed.dir / "music");
    MakeDirectories(installed.dir / "locked");
    // Mode 0500 lets the owner enter and list the folder but not create files in it.
    chmod((installed.dir / "locked").c_str(), 0500);
    std::string lines = c.lines, named = c.named;
    for (std::string* text : {&lines, &named}) {
      // Puts the real folder in place of DIR, both in the configuration and in the expected text.
      // Each pass replaces the first DIR left, so the folder's own path must not contain those
      // letters, or the loop would not end.
      for (std::size_t at; (at = text->find("DIR")) != std::string::npos;) text->replace(at, 3, installed.dir.Path());
    }
    // The case's lines first: for a key given twice the first counts.
    installed.Configure(lines + "scan.interval 1000\nscan.directories add " + installed.dir / "music" +
                        "\noutput.filename " + installed.dir / "status.txt" + "\n");
    const ProcessResult result = installed.Run({"--check"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    if (std::string(c.name) == "status folder not writable" && geteuid() == 0) continue;  // root writes anywhere
    EXPECT_NE(result.output.find(named), std::string::npos) << result.output;
  }
}

// Configure is not called, so the file is absent. The check ends with 1 here, whereas the daemon
// started without arguments ends with 254.
TEST(CommandLine, AMissingConfigurationFailsTheCheck) {
  Installed installed;
  const ProcessResult result = installed.Run({"--check"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("no configuration: " + installed.dir / "vodiru.ctl" + " does not exist"),
            std::string::npos);
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  Installed installed;
  const ProcessResult help = installed.Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // A reverse search limited to position 0 finds the text only at the very start; more help may
  // follow.
  EXPECT_EQ(help.output.rfind("usage: vodiru [--check | --help | --version]\n", 0), 0u) << help.output;
  const ProcessResult version = installed.Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The macro has to be a string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(version.output, "vodiru " VODIRU_VERSION "\n");
  for (const std::string arguments : {"--bogus", "-x", "--check extra"}) {
    SCOPED_TRACE(arguments);
    const ProcessResult wrong = installed.Run({arguments.substr(0, arguments.find(' '))});
    // Run got just the first word of "--check extra", which is a valid call, so its result is not
    // judged. The complete line goes through the shell below, which splits it into two arguments.
    if (arguments.find(' ') == std::string::npos) {
      EXPECT_EQ(wrong.exitCode, 2);
      EXPECT_EQ(wrong.output, "");
    }
    const ProcessResult errors = installed.RunWithErrors(arguments);
    EXPECT_EQ(errors.exitCode, 2);
    EXPECT_NE(errors.output.find("usage: vodiru [--check | --help | --version]\n"), std::string::npos) << errors.output;
  }
}

}  // namespace
