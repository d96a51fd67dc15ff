/*
 * Swallows a press after setting the focus by hand, since the editor never sees it; clicks pass,
 * other actions are swallowed.
 */
#include "editor_mouse_handler.h"

#include "document_client.h"

EditorMouseHandler::EditorMouseHandler(DocumentClient& owner) : owner(owner) {}
EditorMouseHandler::~EditorMouseHandler() = default;

bool EditorMouseHandler::onMouseClick(IMouseClickEvent& event) {
  switch (event.mouseAction()) {
    case IMouseClickEvent::down:
      owner.editor->setFocus();
      return true;
    case IMouseClickEvent::click:
      return false;
    default:
      return true;
  }
}
