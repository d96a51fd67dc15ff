#include "main_frame.h"

#include "dialogs.h"
#include "lumopm.h"
#include "somd.h"
#include "text_profile.h"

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
  documentClient = std::make_unique<DocumentClient>(*this, infoArea, this->userName);
  if (textName.empty()) return;
  TextProfile profile(this);
  if (!profile.open()) return;
  IString filePath, serverEntry;
  if (!profile.lookUpText(textName, filePath, serverEntry)) return;
  bindAndOpen(profile, textName, filePath, serverEntry);
}

MainFrame::~MainFrame() { documentClient.reset(); }

void MainFrame::bindAndOpen(TextProfile& profile, const IString& name, const IString& filePath,
                            IString serverEntry) {
  short result = documentClient->connect(name, filePath, serverEntry);
  if (result == 1) {
    // Two clients may both have found "NO" and each created an object. The entry is claimed
    // only while it still says "NO"; the client that comes second drops the object it made
    // (nothing was edited in it) and joins the one that the entry names, as a later user
    // would, so that both edit one copy of the text.
    IString stored;
    if (!profile.claimServerEntry(name, serverEntry, stored) && !stored.empty()) {
      SOMD_ObjectMgr->somdDestroyObject(documentClient->environment, documentClient->service);
      documentClient->service = nullptr;
      documentClient->sessionState = SessionNone;
      serverEntry = stored;
      result = documentClient->connect(name, filePath, serverEntry);
    }
  }
  if (result >= 0) documentClient->openView(menuBar);
}

void MainFrame::openFromTextList() {
  TextProfile profile(this);
  if (!profile.open()) return;
  IString name, filePath, serverEntry;
  if (!profile.chooseText(name, filePath, serverEntry)) return;
  closeText();
  // The close may just have written "NO" into the very entry that was chosen.
  if (!profile.lookUpText(name, filePath, serverEntry)) return;
  bindAndOpen(profile, name, filePath, serverEntry);
}

void MainFrame::closeText() {
  if (documentClient) documentClient->close(placeholder.get(), &menuBar);
}

bool MainFrame::onMenuCommand(ICommandEvent& event) {
  const unsigned short id = event.commandId();
  if (id == MI_EXIT) {
    closeText();
    close();
    return true;
  }
  if (id == MI_ABOUT) {
    showAboutBox(this);
    return false;
  }
  if (!documentClient) return false;
  switch (id) {
    case MI_OPEN:
      openFromTextList();
      break;
    case MI_SAVE:
      documentClient->save();
      break;
    case MI_CLOSE:
      closeText();
      break;
    case MI_SPLITHORZ:
    case MI_SPLITVERT:
      documentClient->setSplitOrientation(id);
      break;
    case MI_REFRESH:
      documentClient->refresh();
      break;
    default:
      break;
  }
  return false;
}

bool MainFrame::onSystemCommand(ICommandEvent& event) {
  if (event.commandId() == SC_CLOSE) closeText();
  return false;
}
