// lumopm_probe: the program LumoPM with one addition for the end-to-end tests: it reports what
// its windows show, so that a test reads what the user sees.
//
// LUMO_PROBE_STATE names a file that is rewritten (atomically) whenever the report changes:
//   window<TAB>title   for every visible top-level window, sorted
//   line<TAB>text      the lines of the main window's editor, in order
//   user<TAB>name      the names in the main window's user list, in order
// A test asks for a picture of a window by writing "title<TAB>path" into the file
// LUMO_PROBE_STATE + ".shot"; the probe saves the window as PNG at path and then deletes the
// request.

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

#include "main_frame.h"
#include "resources.h"
#include "ui/iapplication.h"

namespace {

QString report() {
  QStringList windows, body;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    windows << "window\t" + w->windowTitle();
    if (!w->windowTitle().startsWith("LumoPM")) continue;
    for (auto* editor : w->findChildren<QPlainTextEdit*>()) {
      if (!editor->isVisible()) continue;
      for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
        body << "line\t" + b.text();
    }
    for (auto* list : w->findChildren<QListView*>()) {
      if (!list->isVisible() || !list->model()) continue;
      for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
        body << "user\t" + list->model()->index(row, 0, list->rootIndex()).data().toString();
    }
  }
  std::sort(windows.begin(), windows.end());
  return (windows + body).join('\n') + '\n';
}

void takePicture(const QString& requestPath) {
  QFile request(requestPath);
  if (!request.open(QIODevice::ReadOnly)) return;
  const QStringList parts = QString::fromUtf8(request.readAll()).trimmed().split('\t');
  request.close();
  if (parts.size() != 2) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == parts[0]) {
      if (w->grab().save(parts[1], "PNG")) QFile::remove(requestPath);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = parseCommandLine(argc, argv);
  int windowSystemArgc = 1;
  IApplicationSession session(windowSystemArgc, argv);
  registerResources();

  const QString statePath = qEnvironmentVariable("LUMO_PROBE_STATE");
  QString last;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (statePath.isEmpty()) return;
    const QString now = report();
    if (now != last) {
      QSaveFile out(statePath);
      if (out.open(QIODevice::WriteOnly) && out.write(now.toUtf8()) >= 0 && out.commit())
        last = now;
    }
    takePicture(statePath + ".shot");
  });
  timer.start(50);

  MainFrame frame(line.textName, line.userName);
  ICurrentApplication::current().run();
  return 0;
}
