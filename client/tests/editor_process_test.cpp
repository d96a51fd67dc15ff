// The whole editor as its users meet it: real clients of different users (each with a HOME of
// its own) on one shared text-assignment file, the real server started on demand, keys typed
// on a virtual display. What a client shows is read from the test driver lumopm_probe, the real
// program with a report of its windows; the files are read as they lie on disk.

#include <QRegularExpression>

#include "process_harness.h"

namespace {

using namespace harness;

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The value of key in [application] of a profile; "<none>" when it is missing. Names and values
// here need none of the format's escapes.
QString iniValue(const QString& path, const QString& application, const QString& key) {
  bool inside = false;
  for (const QString& line : QString::fromUtf8(readAll(path)).split('\n')) {
    if (line.startsWith('['))
      inside = line == "[" + application + "]";
    else if (inside && line.startsWith(key + "="))
      return line.mid(key.size() + 1);
  }
  return "<none>";
}

// What a probe reports: its visible windows, its editor's lines, its user list.
struct Shown {
  QStringList windows, lines, users;
};

class EditorTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_TRUE(shared_.isValid());
    assignments_ = shared_.path() + "/LumoPM.INI";
    text_ = shared_.path() + "/brief.txt";
    shots_ = qEnvironmentVariable("LUMO_BUILD_DIR") + "/screenshots";
    QDir().mkpath(shots_);
  }

  // The settings of every run: servers end soon after their last object.
  QList<std::pair<QString, QString>> settings(const UserHome& home) const {
    return {{"LUMO_SOMD_IDLE_SECONDS", "1"}, {"LUMO_PROBE_STATE", home.path() + "/shown"}};
  }
  std::unique_ptr<ProgramRun> start(const UserHome& home, const QStringList& arguments,
                                    const QString& program = "lumopm_probe") {
    return std::make_unique<ProgramRun>(display_, home, arguments, program, settings(home));
  }
  // The user's profile names the shared text-assignment file, as after a first start.
  void knowAssignments(const UserHome& home) {
    QDir().mkpath(QFileInfo(home.userProfile()).absolutePath());
    writeFile(home.userProfile(), ("[LumoPM]\nProfile-Pfad=" + assignments_ + "\n").toUtf8());
  }
  // An entry for the text, served by none.
  void addEntry(const QString& name, const QString& path) {
    QByteArray ini = readAll(assignments_);
    ini += ("[" + name + "]\nDSomServer=NO\nFilePath=" + path + "\n").toUtf8();
    writeFile(assignments_, ini);
  }
  // The text file holds content, the entry "Brief" names it, served by none, and the users'
  // profiles name the shared text-assignment file.
  void shareBrief(const QByteArray& content, std::initializer_list<const UserHome*> users) {
    writeFile(text_, content);
    addEntry("Brief", text_);
    for (const UserHome* user : users) knowAssignments(*user);
  }

  static Shown shown(const UserHome& home) {
    Shown s;
    for (const QString& line : QString::fromUtf8(readAll(home.path() + "/shown")).split('\n')) {
      const QString value = line.section('\t', 1);
      if (line.startsWith("window\t")) s.windows << value;
      if (line.startsWith("line\t")) s.lines << value;
      if (line.startsWith("user\t")) s.users << value;
    }
    return s;
  }
  // Waits until the probe shows these editor lines.
  static bool showsLines(const UserHome& home, const QStringList& lines, int ms = kWaitMs) {
    return waitFor([&] { return shown(home).lines == lines; }, ms);
  }
  static bool showsUsers(const UserHome& home, const QStringList& users, int ms = kWaitMs) {
    return waitFor([&] { return shown(home).users == users; }, ms);
  }
  // Saves a picture of the probe's window titled title under the build tree.
  void picture(const UserHome& home, const QString& title, const QString& name) {
    const QString request = home.path() + "/shown.shot";
    const QString path = shots_ + "/" + name + ".png";
    QFile::remove(path);
    writeFile(request, (title + "\t" + path).toUtf8());
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(request); })) << name.toStdString();
    EXPECT_TRUE(QFile::exists(path)) << name.toStdString();
  }
  // The user's servers have all ended.
  static bool serversEnd(const UserHome& home) {
    return waitFor([&] { return home.servers().isEmpty(); }, 20000);
  }

  QTemporaryDir shared_;
  QString assignments_, text_, shots_;
};

// The menus from the keyboard: ~Datei's and ~Ansicht's items by their mnemonics.
void file(ProgramRun& run, const QString& window, const QString& item) {
  run.menu(window, "alt+d", item);
}
const QString kOpen = "odiaeresis", kSave = "s", kClose = "l", kExit = "v";
void refresh(ProgramRun& run, const QString& window) { run.menu(window, "alt+a", "a"); }

// A first start knows nothing: ~Öffnen... asks for the text-assignment file, the text list is
// empty, ~Neu adds the entry, and the text opens; the user types, inserts, joins and deletes
// lines, saves after each, closes and leaves; the server ends once it has been idle.
TEST_F(EditorTest, AFirstStartAsksForTheAssignmentFileAndTheUserEditsANewEntrysText) {
  writeFile(text_, "Hallo\r\nWelt\r\nEnde");
  UserHome anna;
  ProgramRun run(display_, anna, {"anna"}, "lumopm", settings(anna));
  const QString main = run.window("LumoPM (anna)");
  ASSERT_FALSE(main.isEmpty());
  file(run, main, kOpen);
  const QString files = run.window("Textzuordnugsdatei festlegen");
  ASSERT_FALSE(files.isEmpty());
  run.keys(files, {"ctrl+a"});
  run.type(files, assignments_);
  run.keys(files, {"Return"});
  const QString list = run.window("Öffnen");
  ASSERT_FALSE(list.isEmpty());
  EXPECT_EQ(assignments_, iniValue(anna.userProfile(), "LumoPM", "Profile-Pfad"));
  EXPECT_TRUE(QFile::exists(assignments_));
  run.keys(list, {"alt+n"});
  const QString dialog = run.window("Öffnen - Neu");
  ASSERT_FALSE(dialog.isEmpty());
  run.type(dialog, "Brief");
  run.keys(dialog, {"Tab"});
  run.type(dialog, text_);
  run.keys(dialog, {"alt+o"});
  EXPECT_TRUE(waitFor([&] { return iniValue(assignments_, "Brief", "FilePath") == text_; }));
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  run.keys(list, {"alt+o"});
  const QString open = run.window("LumoPM (anna) - Brief");
  ASSERT_FALSE(open.isEmpty());
  EXPECT_TRUE(iniValue(assignments_, "Brief", "DSomServer").startsWith("IOR:"));
  EXPECT_EQ(1, anna.servers().size());

  const auto saves = [&](const QByteArray& bytes) {
    file(run, open, kSave);
    return waitFor([&] { return readAll(text_) == bytes; });
  };
  run.keys(open, {"End"});
  run.type(open, " du");
  run.keys(open, {"Return"});
  run.type(open, "neu");
  EXPECT_TRUE(saves("Hallo du\r\nneu\r\nWelt\r\nEnde")) << readAll(text_).toStdString();
  run.keys(open, {"Up", "End", "Delete"});
  EXPECT_TRUE(saves("Hallo duneu\r\nWelt\r\nEnde")) << readAll(text_).toStdString();
  run.keys(open, {"Down", "ctrl+BackSpace"});
  EXPECT_TRUE(saves("Hallo duneu\r\nEnde")) << readAll(text_).toStdString();

  file(run, open, kClose);
  EXPECT_FALSE(run.window("LumoPM (anna)").isEmpty());
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  file(run, main, kExit);
  EXPECT_EQ(0, run.exitCode());
  EXPECT_EQ("Hallo duneu\r\nEnde", readAll(text_));
  EXPECT_TRUE(serversEnd(anna));
}

// Two users on one text: what one types, inserts and deletes the other shows after
// ~Aktualisieren and after its own refresh; both user lists name both; the last to leave
// writes "NO", and the file holds every line.
TEST_F(EditorTest, TwoUsersSeeEachOthersLinesAndTheLastToLeaveFreesTheEntry) {
  UserHome anna, bert;
  shareBrief("Eins\r\nZwei", {&anna, &bert});
  auto a = start(anna, {"anna", "Brief"});
  const QString aw = a->window("LumoPM (anna) - Brief");
  ASSERT_FALSE(aw.isEmpty());
  EXPECT_TRUE(showsLines(anna, {"Eins", "Zwei"}));
  const QString reference = iniValue(assignments_, "Brief", "DSomServer");
  auto b = start(bert, {"bert", "Brief"});
  const QString bw = b->window("LumoPM (bert) - Brief");
  ASSERT_FALSE(bw.isEmpty());
  EXPECT_TRUE(showsUsers(bert, {"anna", "bert"}));
  EXPECT_EQ(reference, iniValue(assignments_, "Brief", "DSomServer"));
  picture(bert, "LumoPM (bert) - Brief", "main_window_split_vertical");
  b->menu(bw, "alt+a", "h");
  picture(bert, "LumoPM (bert) - Brief", "main_window_split_horizontal");
  EXPECT_TRUE(showsUsers(bert, {"anna", "bert"}));

  // Anna changes the first line and leaves it; Bert asks for the changes.
  a->keys(aw, {"End"});
  a->type(aw, "!");
  a->keys(aw, {"Down"});
  refresh(*b, bw);
  EXPECT_TRUE(showsLines(bert, {"Eins!", "Zwei"})) << shown(bert).lines.join('|').toStdString();
  // Anna's own refresh brings Bert's name.
  EXPECT_TRUE(showsUsers(anna, {"anna", "bert"}, 40000));

  // Bert inserts a line; Anna's refresh brings it without her asking.
  b->keys(bw, {"Down", "End", "Return"});
  b->type(bw, "Drei");
  b->keys(bw, {"Up"});
  EXPECT_TRUE(showsLines(anna, {"Eins!", "Zwei", "Drei"}, 40000))
      << shown(anna).lines.join('|').toStdString();
  // Anna deletes the line her cursor is on.
  a->keys(aw, {"ctrl+BackSpace"});
  EXPECT_TRUE(showsLines(anna, {"Eins!", "Drei"}));
  refresh(*b, bw);
  EXPECT_TRUE(showsLines(bert, {"Eins!", "Drei"})) << shown(bert).lines.join('|').toStdString();

  file(*b, bw, kClose);
  EXPECT_FALSE(b->window("LumoPM (bert)").isEmpty());
  EXPECT_EQ(reference, iniValue(assignments_, "Brief", "DSomServer"));
  refresh(*a, aw);
  EXPECT_TRUE(showsUsers(anna, {"anna"}));
  file(*a, aw, kExit);
  EXPECT_EQ(0, a->exitCode());
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  EXPECT_EQ("Eins!\r\nDrei", readAll(text_));
  file(*b, b->window("LumoPM (bert)"), kExit);
  EXPECT_EQ(0, b->exitCode());
  EXPECT_TRUE(serversEnd(anna));
  EXPECT_TRUE(serversEnd(bert));
}

// Two users open a text that no object serves at the same moment: both end on one object, so
// that each sees the other and both lines reach the file.
TEST_F(EditorTest, TwoUsersOpeningAnUnservedTextAtOnceShareOneObject) {
  UserHome anna, bert;
  shareBrief("Eins\r\nZwei", {&anna, &bert});
  auto a = start(anna, {"anna", "Brief"});
  auto b = start(bert, {"bert", "Brief"});
  const QString aw = a->window("LumoPM (anna) - Brief");
  const QString bw = b->window("LumoPM (bert) - Brief");
  ASSERT_FALSE(aw.isEmpty());
  ASSERT_FALSE(bw.isEmpty());
  const QString reference = iniValue(assignments_, "Brief", "DSomServer");
  EXPECT_TRUE(reference.startsWith("IOR:"));
  a->keys(aw, {"End"});
  a->type(aw, " von anna");
  a->keys(aw, {"Down"});
  b->keys(bw, {"Down", "End"});
  b->type(bw, " von bert");
  b->keys(bw, {"Up"});
  refresh(*a, aw);
  refresh(*b, bw);
  const QStringList both = {"Eins von anna", "Zwei von bert"};
  EXPECT_TRUE(showsLines(anna, both)) << shown(anna).lines.join('|').toStdString();
  EXPECT_TRUE(showsLines(bert, both)) << shown(bert).lines.join('|').toStdString();
  EXPECT_EQ(2, shown(anna).users.size());
  EXPECT_EQ(2, shown(bert).users.size());
  EXPECT_EQ(reference, iniValue(assignments_, "Brief", "DSomServer"));
  file(*a, aw, kExit);
  file(*b, bw, kExit);
  EXPECT_EQ(0, a->exitCode());
  EXPECT_EQ(0, b->exitCode());
  EXPECT_EQ("Eins von anna\r\nZwei von bert", readAll(text_));
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  EXPECT_TRUE(serversEnd(anna));
  EXPECT_TRUE(serversEnd(bert));
}

// A text name without an entry is reported at start, and the program runs with no text.
TEST_F(EditorTest, ATextNameWithoutAnEntryIsReportedAndNoTextOpens) {
  writeFile(assignments_, "");
  UserHome anna;
  knowAssignments(anna);
  auto run = start(anna, {"anna", "Fehlt"});
  const QString box = run->window("Profilebearbeitung-Info");
  ASSERT_FALSE(box.isEmpty());
  picture(anna, "Profilebearbeitung-Info", "error_box");
  run->keys(box, {"Return"});
  const QString main = run->window("LumoPM (anna)");
  ASSERT_FALSE(main.isEmpty());
  EXPECT_TRUE(waitFor([&] { return shown(anna).windows == QStringList{"LumoPM (anna)"}; }));
  run->menu(main, "alt+h", "udiaeresis");
  ASSERT_FALSE(run->window("Über LumoPM").isEmpty());
  picture(anna, "Über LumoPM", "about_dialog");
  run->keys(run->window("Über LumoPM"), {"Escape"});
  file(*run, main, kExit);
  EXPECT_EQ(0, run->exitCode());
}

// ~Öffnen... while a text is open: cancelled, the text stays; the open text picked again by its
// only user is closed (the entry freed) and opened on a new object; picked again while another
// user is in it, the client rejoins the same object.
TEST_F(EditorTest, OpeningTheOpenTextAgainRebindsAndACancelledListKeepsIt) {
  UserHome anna, bert;
  shareBrief("Eins", {&anna, &bert});
  auto a = start(anna, {"anna", "Brief"});
  const QString aw = a->window("LumoPM (anna) - Brief");
  ASSERT_FALSE(aw.isEmpty());
  const QString first = iniValue(assignments_, "Brief", "DSomServer");

  file(*a, aw, kOpen);
  const QString list = a->window("Öffnen");
  ASSERT_FALSE(list.isEmpty());
  picture(anna, "Öffnen", "text_list");
  a->keys(list, {"alt+n"});
  ASSERT_FALSE(a->window("Öffnen - Neu").isEmpty());
  picture(anna, "Öffnen - Neu", "new_text_dialog");
  a->keys(a->window("Öffnen - Neu"), {"alt+b"});
  ASSERT_TRUE(waitFor([&] { return !shown(anna).windows.contains("Öffnen - Neu"); }));
  a->keys(list, {"alt+b"});
  EXPECT_TRUE(waitFor([&] { return shown(anna).windows == QStringList{"LumoPM (anna) - Brief"}; }))
      << shown(anna).windows.join('|').toStdString();
  EXPECT_EQ(first, iniValue(assignments_, "Brief", "DSomServer"));

  // Alone in the text: the close frees the entry, and the open makes a new object.
  a->keys(aw, {"End"});
  a->type(aw, "!");
  file(*a, aw, kOpen);
  a->keys(a->window("Öffnen"), {"alt+o"});
  EXPECT_TRUE(waitFor([&] {
    const QString now = iniValue(assignments_, "Brief", "DSomServer");
    return now.startsWith("IOR:") && now != first;
  }));
  EXPECT_EQ("Eins!", readAll(text_));
  EXPECT_FALSE(a->window("LumoPM (anna) - Brief").isEmpty());
  EXPECT_TRUE(showsLines(anna, {"Eins!"}));
  EXPECT_TRUE(showsUsers(anna, {"anna"}));

  // With Bert in the text: Anna leaves and rejoins the same object.
  const QString second = iniValue(assignments_, "Brief", "DSomServer");
  auto b = start(bert, {"bert", "Brief"});
  const QString bw = b->window("LumoPM (bert) - Brief");
  ASSERT_FALSE(bw.isEmpty());
  file(*a, aw, kOpen);
  a->keys(a->window("Öffnen"), {"alt+o"});
  EXPECT_TRUE(showsUsers(anna, {"bert", "anna"}));
  EXPECT_EQ(second, iniValue(assignments_, "Brief", "DSomServer"));
  file(*b, bw, kExit);
  EXPECT_EQ(0, b->exitCode());
  // The system close with a text open closes it first: the last user frees the entry.
  a->closeWindow(aw);
  EXPECT_EQ(0, a->exitCode());
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  EXPECT_TRUE(serversEnd(anna));
}

// The login dialog, as the first start without a name shows it.
TEST_F(EditorTest, TheLoginDialogAsItLooks) {
  UserHome anna;
  auto run = start(anna, {});
  ASSERT_FALSE(run->window("Anmeldung").isEmpty());
  picture(anna, "Anmeldung", "login_dialog");
  run->keys(run->window("Anmeldung"), {"Escape"});
  EXPECT_EQ(0, run->exitCode());
}

}  // namespace
