/*
 * Tests the profile class, which stores keys and values grouped by application in a text file.
 * Many checks read through a second object or compare raw bytes, so they see what is on disk and
 * not what one object remembers. They cover escaping, order, error reports, files that do not
 * parse, writers in several processes and the place of the user profile. The files are created in
 * the test's own home folder.
 */
#include <QDir>
#include <QFile>
#include <QProcess>

#include "ui/iprofile.h"
#include "ui_testing.h"

namespace {

class ProfileTest : public UiTest {
 protected:
  IString file(const char* name = "texts.ini") const {
    return IString::fromQString(home() + "/" + name);
  }
  void writeRaw(const IString& path, const std::string& text) {
    QFile f(path.toQString());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  std::string readRaw(const IString& path) {
    QFile f(path.toQString());
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
  }
};

TEST_F(ProfileTest, NamesKeysAndValuesRoundTripByteForByte) {
  // The rows put blanks, separators, brackets, comment marks, backslashes, line ends, NUL and
  // bytes that are not UTF-8 where a simple line format would misread them. Strings with a NUL are
  // built with an explicit length, since a plain literal would end there: "nul\0byte" has 8 bytes.
  struct Case {
    std::string application, key, value;
  } cases[] = {
      {"Brief an Müller", "FilePath", "/home/anna/Briefe/müller 1.txt"},
      {"  blanks  ", " key ", "  value  "},
      {"a/b/c", "x/y", "/"},
      {"[brackets]", "[key]", "[value]"},
      {"equals=sign", "k=ey", "v=a=l"},
      {";comment", ";key", ";value"},
      {"#hash", "#key", "#"},
      {"back\\slash", "\\x41", "\\\\"},
      {"line\nbreak", "cr\rlf", "tab\tnul"},
      {std::string("nul\0byte", 8), "k", std::string("\0", 1)},
      {"empty value", "key", ""},
      {"", "", "empty application and key"},
      {"\xff\xfe not UTF-8", "\x80", "\xc3"},
      {"IOR", "DSomServer", "IOR:010000001a000000"},
  };
  const IString path = file();
  {
    // The writer is gone before the reader opens the file, so the values compared below come from
    // disk.
    IProfile writer(path);
    for (const Case& c : cases) writer.addOrReplaceElementWithKey(c.key, c.value, c.application);
  }
  IProfile reader(path);
  std::vector<IString> expectedOrder;
  for (const Case& c : cases) {
    SCOPED_TRACE("application \"" + c.application + "\" key \"" + c.key + "\"");
    EXPECT_EQ(c.value, reader.elementWithKey(c.key, c.application));
    expectedOrder.push_back(c.application);
  }
  // No application occurs twice in the table, so its 14 rows must give 14 names in the same order,
  // the empty name among them.
  EXPECT_EQ(expectedOrder, reader.applicationNames());
}

TEST_F(ProfileTest, KeepsTheFilesOrderAndReplacesInPlace) {
  const IString path = file();
  // Mixes CRLF and LF line ends with a comment and a blank line. The names and values read back
  // must not contain a stray carriage return.
  writeRaw(path,
           "; written by hand\r\n[zeta]\r\nFilePath=/z\r\n\r\n[alpha]\nFilePath=/a\n"
           "DSomServer=NO\n[mid]\nFilePath=/m\n");
  IProfile profile(path);
  EXPECT_EQ((std::vector<IString>{"zeta", "alpha", "mid"}), profile.applicationNames());
  // "alpha" stands in the middle, so an update that removed the application and appended it again
  // would show in the order. Only the unknown "new" goes to the end.
  profile.addOrReplaceElementWithKey("FilePath", "/a2", "alpha");
  profile.addOrReplaceElementWithKey("DSomServer", "NO", "new");
  EXPECT_EQ((std::vector<IString>{"zeta", "alpha", "mid", "new"}), profile.applicationNames());
  EXPECT_EQ("/a2", profile.elementWithKey("FilePath", "alpha"));
  EXPECT_EQ("NO", profile.elementWithKey("DSomServer", "alpha"));
}

TEST_F(ProfileTest, MissingEntriesAreAccessErrorsThatNameTheFile) {
  IProfile profile(file());
  profile.addOrReplaceElementWithKey("FilePath", "/t", "text");
  try {
    profile.elementWithKey("DSomServer", "text");
    FAIL() << "no error";
  } catch (const IAccessError& e) {
    EXPECT_NE(std::string(e.text()).find(file()), std::string::npos) << e.text();
  }
  // A missing application and a missing key raise the same error type, in reading and in deleting.
  // containsKeyName() answers false instead, so callers can ask without catching.
  EXPECT_THROW(profile.elementWithKey("FilePath", "other"), IAccessError);
  EXPECT_THROW(profile.deleteElementWithKey("DSomServer", "text"), IAccessError);
  EXPECT_THROW(profile.deleteElementWithApplication("other"), IAccessError);
  EXPECT_FALSE(profile.containsKeyName("DSomServer", "text"));
  EXPECT_TRUE(profile.containsKeyName("FilePath", "text"));
}

TEST_F(ProfileTest, DeletingTheLastKeyRemovesTheApplication) {
  IProfile profile(file());
  profile.addOrReplaceElementWithKey("a", "1", "one").addOrReplaceElementWithKey("b", "2", "one");
  profile.addOrReplaceElementWithKey("a", "1", "two");
  // "one" holds a and b. Without a it still has b and stays; without b it is empty and its name
  // disappears too.
  profile.deleteElementWithKey("a", "one");
  EXPECT_TRUE(profile.containsApplication("one"));
  profile.deleteElementWithKey("b", "one");
  EXPECT_FALSE(profile.containsApplication("one"));
  profile.deleteElementWithApplication("two");
  EXPECT_TRUE(profile.applicationNames().empty());
}

TEST_F(ProfileTest, ANewFileStartsEmptyAndEveryReadSeesTheFileAsItIsNow) {
  const IString path = file("new.ini");
  IProfile first(path);
  // Opening by path creates the file at once, unlike userProfile(), which leaves that to the first
  // write.
  EXPECT_TRUE(QFile::exists(path.toQString()));
  EXPECT_TRUE(first.applicationNames().empty());
  IProfile second(path);
  // first was opened before this write. Finding the value through it shows that it reads the file
  // again and keeps no copy from its opening.
  second.addOrReplaceElementWithKey("DSomServer", "IOR:1", "text");
  EXPECT_EQ("IOR:1", first.elementWithKey("DSomServer", "text"));
}

TEST_F(ProfileTest, FilesThatCannotBeParsedOrOpenedAreNeverOverwritten) {
  // Each text breaks one rule: a key before any application, a header without its closing bracket,
  // a line without an equals sign, an unknown escape, and a \x escape cut short after one digit.
  const std::string bad[] = {
      "key=before any application\n",
      "[unterminated\nk=v\n",
      "[a]\nno equals sign\n",
      "[a]\nbad\\q=1\n",
      "[a]\nk=\\x4\n",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    const IString path = file("bad.ini");
    writeRaw(path, text);
    try {
      IProfile profile(path);
      FAIL() << "opened";
    } catch (const IAccessError& e) {
      EXPECT_NE(std::string(e.text()).find("is not a profile: line"), std::string::npos)
          << e.text();
    }
    // The bytes must be the same as before: a failed opening may not tidy or empty the file.
    EXPECT_EQ(text, readRaw(path));
  }

  // A file that breaks after it was opened: the write fails and the file stays.
  const IString path = file("later.ini");
  IProfile profile(path);
  writeRaw(path, "garbage\n");
  // The write has to parse the file as it is now, not as it was at opening, and must throw before
  // it replaces anything.
  EXPECT_THROW(profile.addOrReplaceElementWithKey("k", "v", "a"), IAccessError);
  EXPECT_EQ("garbage\n", readRaw(path));

  // A folder, a path whose parent folder is missing and an empty name all fail in the constructor,
  // with the same error type as a file that does not parse.
  EXPECT_THROW(IProfile(IString::fromQString(home())), IAccessError);
  EXPECT_THROW(IProfile(IString::fromQString(home() + "/no/such/folder/x.ini")), IAccessError);
  EXPECT_THROW(IProfile(""), IAccessError);
}

TEST_F(ProfileTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  const IString path = file("shared.ini");
  // Written before the writers start; it must survive, although none of them knows of it.
  IProfile(path).addOrReplaceElementWithKey("FilePath", "/keep", "existing");
  // The helper program comes from the build tree, so LUMO_BUILD_DIR must be set and the program
  // built.
  const QString writer = qEnvironmentVariable("LUMO_BUILD_DIR") + "/bin/ui_profile_writer";
  ASSERT_TRUE(QFile::exists(writer)) << writer.toStdString();
  constexpr int kWriters = 4, kRounds = 60;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int w = 0; w < kWriters; ++w) {
    processes.push_back(std::make_unique<QProcess>());
    // All processes are started before the first is waited for, so that their writes can overlap.
    processes.back()->start(writer,
                            {path.toQString(), QString("w%1").arg(w), QString::number(kRounds)});
  }
  for (auto& p : processes) {
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(0, p->exitCode()) << p->readAllStandardError().toStdString();
  }
  IProfile profile(path);
  EXPECT_EQ("/keep", profile.elementWithKey("FilePath", "existing"));
  for (int w = 0; w < kWriters; ++w) {
    const std::string name = "w" + std::to_string(w);
    // Rounds count from 0, so the last of 60 is 59 and application "w0" must end with "w0 59".
    EXPECT_EQ(name + " " + std::to_string(kRounds - 1), profile.elementWithKey("last", name));
    // All writers add to the one application "shared", under the keys w0/0 to w3/59, 4 x 60 = 240
    // entries. If one process overwrote another's update, a key would be missing and the lookup
    // would throw.
    for (int n = 0; n < kRounds; ++n)
      EXPECT_EQ("= [x] ü", profile.elementWithKey(name + "/" + std::to_string(n), "shared"));
  }
}

TEST_F(ProfileTest,
       TheUserProfileLivesUnderTheConfigFolderUnlessTheSettingNamesOneAndTheFirstWriteCreatesIt) {
  EXPECT_FALSE(IProfile::userProfile().containsKeyName("Profile-Pfad", "LumoPM"));
  EXPECT_FALSE(QFile::exists(home() + "/.config/lumopm")) << "reading creates nothing";
  IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", "/p", "LumoPM");
  EXPECT_TRUE(QFile::exists(home() + "/.config/lumopm/user.ini"));
  // Takes effect at the next userProfile() call, so the place is looked up anew and not fixed by
  // the first use. UiTest::SetUp() clears the variable again for the next test.
  qputenv("LUMOPM_USER_PROFILE", (home() + "/elsewhere.ini").toUtf8());
  EXPECT_FALSE(IProfile::userProfile().containsApplication("LumoPM"));
  EXPECT_FALSE(QFile::exists(home() + "/elsewhere.ini"));
  IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", "/q", "LumoPM");
  // Opened by its path, to show that the entry went into the file the variable names.
  EXPECT_EQ("/q", IProfile(IString::fromQString(home() + "/elsewhere.ini"))
                      .elementWithKey("Profile-Pfad", "LumoPM"));
}

}  // namespace
