#include "editor_key_handler.h"

#include "document_client.h"

// Placeholder until the editing protocol is built.
EditorKeyHandler::EditorKeyHandler(DocumentClient& owner) : owner(owner) {}
EditorKeyHandler::~EditorKeyHandler() = default;
bool EditorKeyHandler::onVirtualKey(IKeyboardEvent&) { return false; }
bool EditorKeyHandler::onCharacterKey(IKeyboardEvent&) { return false; }
