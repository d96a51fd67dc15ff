// LumoPM as a user meets it: the built program on a virtual X display of its own (Xvfb), its
// windows found by their titles and driven with key presses (xdotool) and with the close that a
// window manager sends. Each run has its own HOME and XDG folders; every process a test starts,
// it stops.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "x_close.h"

namespace {

constexpr int kWaitMs = 15000;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "client_process_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// An extended regular expression that matches exactly text.
QString exactly(const QString& text) {
  QString re = "^";
  for (QChar c : text) {
    if (QStringLiteral(".[]()*+?{}|^$\\").contains(c)) re += '\\';
    re += c;
  }
  return re + "$";
}

// One run of the program with the arguments, in a HOME of its own.
class ProgramRun {
 public:
  ProgramRun(const QString& display, const QStringList& arguments) : display_(display) {
    EXPECT_TRUE(home_.isValid());
    const QString runtime = home_.path() + "/runtime";
    EXPECT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home_.path());
    env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    env.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", home_.path() + "/.cache");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("DISPLAY", display);
    env.insert("XAUTHORITY", home_.path() + "/.Xauthority");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    env.remove("LUMOPM_USER_PROFILE");
    env_ = env;
    process_.setProcessEnvironment(env);
    process_.start(qEnvironmentVariable("LUMO_BUILD_DIR") + "/bin/lumopm", arguments);
    EXPECT_TRUE(process_.waitForStarted(kWaitMs)) << process_.errorString().toStdString();
  }
  ~ProgramRun() {
    stop(process_);
    const QByteArray errors = process_.readAllStandardError();
    if (::testing::Test::HasFailure() && !errors.isEmpty())
      std::fprintf(stderr, "lumopm wrote:\n%s\n", errors.constData());
  }

  // The id of the visible window titled exactly title; "" (and a failure) when none appears.
  QString window(const QString& title) {
    QString ids;
    if (!xdotool({"search", "--sync", "--onlyvisible", "--name", exactly(title)}, &ids)) {
      ADD_FAILURE() << "no window \"" << title.toStdString() << "\"";
      return {};
    }
    return ids.section('\n', 0, 0);
  }
  // Focuses the window and presses the keys (xdotool's names: "Escape", "alt+d", "v").
  void keys(const QString& window, const QStringList& keys) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(xdotool(QStringList{"key", "--delay", "50"} + keys));
  }
  void type(const QString& window, const QString& text) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", text}));
  }
  // The close button of a window manager.
  void closeWindow(const QString& window) {
    ASSERT_TRUE(requestWindowClose(display_.toStdString(), window.toULong()));
  }
  // The exit code once the program has ended by itself; -1 when it still runs, -2 after a
  // crash.
  int exitCode() {
    if (!process_.waitForFinished(kWaitMs)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
  }

 private:
  bool xdotool(const QStringList& arguments, QString* out = nullptr) {
    QProcess x;
    x.setProcessEnvironment(env_);
    x.start("xdotool", arguments);
    const bool done = x.waitForFinished(kWaitMs);
    if (!done) stop(x);
    if (out) *out = QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    return done && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
  }

  QTemporaryDir home_;
  QString display_;
  QProcessEnvironment env_;
  QProcess process_;
};

class ProgramTest : public ::testing::Test {
 protected:
  // One virtual display for the suite; Xvfb picks a free display number and reports it.
  static void SetUpTestSuite() {
    server_ = new QProcess;
    server_->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                            "1280x1024x24"});
    if (!server_->waitForStarted(kWaitMs)) return;
    while (!server_->canReadLine() && server_->waitForReadyRead(kWaitMs)) {
    }
    const QString number = QString::fromUtf8(server_->readLine()).trimmed();
    if (!number.isEmpty()) display_ = ":" + number;
  }
  static void TearDownTestSuite() {
    if (server_) stop(*server_);
    delete server_;
    server_ = nullptr;
    display_.clear();
  }
  void SetUp() override {
    ASSERT_FALSE(display_.isEmpty())
        << "Xvfb did not start: " << server_->readAllStandardError().toStdString();
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is missing";
  }

  static QProcess* server_;
  static QString display_;
};

QProcess* ProgramTest::server_ = nullptr;
QString ProgramTest::display_;

// ~Verlassen from the keyboard: the mnemonics of ~Datei and ~Verlassen.
void verlassen(ProgramRun& run, const QString& window) { run.keys(window, {"alt+d", "v"}); }

// With a user name the main window is titled with it; without one (or with an empty one) the
// login asks over the empty frame, and leaving it without a name ends the program.
TEST_F(ProgramTest, StartsWithTheTitledWindowOrTheLoginAndEndsWithZeroWhenLeft) {
  using Action = std::function<void(ProgramRun&, const QString&)>;
  const Action escape = [](ProgramRun& run, const QString& w) { run.keys(w, {"Escape"}); };
  const Action close = [](ProgramRun& run, const QString& w) { run.closeWindow(w); };
  struct Case {
    const char* name;
    QStringList arguments;
    QString firstWindow;
    Action leave;
  } cases[] = {
      {"~Verlassen", {"anna"}, "LumoPM (anna)", verlassen},
      {"the window manager's close", {"anna"}, "LumoPM (anna)", close},
      {"three arguments, only the first counts",
       {"anna", "Brief", "mehr"},
       "LumoPM (anna)",
       verlassen},
      {"login left with Escape", {}, "Anmeldung", escape},
      {"login left with ~OK and the field empty",
       {},
       "Anmeldung",
       [](ProgramRun& run, const QString& w) { run.keys(w, {"alt+o"}); }},
      {"login left with A~bbruch after typing",
       {},
       "Anmeldung",
       [](ProgramRun& run, const QString& w) {
         run.type(w, "carl");
         run.keys(w, {"alt+b"});
       }},
      {"login left with the window manager's close", {}, "Anmeldung", close},
      {"an empty first argument", {""}, "Anmeldung", escape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(display_, c.arguments);
    const QString first = run.window(c.firstWindow);
    ASSERT_FALSE(first.isEmpty());
    if (c.firstWindow == "Anmeldung") {
      EXPECT_FALSE(run.window("LumoPM").isEmpty()) << "the empty frame stands under the login";
    }
    c.leave(run, first);
    EXPECT_EQ(0, run.exitCode());
  }
}

TEST_F(ProgramTest, TheNameTypedIntoTheLoginTitlesTheMainWindow) {
  ProgramRun run(display_, {});
  const QString login = run.window("Anmeldung");
  ASSERT_FALSE(login.isEmpty());
  run.type(login, " Bob Berg");
  run.keys(login, {"alt+o"});
  const QString main = run.window("LumoPM ( Bob Berg)");
  ASSERT_FALSE(main.isEmpty());
  verlassen(run, main);
  EXPECT_EQ(0, run.exitCode());
}

}  // namespace
