// Loading and saving the text file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "fixture.h"

namespace lmtest {
namespace {

using FileTest = ServiceTest;
using Lines = std::vector<std::string>;

// `lines` holds the texts expected in display order. Its size also serves as the expected answer
// of loadtext and as the expected line count, so an empty file is listed with one empty line.
struct LoadCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

// The cases fix the loading rules: LF ends a line, CR is dropped wherever it stands, and one
// Ctrl-Z is dropped if it is the last byte. What follows the last LF makes a line only if
// something is left of it. So "a\n\r" gives "a" and then a lone CR, which shrinks to nothing and
// adds no line, while "a\x1a\x1a" loses one Ctrl-Z and keeps the other.
TEST_F(FileTest, FileContentsAndTheLinesTheyLoadAs) {
  // Long lines must come back as one line each, neither cut nor split, with or without a line end
  // behind them.
  const std::string long300(300, 'x'), long254(254, 'y'), long508(508, 'z');
  const LoadCase cases[] = {
      {"empty", "", {""}},
      {"only CR LF", "\r\n", {""}},
      {"only Ctrl-Z", "\x1a", {""}},
      {"only CR", "\r\r", {""}},
      {"CR LF between", "a\r\nb", {"a", "b"}},
      {"CR LF after last", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"empty line inside", "a\r\n\r\nb", {"a", "", "b"}},
      {"CR inside a line", "a\rb\r\nc", {"ab", "c"}},
      {"CR after last line end", "a\n\r", {"a"}},
      {"final Ctrl-Z", "a\r\nb\x1a", {"a", "b"}},
      {"Ctrl-Z not last", "a\x1a\nb", {"a\x1a", "b"}},
      {"two final Ctrl-Z", "a\x1a\x1a", {"a\x1a"}},
      {"8-bit bytes", "\xe4\xf6\xfc\n\xff", {"\xe4\xf6\xfc", "\xff"}},
      {"300 characters", long300 + "\r\nb", {long300, "b"}},
      {"254 characters", long254, {long254}},
      {"508 characters", long508 + "\n", {long508}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a new object, because a text that already holds lines refuses to load.
    // TearDown frees the last one.
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    EXPECT_EQ(load(c.bytes), static_cast<somLong>(c.lines.size()));
    EXPECT_EQ(texts(), c.lines);
    EXPECT_EQ(LmText_get_nLines(svc, &ev), static_cast<somLong>(c.lines.size()));
  }
}

// `lines` are put in one by one through insLine, and `bytes` is the exact file that savetext must
// make of them.
struct SaveCase {
  const char* name;
  Lines lines;
  std::string bytes;
};

// CR LF is written between lines and not after the last one. So {"a", ""} gives "a\r\n", and a
// single empty line gives an empty file. CR and Ctrl-Z inside a text are written unchanged,
// although by the loading rules above they would not survive a reload: "a\rb" would come back as
// "ab".
TEST_F(FileTest, TextsAndTheBytesTheySaveAs) {
  const std::string long300(300, 'x');
  const SaveCase cases[] = {
      {"one empty line", {""}, ""},
      {"two lines", {"a", "b"}, "a\r\nb"},
      {"last line empty", {"a", ""}, "a\r\n"},
      {"long line", {long300, "b"}, long300 + "\r\nb"},
      {"CR and Ctrl-Z sent by a client", {"a\rb", "c\x1a"}, "a\rb\r\nc\x1a"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    LmLine* l = nullptr;
    // -1 inserts before the first line. insLine answers the id of the new line, which is the
    // anchor for the next one, so the lines keep the order of the table.
    somLong after = -1;
    for (const std::string& t : c.lines) {
      after = LmText_insLine(svc, &ev, after, &l);
      LmLine_set(l, &ev, after, t.c_str(), "", 0, 0);
    }
    // This text was never loaded from a file, so it may be saved to a path of the caller's choice,
    // and it then takes that path as its own.
    EXPECT_EQ(LmText_savetext(svc, &ev, path("out.txt").c_str()), 0);
    EXPECT_EQ(readBytes(path("out.txt")), c.bytes);
    EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), path("out.txt").c_str());
  }
}

TEST_F(FileTest, LongLinesSurviveLoadAndSave) {
  // The bytes already have the form a save produces, CR LF between lines and none at the end, so a
  // load and a save must give back the same bytes.
  const std::string bytes = std::string(1000, 'q') + "\r\n" + std::string(254, 'r') + "\r\nend";
  EXPECT_EQ(load(bytes), 3);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("text.txt").c_str()), 0);
  EXPECT_EQ(readBytes(path("text.txt")), bytes);
}

TEST_F(FileTest, LoadedLinesCarryTheirPositionAsLnr) {
  EXPECT_EQ(load("a\nb\nc"), 3);
  EXPECT_EQ(order(), (std::vector<somLong>{0, 1, 2}));
  for (somLong id = 0; id < 3; ++id) {
    // Ids count from 0 but a freshly loaded line carries its position from 1, so id 2 has lnr 3.
    EXPECT_EQ(LmLine_get_lnr(line(id), &ev), id + 1);
    EXPECT_EQ(holder(id), "");
    EXPECT_EQ(LmLine_get_vnr(line(id), &ev), 0);
    EXPECT_EQ(LmLine_get_ltime(line(id), &ev), 0);
  }
  ASSERT_EQ(LmService_getlock(svc, &ev, 2, 0, "anna"), 0);
  EXPECT_EQ(LmLine_get_lnr(line(2), &ev), 2);
}

TEST_F(FileTest, FileWithNulIsRefusedAndLeftAlone) {
  // The length has to be given, since a string built from the literal alone would end at the NUL
  // and hold just "a\nb".
  const std::string bytes("a\nb\0c\nd", 7);
  // The NUL stands in the second line, yet the first line is not kept either: the file is refused
  // as a whole. The path is recorded all the same.
  EXPECT_EQ(load(bytes), LoadNoLines);
  EXPECT_EQ(order(), std::vector<somLong>{});
  EXPECT_EQ(readBytes(path("text.txt")), bytes);
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), path("text.txt").c_str());
}

// Only regular files are read, and opening one never waits: a FIFO without a writer, a device or
// a folder cannot be opened, and nothing is read from it.
TEST_F(FileTest, OnlyRegularFilesAreLoaded) {
  std::filesystem::create_directory(path("folder"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // The link shows that the type of the target decides, not that of the link itself.
  ASSERT_EQ(symlink(path("fifo").c_str(), path("link-to-fifo").c_str()), 0);
  // Reading /dev/zero would not end, and /dev/null would pass for an empty file, so both must be
  // turned away by their type and not by what they deliver.
  for (const std::string& p : {path("folder"), path("fifo"), path("link-to-fifo"),
                               std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(p);
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    EXPECT_EQ(LmText_loadtext(svc, &ev, p.c_str()), LoadCannotOpen);
    EXPECT_EQ(order(), std::vector<somLong>{});
  }
}

TEST_F(FileTest, AFileBeyondTheLimitIsRefusedWhole) {
  // With its LF each line takes 1024 bytes, so the loop can hit the limit exactly. The assertion
  // after it guards this, as it holds only while kMaxTextBytes is a multiple of 1024.
  const std::string line(1023, 'x');
  std::string atLimit;
  while (atLimit.size() < kMaxTextBytes) atLimit += line + "\n";
  ASSERT_EQ(atLimit.size(), kMaxTextBytes);
  EXPECT_EQ(load(atLimit), static_cast<somLong>(kMaxTextBytes / 1024));

  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  // A file of exactly the limit loads, and one more byte is too many. None of the lines before
  // that byte may stay behind.
  EXPECT_EQ(load(atLimit + "y"), LoadLineNotAdded);
  EXPECT_EQ(order(), std::vector<somLong>{});
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 0);
}

TEST_F(FileTest, MissingFileIsCreatedEmpty) {
  // The answer is 1 and not 0, because the new empty file loads as one empty line.
  EXPECT_EQ(LmText_loadtext(svc, &ev, path("new.txt").c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(path("new.txt")));
  EXPECT_EQ(texts(), Lines{""});

  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  // The parent folder is missing, so the file cannot be created. The path is recorded even though
  // the load fails.
  const std::string unreachable = path("no/such/folder.txt");
  EXPECT_EQ(LmText_loadtext(svc, &ev, unreachable.c_str()), LoadCannotOpen);
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), unreachable.c_str());
  EXPECT_EQ(LmText_loadtext(svc, &ev, nullptr), LoadCannotOpen);
}

// A text loads a file only while it holds no line object; a later load reads nothing and changes
// nothing.
TEST_F(FileTest, OnlyATextWithoutLinesLoads) {
  ASSERT_EQ(load("a\nb"), 2);
  EXPECT_EQ(load("x\ny\nz", "other.txt"), LoadLineNotAdded);
  EXPECT_EQ(texts(), (Lines{"a", "b"}));
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), path("text.txt").c_str());
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 2);
  // Also once its lines are gone.
  somSeqObject none{0, 0, nullptr};
  // Setting an empty sequence neither makes the text loadable again nor changes the display order,
  // which still answers 0 and 1.
  LmText_set_seqLines(svc, &ev, &none);
  EXPECT_EQ(load("x\ny\nz", "other.txt"), LoadLineNotAdded);
  EXPECT_EQ(order(), (std::vector<somLong>{0, 1}));

  // Hidden lines are line objects too.
  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  LmLine* l = nullptr;
  ASSERT_EQ(LmText_insLine(svc, &ev, -1, &l), 0);
  // Deleting takes the line out of the display order but keeps its object. That is why order() is
  // empty while nLines still answers 1.
  ASSERT_EQ(LmText_delLine(svc, &ev, 0), 0);
  EXPECT_EQ(load("a\nb"), LoadLineNotAdded);
  EXPECT_EQ(order(), std::vector<somLong>{});
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 1);

  // A load that found no file to read leaves the text free to load another.
  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  EXPECT_EQ(LmText_loadtext(svc, &ev, path("no/such/folder.txt").c_str()), LoadCannotOpen);
  EXPECT_EQ(load("a"), 1);
}

// A text that has loaded a file saves to that path only; any other path is refused and nothing is
// written there.
TEST_F(FileTest, ALoadedTextSavesToItsOwnFileOnly) {
  ASSERT_EQ(load("a\nb"), 2);
  // The text must differ from its file, or a save that wrongly went through one of the other names
  // would not show.
  ASSERT_EQ(LmService_put_lmline(svc, &ev, 0, "A", 0, "anna"), 0);
  writeBytes(path("victim.txt"), "kept");
  ASSERT_EQ(symlink(path("text.txt").c_str(), path("alias.txt").c_str()), 0);
  // alias.txt and ./text.txt lead to the loaded file itself and are refused too: the path has to
  // be spelled as it was when loading.
  for (const std::string& other : {path("victim.txt"), path("new.txt"), path("alias.txt"),
                                   path("./text.txt"), std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(LmText_savetext(svc, &ev, other.c_str()), SaveFailed);
  }
  EXPECT_EQ(LmText_savetext(svc, &ev, nullptr), SaveFailed);
  EXPECT_EQ(readBytes(path("victim.txt")), "kept");
  EXPECT_FALSE(std::filesystem::exists(path("new.txt")));
  // None of the refused saves may have reached the file through its other names. The accepted save
  // below then writes the changed text with CR LF.
  EXPECT_EQ(readBytes(path("text.txt")), "a\nb");
  EXPECT_STREQ(LmText_get_strFilePath(svc, &ev), path("text.txt").c_str());
  EXPECT_EQ(LmText_savetext(svc, &ev, path("text.txt").c_str()), 0);
  EXPECT_EQ(readBytes(path("text.txt")), "A\r\nb");
}

TEST_F(FileTest, SaveWritesTheDisplayOrderOnly) {
  ASSERT_EQ(load("a\nb\nc"), 3);
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "anna"), 0);
  // Version 5 is accepted because it is not below the stored 0. The lock and the version must
  // leave no trace in the file.
  ASSERT_EQ(LmService_put_lmline(svc, &ev, 0, "A", 5, "anna"), 0);
  ASSERT_EQ(LmService_del_lmline(svc, &ev, 1, 0, "anna"), 0);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("text.txt").c_str()), 0);
  EXPECT_EQ(readBytes(path("text.txt")), "A\r\nc");
}

TEST_F(FileTest, SaveKeepsPermissionBitsAndFollowsLinks) {
  writeBytes(path("kept.txt"), "old");
  ASSERT_EQ(chmod(path("kept.txt").c_str(), 0640), 0);
  ASSERT_EQ(LmText_loadtext(svc, &ev, path("kept.txt").c_str()), 1);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("kept.txt").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path("kept.txt").c_str(), &st), 0);
  // The mask 07777 compares the set-id and sticky bits along with the read, write and execute
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  // The target is relative and is resolved from the folder of the link, not from the working
  // directory of the test.
  ASSERT_EQ(symlink("kept.txt", path("link.txt").c_str()), 0);
  ASSERT_EQ(LmText_loadtext(svc, &ev, path("link.txt").c_str()), 1);
  ASSERT_EQ(LmService_put_lmline(svc, &ev, 0, "via link", 0, "anna"), 0);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("link.txt").c_str()), 0);
  // The new text has to arrive in kept.txt. A save that put a new file in place of the path it was
  // given would turn the link into a regular file and leave kept.txt with its old text.
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.txt")));
  EXPECT_EQ(readBytes(path("kept.txt")), "via link");
}

// A save keeps the file what it is: its other hard links see the new text, a symbolic link that
// names no file yet stays a link and the file is made, and a file of another user keeps its owner
// and group.
TEST_F(FileTest, ASaveKeepsWhatTheFileIs) {
  ASSERT_EQ(load("a"), 1);
  // Both names share one file. Were the save to put a new file under the first name, second.txt
  // would still read "a".
  ASSERT_EQ(link(path("text.txt").c_str(), path("second.txt").c_str()), 0);
  ASSERT_EQ(LmService_put_lmline(svc, &ev, 0, "both", 0, "anna"), 0);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("text.txt").c_str()), 0);
  EXPECT_EQ(readBytes(path("second.txt")), "both");

  // The next step saves to another path, which a loaded text refuses, so it starts from a new
  // object with one inserted line.
  somFree(svc);
  svc = somNew(LmServiceClassData.classObject);
  LmLine* l = nullptr;
  ASSERT_EQ(LmText_insLine(svc, &ev, -1, &l), 0);
  LmLine_set(l, &ev, 0, "made", "", 0, 0);
  ASSERT_EQ(symlink("made.txt", path("dangling.txt").c_str()), 0);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("dangling.txt").c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path("dangling.txt")));
  EXPECT_EQ(readBytes(path("made.txt")), "made");

  // The skip ends the test here, after the checks on links, which need no special rights.
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need the superuser";
  struct Owner {
    uid_t uid;
    gid_t gid;
  };
  // The owners differ from the superuser in both ids, in the group only and in the user only, so
  // that each id is seen to be kept by itself.
  for (Owner o : {Owner{65534, 65534}, Owner{0, 65534}, Owner{65534, 0}}) {
    SCOPED_TRACE(std::to_string(o.uid) + ":" + std::to_string(o.gid));
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    writeBytes(path("theirs.txt"), "old");
    ASSERT_EQ(chown(path("theirs.txt").c_str(), o.uid, o.gid), 0);
    ASSERT_EQ(LmText_loadtext(svc, &ev, path("theirs.txt").c_str()), 1);
    ASSERT_EQ(LmService_put_lmline(svc, &ev, 0, "new", 0, "anna"), 0);
    EXPECT_EQ(LmText_savetext(svc, &ev, path("theirs.txt").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path("theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, o.uid);
    EXPECT_EQ(st.st_gid, o.gid);
    EXPECT_EQ(readBytes(path("theirs.txt")), "new");
  }
}

// In a sticky folder a user may write, but not replace, a file of another user; the save writes
// it in place.
TEST_F(FileTest, AFileInAStickyFolderThatMayOnlyBeWrittenIsSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  // mkdtemp makes the folder accessible to its owner alone. The second user needs search
  // permission on it to reach the file below.
  ASSERT_EQ(chmod(path("").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("sticky").c_str(), 01777), 0);
  // The mode given to mkdir is cut by the umask, so the sticky bit and the write bits for others
  // are set again here.
  ASSERT_EQ(chmod(path("sticky").c_str(), 01777), 0);
  const std::string file = path("sticky/theirs.txt");
  writeBytes(file, "old");
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  // The child gives up its rights for good. The parent stays superuser and can still remove the
  // folder in TearDown.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group ids must change first, because a process that has given up the superuser id may no
    // longer set them. The new user is neither the owner of the file nor in its group, so only the
    // bits for others let it write.
    int ok = setresgid(65533, 65533, 65533) == 0 && setresuid(65533, 65533, 65533) == 0 &&
             LmText_loadtext(svc, &ev, file.c_str()) == 1 &&
             LmService_put_lmline(svc, &ev, 0, "new", 0, "anna") == 0 &&
             LmText_savetext(svc, &ev, file.c_str()) == 0;
    // _exit leaves at once, without returning into the test framework. Otherwise the child would
    // run TearDown as well and report results of its own.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only after a normal exit, so a child killed by a signal fails
  // here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readBytes(file), "new");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // A file put in place of the old one would belong to the writing user, 65533.
  EXPECT_EQ(st.st_uid, 65534u);
}

// Every failed save answers -1, leaves the previous file as it was and no temporary behind.
TEST_F(FileTest, FailedSaveLeavesThePreviousFile) {
  writeBytes(path("text.txt"), std::string(5000, 'x') + "\nend");
  LmLine* l = nullptr;
  // The lines are inserted and not loaded, so that the text is not tied to one path and each save
  // below fails for its own reason.
  ASSERT_EQ(LmText_insLine(svc, &ev, -1, &l), 0);
  LmLine_set(l, &ev, 0, std::string(5000, 'x').c_str(), "", 0, 0);
  ASSERT_EQ(LmText_insLine(svc, &ev, 0, &l), 1);
  LmLine_set(l, &ev, 1, std::string(100000, 'y').c_str(), "", 0, 0);
  // Names come from the directory in no fixed order and are sorted so that two listings can be
  // compared.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path("")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::filesystem::create_directory(path("folder"));
  writeBytes(path("readonly.txt"), "kept");
  ASSERT_EQ(chmod(path("readonly.txt").c_str(), 0444), 0);
  // Taken once all files of the test exist, so any further name in the later listing is something
  // a save left behind.
  const auto before = entries();

  EXPECT_EQ(LmText_savetext(svc, &ev, path("no/such/folder.txt").c_str()), SaveFailed);
  EXPECT_EQ(LmText_savetext(svc, &ev, path("folder").c_str()), SaveFailed);
  EXPECT_TRUE(std::filesystem::is_directory(path("folder")));
  EXPECT_EQ(LmText_savetext(svc, &ev, ""), SaveFailed);
  if (geteuid() != 0) {  // the superuser may write any file
    EXPECT_EQ(LmText_savetext(svc, &ev, path("readonly.txt").c_str()), SaveFailed);
    EXPECT_EQ(readBytes(path("readonly.txt")), "kept");
  }

  // The disk fills up halfway through the text.
  struct rlimit saved;
  // The save needs 5000 + 2 + 100000 = 105002 bytes but may write only 4096 to a file. Just the
  // soft limit is lowered, so that it can be raised again without special rights.
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
  // write fails with an error that savetext can answer.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is back, since the limit holds for the whole
  // process, including any report the framework writes to a file.
  const somLong result = LmText_savetext(svc, &ev, path("text.txt").c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, SaveFailed);

  EXPECT_EQ(readBytes(path("text.txt")), std::string(5000, 'x') + "\nend");
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace lmtest
