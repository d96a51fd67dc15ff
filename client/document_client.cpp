#include "document_client.h"

#include "editor_edit_handler.h"
#include "editor_key_handler.h"
#include "editor_mouse_handler.h"
#include "refresh_thread.h"

// Placeholder until the view is built.
UserRecord::UserRecord(const IString& name) : ICnrObj(name, 10001) {}
UserRecord::~UserRecord() = default;

DocumentClient::DocumentClient(IFrameWindow& ownerFrame, IInfoArea& infoArea,
                               const IString& userName)
    : DsomSession(infoArea, userName), ownerFrame(ownerFrame) {}
DocumentClient::~DocumentClient() = default;
void DocumentClient::openView(IMenuBar&) {}
void DocumentClient::save() {}
void DocumentClient::close(IWindow*, IMenuBar*) {}
void DocumentClient::setSplitOrientation(unsigned long) {}
void DocumentClient::leaveLine() {}
void DocumentClient::showLineStatus(unsigned long) {}
unsigned long DocumentClient::cursorLine() const { return 0; }
IString DocumentClient::lineText(unsigned long) const { return {}; }
unsigned long DocumentClient::cursorCharPosition() const { return 0; }
