/*
 * Sets up and tears down the Qt application around a session and offers two ready-made modal
 * dialogs. An IApplicationSession configures the shared ICurrentApplication in its constructor and
 * shuts it down in its destructor, so widgets belong inside its lifetime. In between, run() holds
 * the event loop and exit() ends it, with two flags that tell a running loop from a quit request
 * that came early. The message box and the file dialog run nested loops of their own and hand back
 * plain results.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QWidget>

#include "ui/iapplication.h"
#include "ui/ifiledialog.h"
#include "ui/imessagebox.h"
#include "ui/iresources.h"

namespace {

class ObjectWindow : public IWindow {
 public:
  ObjectWindow() {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_DontShowOnScreen);
    setWidget(w, 0, true);
  }
};

}  // namespace

ICurrentApplication& ICurrentApplication::current() {
  static ICurrentApplication application;
  return application;
}

ICurrentApplication& ICurrentApplication::setArgs(int& argc, char** argv) {
  // QApplication keeps the reference to argc and the argv pointer, so both must outlive app_. An
  // instance that already exists is used as it is and not owned here.
  if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (!translator_) {
    // The program speaks German whatever the process's locale says (C too): so do the window
    // system's own dialogs and buttons.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
      translator_ = std::move(translator);
  }
  return *this;
}

void ICurrentApplication::shutdown() {
  // Widgets, the translator and cached images need a living QApplication, so app_ goes last. The
  // translator is uninstalled before it is deleted.
  objectWindow_.reset();
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  IResourceLibrary::user().releaseImages();
  app_.reset();
}

IApplicationSession::IApplicationSession(int& argc, char** argv) {
  ICurrentApplication::current().setArgs(argc, argv);
}

IApplicationSession::~IApplicationSession() { ICurrentApplication::current().shutdown(); }

void ICurrentApplication::run() {
  // A quit requested before the loop starts makes this call return at once. Clearing the flag at
  // the end lets a later run() wait again.
  if (!quitRequested_) {
    running_ = true;
    QApplication::exec();
    running_ = false;
  }
  quitRequested_ = false;
}

void ICurrentApplication::exit() {
  quitRequested_ = true;
  // Outside the loop Qt would make every later event loop, modal ones too, return at once.
  if (running_) QCoreApplication::exit(0);
}

IWindow& ICurrentApplication::objectWindow() {
  if (!objectWindow_) objectWindow_ = std::make_unique<ObjectWindow>();
  return *objectWindow_;
}

IMessageBox::IMessageBox(IWindow* owner) : owner_(owner) {}

IMessageBox& IMessageBox::setTitle(const IString& title) {
  title_ = title;
  return *this;
}

IMessageBox::Response IMessageBox::show(const IString& text, unsigned long style) {
  QMessageBox box(owner_ ? owner_->widget() : nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(title_.toQString());
  box.setText(text.toQString());
  if (style & warningIcon)
    box.setIcon(QMessageBox::Warning);
  else if (style & informationIcon)
    box.setIcon(QMessageBox::Information);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  if (style & (okButton | okCancelButton)) ok = box.addButton(QMessageBox::Ok);
  if (style & (okCancelButton | cancelButton)) cancel = box.addButton(QMessageBox::Cancel);
  // A style that names no button still gets OK, so the box can be closed. With okCancelButton,
  // Escape means Cancel and Enter means OK.
  if (!ok && !cancel) ok = box.addButton(QMessageBox::Ok);
  box.setEscapeButton(cancel ? cancel : ok);
  box.setDefaultButton(ok ? ok : cancel);
  box.exec();
  if (box.clickedButton() == ok && ok) return IMessageBox::ok;
  if (box.clickedButton() == cancel && cancel) return IMessageBox::cancel;
  return cancel ? IMessageBox::cancel : IMessageBox::ok;
}

// The dialog runs to its end inside the constructor. On cancel, ok_ and fileName_ keep their
// initial values.
IFileDialog::IFileDialog(IWindow*, IWindow* owner, const Settings& settings) {
  QFileDialog dialog(owner ? owner->widget() : nullptr);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!settings.title.empty()) dialog.setWindowTitle(settings.title.toQString());
  if (!settings.fileName.empty()) dialog.selectFile(settings.fileName.toQString());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    ok_ = true;
    fileName_ = IString::fromQString(dialog.selectedFiles().first());
  }
}
