#pragma once
// The frame that a document client works in, built as the main window builds itself: menu 2000,
// information area, the placeholder as client; shown. For the tests and the benchmarks.

#include <memory>

#include "lumopm.h"
#include "ui/icontrols.h"
#include "ui/iframe.h"

struct DocumentWindow {
  DocumentWindow()
      : frame("LumoPM", WND_MAIN, IFrameWindow::defaultStyle, IFrameWindow::nextShellRect()),
        menuBar(MENU_NOTEXT, &frame),
        infoArea(&frame),
        placeholder(std::make_unique<IStaticText>(0, &frame, &frame, IRectangle())) {
    frame.setClient(placeholder.get());
    frame.show();
  }
  IFrameWindow frame;
  IMenuBar menuBar;
  IInfoArea infoArea;
  std::unique_ptr<IStaticText> placeholder;
};
