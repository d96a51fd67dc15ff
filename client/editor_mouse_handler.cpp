#include "editor_mouse_handler.h"

#include "document_client.h"

// Placeholder until the editing protocol is built.
EditorMouseHandler::EditorMouseHandler(DocumentClient& owner) : owner(owner) {}
EditorMouseHandler::~EditorMouseHandler() = default;
bool EditorMouseHandler::onMouseClick(IMouseClickEvent&) { return false; }
