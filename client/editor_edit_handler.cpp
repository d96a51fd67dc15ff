#include "editor_edit_handler.h"

#include "document_client.h"
#include "flag_scope.h"

EditorEditHandler::EditorEditHandler(DocumentClient& owner) : owner(owner) {}
EditorEditHandler::~EditorEditHandler() = default;

bool EditorEditHandler::onTextChanged(IControlEvent&) {
  // The merge keeps curLine, the records and the locks to itself until it has finished.
  if (owner.refreshing) return false;
  const FlagScope running(acting);
  const unsigned long c = owner.cursorLine();
  if (c >= owner.editor->numberOfLines() || owner.lineRecords.size() < c + 1) return false;
  if (owner.curLine != c) owner.leaveLine();
  owner.curLine = owner.cursorLine();
  owner.showLineStatus(owner.curLine);
  return false;
}
