#pragma once
// The client's object for the text that the user has open: the view (the editor beside the
// user list, shown as the main window's client), the per-line records, the line status, save,
// close and the refresh that merges the other users' changes. One object serves one text after
// another. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "dsom_session.h"
#include "ui/icanvas.h"
#include "ui/icontainer.h"
#include "ui/iframe.h"
#include "ui/imle.h"

class EditorKeyHandler;
class EditorEditHandler;
class EditorMouseHandler;
class RefreshThread;

// What the client knows of one line; record k of lineRecords describes editor line k-1.
struct LineRecord {
  LineRecord(somLong id, somLong vnr, const IString& lockOwner, somLong ltime)
      : id(id), vnr(vnr), lockOwner(lockOwner), ltime(ltime) {}
  somLong id;
  somLong vnr;
  IString lockOwner;  // "" when the line is free
  somLong ltime;
};

// One user of the session in the user list: icon 10001 and the user name.
class UserRecord : public ICnrObj {
 public:
  explicit UserRecord(const IString& name);
  ~UserRecord() override;
};

class DocumentClient : public DsomSession {
 public:
  // ownerFrame and infoArea must outlive the object.
  DocumentClient(IFrameWindow& ownerFrame, IInfoArea& infoArea, const IString& userName);
  ~DocumentClient();

  // Builds the view and loads the text; called in SessionAttached.
  void openView(IMenuBar& menuBar);
  void save();
  // placeholder and menuBar may be null; with both, the frame returns to its look without text.
  void close(IWindow* placeholder, IMenuBar* menuBar);
  // 2102: horizontal split; anything else: vertical.
  void setSplitOrientation(unsigned long commandId);
  // Sends the line curLine when the user holds it, then releases it.
  void leaveLine();
  void showLineStatus(unsigned long n);
  unsigned long cursorLine() const;
  IString lineText(unsigned long n) const;
  unsigned long cursorCharPosition() const;
  // Merges the service's events since eventcnt into the view (document_refresh.cpp).
  void refresh();

  unsigned long curLine = 0;
  // Position k (from 1) is lineRecords[k - 1].
  std::vector<LineRecord> lineRecords;
  std::unique_ptr<IMultiLineEdit> editor;
  IFrameWindow& ownerFrame;
  std::unique_ptr<RefreshThread> refreshThread;
  std::unique_ptr<ISplitCanvas> splitCanvas;
  std::unique_ptr<EditorKeyHandler> keyHandler;
  std::unique_ptr<EditorEditHandler> editHandler;
  std::unique_ptr<EditorMouseHandler> mouseHandler;
  std::unique_ptr<ICnrCtl> userList;
  // True while refresh runs: a refresh command then does nothing, and the editor's change
  // notifications that the merge causes are not acted on.
  bool refreshing = false;
  // Test seam: when set, called before each step of a refresh's merge; what it throws takes
  // the path of a failure of the editor or the user list.
  std::function<void()> mergeFault;
};
