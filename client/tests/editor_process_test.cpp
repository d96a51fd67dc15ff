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
    if (line.startsWith('[')) inside = line == "[" + application + "]";
    else if (inside && line.startsWith(key + "=")) return line.mid(key.size() + 1);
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

// ~Datei's items from the keyboard.
void menu(ProgramRun& run, const QString& window, const QString& item) {
  run.keys(window, {"alt+d", item});
}

// A first start knows nothing: ~Öffnen... asks for the text-assignment file, the text list is
// empty, ~Neu adds the entry, and the text opens; then the user types and saves.
TEST_F(EditorTest, AFirstStartAsksForTheAssignmentFileAndANewEntryOpensTheText) {
  writeFile(text_, "Hallo\r\nWelt");
  UserHome anna;
  ProgramRun run(display_, anna, {"anna"}, "lumopm", settings(anna));
  const QString main = run.window("LumoPM (anna)");
  ASSERT_FALSE(main.isEmpty());
  menu(run, main, "o");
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
  menu(run, open, "v");
  EXPECT_EQ(0, run.exitCode());
  EXPECT_EQ("NO", iniValue(assignments_, "Brief", "DSomServer"));
  EXPECT_TRUE(serversEnd(anna));
}

}  // namespace
