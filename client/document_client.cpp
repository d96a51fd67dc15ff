/*
 * Opens a text into an editor and a user list, sends the user's own line back when it is left, and
 * takes the view down again. openView expects a session that connect has attached; it fills
 * lineRecords and the editor in step, and curLine then indexes both. Saving and closing go through
 * leaveLine first, so that a held line reaches the service before the file is written.
 */
#include "document_client.h"

#include <string>

#include "editor_edit_handler.h"
#include "editor_key_handler.h"
#include "editor_mouse_handler.h"
#include "lumopm.h"
#include "refresh_thread.h"

namespace {

constexpr unsigned long kClientWindowId = 0x8008;
constexpr unsigned long kEditorId = 1;
constexpr unsigned long kUserListId = 2;
constexpr size_t kRecordsHint = 100;

}  // namespace

UserRecord::UserRecord(const IString& name) : ICnrObj(name, ICON_LUMOPM) {}
UserRecord::~UserRecord() = default;

DocumentClient::DocumentClient(IFrameWindow& ownerFrame, IInfoArea& infoArea,
                               const IString& userName)
    : DsomSession(infoArea, userName), ownerFrame(ownerFrame) {
  lineRecords.reserve(kRecordsHint);
}

// Defined here because the unique_ptr members need the complete handler and thread types, which
// the header only declares.
DocumentClient::~DocumentClient() = default;

void DocumentClient::openView(IMenuBar& menuBar) {
  // Each remote call puts back the default text it found, so the line stays empty until
  // showLineStatus fills it.
  infoArea.setDefaultText("");
  joinsession(userName);

  splitCanvas = std::make_unique<ISplitCanvas>(kClientWindowId, &ownerFrame, &ownerFrame,
                                               ISplitCanvas::verticalSplit);
  editor = std::make_unique<IMultiLineEdit>(
      kEditorId, splitCanvas.get(), splitCanvas.get(), IRectangle(),
      IMultiLineEdit::visible | IMultiLineEdit::border | IMultiLineEdit::verticalScroll |
          IMultiLineEdit::horizontalScroll);
  userList = std::make_unique<ICnrCtl>(kUserListId, splitCanvas.get(), splitCanvas.get());
  splitCanvas->setSplitWindowPercentage(editor.get(), 75);
  splitCanvas->setSplitWindowPercentage(userList.get(), 25);
  editor->setText("");

  somLong nLines = 0, count = 0;
  // Read before the line ids: a change that falls between the two calls is then merged again by
  // refresh instead of being missed. If the call fails, eventcnt keeps the 0 that connect gave it.
  if (getinfo(&nLines, &count, userName).succeeded()) eventcnt = count;

  lineRecords.clear();
  somSeqLong ids{};
  if (gettext(&ids).succeeded()) {
    // The lines go into the editor in one step: record k and editor line k-1 describe the same
    // line, a line whose fetch failed included (it stays empty).
    std::string text;
    // With ids 7, 9, 12 and a failed fetch of 9, the text is "a\n\nc" and there are still three
    // records, so later lines keep their index.
    for (uint32_t i = 0; i < ids._length; ++i) {
      const somLong id = ids._buffer[i];
      LmLine* line = nullptr;
      if (i > 0) text += '\n';
      if (getline(id, &line, userName).succeeded() && line != nullptr) {
        text += readLine(line);
        const somLong ltime = readLtime(line);
        const IString lock = readLock(line);
        lineRecords.emplace_back(id, readVnr(line), lock, ltime);
      } else {
        lineRecords.emplace_back(id, 0, "", 0);
      }
      // Comes after the reads, which need the line object; a null line passes through without
      // effect.
      releaseLine(line);
    }
    freeSequence(ids);
    editor->setText(text);
  }

  ownerFrame.setClient(splitCanvas.get());
  curLine = 0;
  editor->setCursorLinePosition(0);
  editor->setTop(0);
  editor->setFocus();
  editor->show();

  // Attached once text and cursor are in place, so loading does not run through the handlers.
  keyHandler = std::make_unique<EditorKeyHandler>(*this);
  keyHandler->handleEventsFor(editor.get());
  editHandler = std::make_unique<EditorEditHandler>(*this);
  editHandler->handleEventsFor(editor.get());
  mouseHandler = std::make_unique<EditorMouseHandler>(*this);
  mouseHandler->handleEventsFor(editor.get());

  somSeqString users{};
  if (getusers(&users).succeeded()) {
    for (uint32_t i = 0; i < users._length; ++i)
      userList->addObject(std::make_unique<UserRecord>(users._buffer[i]));
    freeSequence(users);
  }
  userList->arrangeIconView();
  userList->showIconView();

  menuBar.setMenu(MENU_TEXTOPEN);
  ownerFrame.setTitle("LumoPM (" + userName + ") - " + textName);
  showLineStatus(curLine);
  // The state changes last: until then refresh, leaveLine and save return at once, so none of them
  // meets a half-built view.
  refreshThread = std::make_unique<RefreshThread>(ownerFrame);
  sessionState = SessionOpen;
}

// Acts on curLine, not on the cursor, so callers must run it before they move curLine to the new
// line.
void DocumentClient::leaveLine() {
  if (sessionState != SessionOpen || curLine >= lineRecords.size()) return;
  LineRecord& record = lineRecords[curLine];
  if (record.lockOwner != userName) return;
  // Every send carries a version above the one the client holds, so that the service's
  // version of the line rises with each change.
  const somLong sent = record.vnr + 1;
  // A record at version 4 sends 5 and keeps 5 only on success. The lock is released even when the
  // send failed; if the release fails, the record stays ours and the next call sends again.
  if (putline(record.id, lineText(curLine), sent, userName).succeeded()) record.vnr = sent;
  if (rellock(record.id, userName).succeeded()) record.lockOwner = "";
}

// n counts from 0 and is shown from 1; past the last record the old status stays.
void DocumentClient::showLineStatus(unsigned long n) {
  if (n >= lineRecords.size()) return;
  const LineRecord& record = lineRecords[n];
  infoArea.setDefaultText("Zeile: " + std::to_string(n + 1) + " ID: " + std::to_string(record.id) +
                          " Sperre: " + record.lockOwner + " VNr: " + std::to_string(record.vnr));
}

void DocumentClient::save() {
  if (sessionState != SessionOpen) return;
  leaveLine();
  savetext(IString(filePath));
}

void DocumentClient::close(IWindow* placeholder, IMenuBar* menuBar) {
  if (sessionState == SessionNone) return;
  const bool open = sessionState == SessionOpen;
  if (open) {
    // Needs both the editor's text and the service, so it precedes all teardown.
    leaveLine();
    refreshThread.reset();
    // Must precede disconnect, which takes an empty user list to mean that the last user has gone
    // and then destroys the service.
    leavesession(userName);
  }
  disconnect();
  if (open) {
    // The frame must not keep the canvas as its client once the canvas is gone.
    if (ownerFrame.client() == splitCanvas.get()) ownerFrame.setClient(nullptr);
    // The list, the handlers and the editor go before the canvas that is their parent or holds
    // their window.
    userList.reset();
    keyHandler.reset();
    editHandler.reset();
    mouseHandler.reset();
    editor.reset();
    splitCanvas.reset();
    infoArea.setDefaultText("");
    if (placeholder != nullptr && menuBar != nullptr) {
      ownerFrame.setClient(placeholder);
      menuBar->setMenu(MENU_NOTEXT);
      ownerFrame.setTitle("LumoPM (" + userName + ")");
    }
  }
  sessionState = SessionNone;
  textName = "";
}

void DocumentClient::setSplitOrientation(unsigned long commandId) {
  if (sessionState != SessionOpen) return;
  const ISplitCanvas::Orientation wanted =
      commandId == MI_SPLITHORZ ? ISplitCanvas::horizontalSplit : ISplitCanvas::verticalSplit;
  if (splitCanvas->orientation() != wanted) splitCanvas->setOrientation(wanted);
  // Runs even when the orientation was already the wanted one.
  userList->arrangeIconView();
}

// This and the two getters below give 0 or an empty string while no view exists, before openView
// and after close.
unsigned long DocumentClient::cursorLine() const { return editor ? editor->cursorLine() : 0; }

IString DocumentClient::lineText(unsigned long n) const { return editor ? editor->text(n) : ""; }

unsigned long DocumentClient::cursorCharPosition() const {
  return editor ? editor->cursorPosition() : 0;
}
