/*
 * Asks the service for line locks and line operations before a key may change the text. Both key
 * entries begin with firstSteps; editing keys then go to a helper that makes the remote calls and,
 * as they succeed, updates lineRecords, whose index is the editor's line number. Where a helper
 * answers false, the editor makes the edit itself afterwards, so for Enter and a joining Delete
 * the records are already one step ahead of it. deleteLine instead removes the editor's line on
 * its own and swallows the key. Locks stay noted in the records until the line is left, which the
 * editor's change notification sets off.
 */
#include "editor_key_handler.h"

#include "document_client.h"
#include "flag_scope.h"

namespace {

using VK = IKeyboardEvent::VirtualKey;

// The editor counts positions in UTF-16 units; IString holds UTF-8.
unsigned long editorLength(const IString& text) {
  // An "ä" takes two bytes in UTF-8 but counts 1 here; a byte count would put the line's end too
  // far right.
  return static_cast<unsigned long>(text.toQString().size());
}

}  // namespace

EditorKeyHandler::EditorKeyHandler(DocumentClient& owner) : owner(owner) {}
EditorKeyHandler::~EditorKeyHandler() = default;

bool EditorKeyHandler::hasRecord(unsigned long c) const { return c < owner.lineRecords.size(); }

// Call hasRecord(c) first: the index is not checked here.
bool EditorKeyHandler::holds(unsigned long c) const {
  return owner.lineRecords[c].lockOwner == owner.userName;
}

void EditorKeyHandler::firstSteps(unsigned long& c, unsigned long& k) {
  c = owner.cursorLine();
  k = owner.cursorCharPosition();
  // A lock covers one line, so no key may replace a selection that could reach into others.
  if (owner.editor->hasSelectedText()) owner.editor->selectRange(k, k);
}

unsigned long EditorKeyHandler::lineStart(unsigned long c, unsigned long k) {
  IMultiLineEdit& editor = *owner.editor;
  editor.disableUpdate();
  editor.setCursorLinePosition(c);
  const unsigned long start = editor.cursorPosition();
  editor.setCursorPosition(k);
  editor.enableUpdate();
  return start;
}

bool EditorKeyHandler::takeLine(unsigned long c) {
  if (!hasRecord(c)) return true;
  if (holds(c)) return false;
  LineRecord& r = owner.lineRecords[c];
  if (!owner.getlock(r.id, r.vnr, owner.userName).succeeded()) return true;
  owner.lineRecords[c].lockOwner = owner.userName;
  return false;
}

bool EditorKeyHandler::insertLine(unsigned long c) {
  if (!hasRecord(c)) return true;
  const somLong id = owner.lineRecords[c].id;
  // The editor breaks the line after this returns and the cursor lands on c + 1; curLine still at
  // c then makes the change notification leave line c.
  owner.curLine = c;
  if (!owner.getlock(id, owner.lineRecords[c].vnr, owner.userName).succeeded()) return true;
  owner.lineRecords[c].lockOwner = owner.userName;
  LmLine* line = nullptr;
  if (!owner.insline(id, &line, owner.userName).succeeded()) return true;
  LineRecord added(owner.readLnr(line), owner.readVnr(line), owner.readLock(line), 0);
  owner.releaseLine(line);
  // With c = 4 the new record goes to index 5, where the editor's new line will stand.
  owner.lineRecords.insert(owner.lineRecords.begin() + static_cast<long>(c) + 1, added);
  return false;
}

bool EditorKeyHandler::joinLine(unsigned long c) {
  // The last line has nothing to join: with 3 records, c = 2 gives 3 >= 3.
  if (c + 1 >= owner.lineRecords.size()) return true;
  std::vector<LineRecord>& records = owner.lineRecords;
  if (!owner.getlock(records[c].id, records[c].vnr, owner.userName).succeeded()) return true;
  records[c].lockOwner = owner.userName;
  const somLong next = records[c + 1].id;
  if (!owner.getlock(next, records[c + 1].vnr, owner.userName).succeeded()) return true;
  records[c + 1].lockOwner = owner.userName;
  if (owner.delline(next, records[c + 1].vnr, owner.userName).succeeded()) {
    records.erase(records.begin() + static_cast<long>(c) + 1);
    return false;
  }
  // The next line stays, so its lock is given back; line c keeps its own.
  if (owner.rellock(next, owner.userName).succeeded()) records[c + 1].lockOwner = "";
  return true;
}

bool EditorKeyHandler::deleteLine(unsigned long c) {
  if (!hasRecord(c) || holds(c)) return true;
  std::vector<LineRecord>& records = owner.lineRecords;
  const somLong id = records[c].id;
  if (!owner.getlock(id, records[c].vnr, owner.userName).succeeded()) return true;
  records[c].lockOwner = owner.userName;
  IMultiLineEdit& editor = *owner.editor;
  editor.disableUpdate();
  if (c + 1 == records.size()) {
    editor.removeLine(c);
  } else if (owner.delline(id, records[c].vnr, owner.userName).succeeded()) {
    const unsigned long n = owner.cursorLine();
    editor.removeLine(c);
    editor.setCursorLinePosition(n);
    records.erase(records.begin() + static_cast<long>(c));
  }
  editor.enableUpdate();
  return true;
}

bool EditorKeyHandler::onVirtualKey(IKeyboardEvent& event) {
  event.setResult(true);
  const FlagScope running(acting);
  unsigned long c, k;
  firstSteps(c, k);
  IMultiLineEdit& editor = *owner.editor;
  const bool shift = event.isShiftDown(), ctrl = event.isCtrlDown(), alt = event.isAltDown();
  switch (event.virtualKey()) {
    case VK::esc:
    case VK::tab:
    case VK::backTab:
      return true;
    case VK::space:
      return false;
    case VK::backSpace:
      if (ctrl) return deleteLine(c);
      if (alt || shift) return true;
      // At the line's start Backspace would merge into the line above, which takeLine(c) does not
      // lock: with start 10, k = 10 is swallowed and k = 11 goes on.
      if (lineStart(c, k) >= k) return true;
      return takeLine(c);
    case VK::enter:
    case VK::newLine:
      return insertLine(c);
    case VK::shift:
    case VK::ctrl:
    case VK::altGraf:
      return true;
    case VK::insert:
      if (alt) {
        editor.setChangedFlag();
        return true;
      }
      return shift || ctrl;
    case VK::deleteKey:
      if (alt || shift || ctrl) return true;
      // With start 10 and length 5, Delete at k = 15 would take the line break, so two lines are
      // involved; at k = 14 only line c changes.
      if (lineStart(c, k) + editorLength(owner.lineText(c)) <= k) return joinLine(c);
      return takeLine(c);
    case VK::home:
      if (alt || shift) return true;
      if (ctrl) {
        editor.setCursorLinePosition(0);
        editor.setTop(0);
        editor.setChangedFlag();
        return true;
      }
      return false;
    case VK::end:
      if (alt || shift) return true;
      if (ctrl) {
        const unsigned long r = owner.lineRecords.size();
        // r is unsigned, so r - 1 would wrap around on an empty list.
        if (r == 0) return true;
        editor.setCursorLinePosition(r - 1);
        editor.setTop(r - 1);
        editor.setChangedFlag();
        return true;
      }
      return false;
    case VK::pageUp:
    case VK::pageDown:
      return true;
    case VK::left:
    case VK::right:
    case VK::up:
    case VK::down: {
      if (alt || shift) return true;
      // The notice arrives after the editor has moved the cursor; its Alt+Insert sets the
      // changed mark, whose notification leaves the line the cursor was on.
      IKeyboardEvent::Contents notice = event.contents();
      // A ctrl flag copied from the arrow key changes nothing, as the Insert case tests alt first.
      notice.virtualKey = VK::insert;
      notice.alt = true;
      notice.hasCharacter = false;
      notice.character.clear();
      notice.scanCode = 0;
      editor.handle().postEvent(IKeyboardEvent(editor, nullptr, notice));
      return false;
    }
    default:
      return true;
  }
}

bool EditorKeyHandler::onCharacterKey(IKeyboardEvent&) {
  const FlagScope running(acting);
  unsigned long c, k;
  firstSteps(c, k);
  return takeLine(c);
}
