// DocumentClient::refresh: merges the other users' changes since eventcnt into the view.

#include <new>
#include <string>

#include "document_client.h"
#include "editor_edit_handler.h"
#include "editor_key_handler.h"
#include "flag_scope.h"
#include "text_profile.h"
#include "ui/iexception.h"

namespace {

constexpr const char* kPlaceholderLine = "^";

// The editor counts positions in UTF-16 units; IString holds UTF-8.
long editorLength(const IString& text) { return static_cast<long>(text.toQString().size()); }

// Gives editor line n the text. Inserting behind the line and then removing it also works for
// the last line, whose removal alone would only empty it.
void setLineText(IMultiLineEdit& editor, unsigned long n, const IString& text) {
  editor.addLine(text, n + 1);
  editor.removeLine(n);
}

// Removes editor line n with its line end; the last line takes the line end before it, so that
// the editor ends up one line shorter unless n is its only line.
void dropLine(IMultiLineEdit& editor, unsigned long n) {
  if (n == 0 || n + 1 < editor.numberOfLines()) {
    editor.removeLine(n);
    return;
  }
  const IString previous = editor.text(n - 1);
  editor.removeLine(n - 1);
  setLineText(editor, n - 1, previous);
}

// The working values of one refresh; the failure text shows them.
struct Merge {
  long cursor = 0;
  long k1 = 0;
  long k2 = 0;
};

void reportMergeFailure(const Merge& m, const char* text) {
  showProfileMessage("Update has failed: k1:" + std::to_string(m.k1) +
                     " k2:" + std::to_string(m.k2) + " curXPos:" + std::to_string(m.cursor) + "--" +
                     (text ? text : ""));
}

void reloadUsers(DocumentClient& d) {
  somSeqString names{};
  if (d.getusers(&names).raised) return;
  d.userList->deleteAllObjects();
  for (uint32_t i = 0; i < names._length; ++i)
    d.userList->addObject(std::make_unique<UserRecord>(names._buffer[i] ? names._buffer[i] : ""));
  d.freeSequence(names);
  d.userList->arrangeIconView();
}

void takeLineEvent(DocumentClient& d, somLong id) {
  LmLine* line = nullptr;
  if (!d.getline(id, &line, d.userName).succeeded()) return;
  size_t p = 0;
  while (p < d.lineRecords.size() && d.lineRecords[p].id != id) ++p;
  if (p < d.lineRecords.size()) {
    LineRecord& r = d.lineRecords[p];
    if (r.lockOwner != d.userName) {
      const IString text = d.readLine(line);
      if (d.lineText(p) != text) setLineText(*d.editor, p, text);
    }
    r.lockOwner = d.readLock(line);
    r.vnr = d.readVnr(line);
    r.ltime = 0;
  }
  d.releaseLine(line);
}

void realignWithText(DocumentClient& d, Merge& m) {
  somSeqLong answer{};
  const RemoteResult got = d.gettext(&answer);
  if (got.raised || got.result != 0) {
    d.freeSequence(answer);
    return;
  }
  const std::vector<somLong> ids(answer._buffer, answer._buffer + answer._length);
  d.freeSequence(answer);

  const long n = static_cast<long>(ids.size());
  // Positions q count from 1: record q is d.lineRecords[q - 1] and d.editor line q - 1.
  auto cnt = [&d] { return static_cast<long>(d.lineRecords.size()); };
  auto idAt = [&d](long q) { return d.lineRecords[static_cast<size_t>(q - 1)].id; };
  auto insertNew = [&](somLong id) {
    d.editor->addLine(kPlaceholderLine, static_cast<unsigned long>(m.k2 - 1));
    d.lineRecords.insert(d.lineRecords.begin() + (m.k2 - 1), LineRecord(id, 0, "", 0));
    if (m.k2 - 1 <= m.cursor) ++m.cursor;
  };
  auto removeAt = [&](long q) {
    dropLine(*d.editor, static_cast<unsigned long>(q - 1));
    d.lineRecords.erase(d.lineRecords.begin() + (q - 1));
  };

  m.k1 = 0;
  m.k2 = 1;
  while (m.k1 < n) {
    if (d.mergeFault) d.mergeFault();
    if (cnt() < m.k2) {
      // The one empty line of an d.editor without records becomes the new line, so that
      // records and d.editor lines stay one to one.
      if (cnt() == 0 && d.editor->numberOfLines() == 1 && d.editor->text(0).empty())
        setLineText(*d.editor, 0, kPlaceholderLine);
      else
        d.editor->addLine(kPlaceholderLine, static_cast<unsigned long>(m.k2 - 1));
      d.lineRecords.emplace_back(ids[static_cast<size_t>(m.k1)], 0, "", 0);
    } else if (idAt(m.k2) != ids[static_cast<size_t>(m.k1)]) {
      const somLong x = ids[static_cast<size_t>(m.k1)];
      const somLong y = idAt(m.k2);
      long j1 = m.k1 + 1, j2 = m.k2 + 1;
      while (j1 < n || j2 <= cnt()) {
        if (j1 < n && ids[static_cast<size_t>(j1)] == y) break;
        if (j2 <= cnt() && idAt(j2) == x) break;
        ++j1;
        ++j2;
      }
      if (j2 <= cnt() && idAt(j2) == x) {
        for (long count = j2 - m.k2; count > 0; --count) {
          removeAt(m.k2);
          if (m.k2 - 1 < m.cursor) --m.cursor;
        }
      } else if (j1 < n && ids[static_cast<size_t>(j1)] == y) {
        while (m.k1 < j1) {
          insertNew(ids[static_cast<size_t>(m.k1)]);
          ++m.k1;
          ++m.k2;
        }
      } else {
        insertNew(x);
      }
    }
    ++m.k1;
    ++m.k2;
  }
  while (cnt() >= m.k2) removeAt(m.k2);
}
}  // namespace

void DocumentClient::refresh() {
  // A box of a running refresh, or of an editing action's remote call, runs its own message
  // loop, in which the thread's next command arrives: that one does nothing.
  if (sessionState != SessionOpen || refreshing) return;
  if ((keyHandler && keyHandler->isActing()) || (editHandler && editHandler->isActing())) return;
  const FlagScope running(refreshing);

  Merge m;
  m.cursor = static_cast<long>(cursorLine());
  const long position = static_cast<long>(cursorCharPosition());

  std::vector<somLong> events;
  somSeqLong answer{};
  if (!getevents(&answer, userName).raised)
    events.assign(answer._buffer, answer._buffer + answer._length);
  freeSequence(answer);

  editor->disableUpdate();
  if (editor->hasSelectedText()) editor->setCursorPosition(editor->cursorPosition());

  long column = 0;
  try {
    editor->setCursorLinePosition(static_cast<unsigned long>(m.cursor));
    column = position - static_cast<long>(editor->cursorPosition());
    if (static_cast<unsigned long>(m.cursor) != curLine) leaveLine();
    for (somLong e : events) {
      if (mergeFault) mergeFault();
      if (e == EventUsersChanged)
        reloadUsers(*this);
      else if (e == EventStructureChanged)
        realignWithText(*this, m);
      else if (e >= 0)
        takeLineEvent(*this, e);
    }
  } catch (const IException& failure) {
    reportMergeFailure(m, failure.text());
  } catch (const std::bad_alloc& failure) {
    reportMergeFailure(m, failure.what());
  }

  const long records = static_cast<long>(lineRecords.size());
  if (m.cursor < 0) m.cursor = 0;
  if (m.cursor >= records) m.cursor = records > 0 ? records - 1 : 0;
  const unsigned long line = static_cast<unsigned long>(m.cursor);
  editor->setCursorLinePosition(line);
  const long start = static_cast<long>(editor->cursorPosition());
  const long length = editorLength(lineText(line));
  if (column < 0) column = 0;
  if (column > length) column = length;
  editor->setCursorPosition(static_cast<unsigned long>(start + column));
  editor->enableUpdate();
  curLine = line;
  showLineStatus(curLine);
}
