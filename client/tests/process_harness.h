#pragma once
// The built programs as a user meets them: on a virtual X display of their own (Xvfb), their
// windows found by their titles and driven with key presses (xdotool) and with the close that
// a window manager sends. Each user has a HOME and XDG folders of its own; every process a test
// starts, it stops.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include "wait_for.h"
#include "x_close.h"

namespace harness {

constexpr int kWaitMs = 15000;

// The QCoreApplication that QProcess needs.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "process_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

inline void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

// Waits until the condition holds or ms have passed; answers whether it held.
inline bool waitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
  return testing_wait::until(condition, ms);
}

// An extended regular expression that matches exactly text.
inline QString exactly(const QString& text) {
  QString re = "^";
  for (QChar c : text) {
    if (QStringLiteral(".[]()*+?{}|^$\\").contains(c)) re += '\\';
    re += c;
  }
  return re + "$";
}

// A user's HOME and XDG folders, which outlive the runs of the program in them.
class UserHome {
 public:
  UserHome() {
    EXPECT_TRUE(dir_.isValid());
    const QString runtime = dir_.path() + "/runtime";
    EXPECT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Stops the servers that a failed test left (a client that was stopped with its text open
  // leaves its object, and with it the server, alive).
  ~UserHome() {
    const QStringList left = servers();
    for (const QString& pid : left) ::kill(pid.toInt(), SIGTERM);
    if (!waitFor([&] { return servers().isEmpty(); }, 5000))
      for (const QString& pid : servers()) ::kill(pid.toInt(), SIGKILL);
  }
  UserHome(const UserHome&) = delete;
  UserHome& operator=(const UserHome&) = delete;

  QString path() const { return dir_.path(); }
  // Where the implementation repository of this user lies.
  QString repository() const { return path() + "/.local/share/lumopm/somd"; }
  QString userProfile() const { return path() + "/.config/lumopm/user.ini"; }

  // The process ids of the servers started for this user that still run.
  QStringList servers() const {
    QStringList pids;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
      QFile cmdline("/proc/" + pid + "/cmdline");
      if (!cmdline.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> args = cmdline.readAll().split('\0');
      if (!args.isEmpty() && args[0].endsWith("somdsvr") && args.contains(repository().toUtf8()))
        pids << pid;
    }
    return pids;
  }

 private:
  QTemporaryDir dir_;
};

// One run of a program (lumopm, or the test driver lumopm_probe) with the arguments, in the
// user's HOME.
class ProgramRun {
 public:
  ProgramRun(const QString& display, const UserHome& home, const QStringList& arguments,
             const QString& program = "lumopm",
             const QList<std::pair<QString, QString>>& settings = {})
      : display_(display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.insert("DISPLAY", display);
    env.insert("XAUTHORITY", home.path() + "/.Xauthority");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    for (const char* setting : {"LUMOPM_USER_PROFILE", "LUMO_SOMD_REPOSITORY", "LUMO_SOMD_HOST",
                                "LUMO_SOMD_SERVER", "LUMO_SOMD_IDLE_SECONDS"})
      env.remove(setting);
    for (const auto& [name, value] : settings) env.insert(name, value);
    env_ = env;
    process_.setProcessEnvironment(env);
    process_.start(qEnvironmentVariable("LUMO_BUILD_DIR") + "/bin/" + program, arguments);
    EXPECT_TRUE(process_.waitForStarted(kWaitMs)) << process_.errorString().toStdString();
  }
  ~ProgramRun() {
    stop(process_);
    const QByteArray errors = process_.readAllStandardError();
    if (::testing::Test::HasFailure() && !errors.isEmpty())
      std::fprintf(stderr, "the program wrote:\n%s\n", errors.constData());
  }

  // The id of the visible window titled exactly title; "" (and a failure) when none appears.
  QString window(const QString& title) {
    QString ids;
    if (!xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid",
                  QString::number(process_.processId()), "--name", exactly(title)},
                 &ids)) {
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
  // Opens a menu of the window with its key and, once the menu's window is on the screen,
  // presses the item's key (pressed earlier, it would reach the window below the menu).
  void menu(const QString& window, const QString& opener, const QString& item) {
    const int before = visibleWindows();
    keys(window, {opener});
    EXPECT_TRUE(waitFor([&] { return visibleWindows() > before; }))
        << "no menu after " << opener.toStdString();
    ASSERT_TRUE(xdotool({"key", item}));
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
  // The number of the program's windows on the screen, menus included.
  int visibleWindows() {
    QString ids;
    if (!xdotool({"search", "--onlyvisible", "--pid", QString::number(process_.processId())}, &ids))
      return 0;
    return ids.isEmpty() ? 0 : int(ids.split('\n').size());
  }
  bool xdotool(const QStringList& arguments, QString* out = nullptr) {
    QProcess x;
    x.setProcessEnvironment(env_);
    x.start("xdotool", arguments);
    const bool done = x.waitForFinished(kWaitMs);
    if (!done) stop(x);
    if (out) *out = QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    return done && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
  }

  QString display_;
  QProcessEnvironment env_;
  QProcess process_;
};

// One virtual display for a suite; Xvfb picks a free display number and reports it.
class DisplayTest : public ::testing::Test {
 protected:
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

  static inline QProcess* server_ = nullptr;
  static inline QString display_;
};

}  // namespace harness
