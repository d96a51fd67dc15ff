#include "editor_edit_handler.h"

#include "document_client.h"

// Placeholder until the editing protocol is built.
EditorEditHandler::EditorEditHandler(DocumentClient& owner) : owner(owner) {}
EditorEditHandler::~EditorEditHandler() = default;
bool EditorEditHandler::onTextChanged(IControlEvent&) { return false; }
