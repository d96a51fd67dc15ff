#include "main_frame.h"

#include "dialogs.h"
#include "lumopm.h"

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc >= 2) line.userName = argv[1];
  if (argc == 3) line.textName = argv[2];
  return line;
}

MainFrame::MainFrame(const IString& textName, const IString& userName)
    : IFrameWindow("LumoPM", WND_MAIN, IFrameWindow::defaultStyle, IFrameWindow::nextShellRect()),
      menuBar(MENU_NOTEXT, this),
      infoArea(this),
      userName(userName) {
  placeholder = std::make_unique<IStaticText>(0, this, this, IRectangle());
  setClient(placeholder.get());
  setIcon(ICON_LUMOPM);
  ICommandHandler::handleEventsFor(this);
  show();
  setFocus();
  if (this->userName.empty()) LoginDialog login(this, &this->userName);
  if (this->userName.empty()) {
    close();
    return;
  }
  setTitle("LumoPM (" + this->userName + ")");
  // The document client is created here, once it exists: with this frame, infoArea and
  // userName; it then opens textName when that is not empty.
  (void)textName;
}

MainFrame::~MainFrame() = default;

bool MainFrame::onMenuCommand(ICommandEvent& event) {
  switch (event.commandId()) {
    case MI_EXIT:
      close();
      return true;
    case MI_ABOUT:
      showAboutBox(this);
      return false;
    default:
      return false;
  }
}

bool MainFrame::onSystemCommand(ICommandEvent&) { return false; }
