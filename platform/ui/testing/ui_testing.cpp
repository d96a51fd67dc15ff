/*
 * Sets up Qt for the tests and supplies helpers that drive windows. One QApplication serves the
 * whole run, while UiTest gives each test a fresh home folder and a watchdog. ModalDriver polls
 * from a timer, because a modal dialog blocks the test in an event loop of its own where timers
 * still fire. It takes its steps strictly in order, and a counter shared by all drivers lets one
 * driver's action restart the waiting of the others.
 */
#include "ui_testing.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <memory>

#include "ui/iapplication.h"

namespace {

// Patience is counted in these ticks: 3000 ms make 150 ticks, the watchdog's 10000 ms make 500.
constexpr int kTickMs = 20;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must be set before the QApplication is built, which picks its platform then. A platform
    // chosen outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    runtime_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toUtf8());
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "lumo_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ICurrentApplication::current().setArgs(argc, argv);
  }
  void TearDown() override {
    ICurrentApplication::current().shutdown();
    app_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> runtime_;
  std::unique_ptr<QApplication> app_;
};

// The variable exists only to make the registration run during static initialization. Google Test
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void UiTest::SetUp() {
  ASSERT_TRUE(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
  // A value left by an earlier test or the shell would lead the user profile out of this home
  // folder.
  qunsetenv("LUMOPM_USER_PROFILE");
  watchdog_ = std::make_unique<ModalDriver>(10000);
}

void UiTest::TearDown() {
  watchdog_.reset();
  // A modal dialog left open would still be the active one in the next test.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) d->done(0);
}

int ModalDriver::actions_ = 0;

ModalDriver::ModalDriver(int patienceMs) : patienceTicks_(patienceMs / kTickMs) {
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start();
}

ModalDriver::~ModalDriver() { timer_.stop(); }

ModalDriver& ModalDriver::when(const QString& title, std::function<void(QWidget*)> action) {
  steps_.push_back({title, std::move(action)});
  return *this;
}

void ModalDriver::expectDone() {
  EXPECT_TRUE(steps_.empty()) << steps_.size() << " steps left; next expects \""
                              << (steps_.empty() ? "" : steps_.front().title.toStdString()) << "\"";
}

void ModalDriver::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) {
    waitedTicks_ = 0;
    return;
  }
  if (!steps_.empty() && steps_.front().title == modal->windowTitle()) {
    // Taken off the queue before it runs: the action may open another modal window, whose event
    // loop calls poll() again, and that call must find the next step in front.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    waitedTicks_ = 0;
    ++actions_;
    step.action(modal);
    return;
  }
  // Waiting starts over when another window is in front or any driver has acted since the last
  // tick.
  if (waitingOn_ != modal || actionsSeen_ != actions_) {
    actionsSeen_ = actions_;
    waitingOn_ = modal;
    waitedTicks_ = 0;
  }
  if (++waitedTicks_ < patienceTicks_) return;
  ADD_FAILURE() << "unexpected modal window \"" << modal->windowTitle().toStdString() << "\" ("
                << messageText(modal).toStdString() << "); closing it";
  waitedTicks_ = 0;
  if (auto* d = qobject_cast<QDialog*>(modal)) d->done(0);
}

QPushButton* buttonWithText(QWidget* window, const QString& text) {
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    // Qt marks the mnemonic with '&', callers with '~'. Both are dropped, so "~Save" finds a
    // button labelled "&Save".
    QString shown = b->text();
    shown.remove('&');
    QString wanted = text;
    wanted.remove('~');
    if (shown == wanted && b->isVisible()) return b;
  }
  return nullptr;
}

void clickButton(QWidget* window, const QString& text) {
  QPushButton* b = buttonWithText(window, text);
  if (!b) {
    ADD_FAILURE() << "no button \"" << text.toStdString() << "\" in \""
                  << window->windowTitle().toStdString() << "\"";
    // Ends the dialog, so that code waiting in its event loop can return.
    if (auto* d = qobject_cast<QDialog*>(window)) d->done(0);
    return;
  }
  QTest::mouseClick(b, Qt::LeftButton);
}

void typeInto(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

// The native window must exist, as it does once the widget has been shown; windowHandle() is null
// before.
void systemClose(QWidget* window) { window->windowHandle()->close(); }

QString messageText(QWidget* box) {
  if (auto* m = qobject_cast<QMessageBox*>(box)) return m->text();
  return {};
}

void keepScreenshot(const QImage& image, const QString& name) {
  const QString build = qEnvironmentVariable("LUMO_BUILD_DIR");
  if (build.isEmpty()) return;
  const QString folder = build + "/screenshots";
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(image.save(folder + "/" + name + ".png")) << name.toStdString();
}
