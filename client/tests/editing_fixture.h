#pragma once
// What the tests of the editing protocol and of the refresh share: the client "anna" of
// DocumentTest with fresh texts on demand, keys as the window system delivers them, the calls
// that the wrappers log, and another user who calls the service object directly.

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>
#include <utility>
#include <vector>

#include "document_fixture.h"

using Lines = std::vector<std::string>;

// Another user's calls, made straight on the service object that a client is bound to.
class OtherUser {
 public:
  OtherUser(DocumentClient& client, const char* name) : client_(client), name_(name) {}
  somLong lock(somLong id, somLong vnr = 0) {
    return LmService_getlock(client_.service, client_.environment, id, vnr, name_);
  }
  somLong release(somLong id) {
    return LmService_rellock(client_.service, client_.environment, id, name_);
  }
  somLong remove(somLong id, somLong vnr = 0) {
    return LmService_del_lmline(client_.service, client_.environment, id, vnr, name_);
  }
  somLong put(somLong id, const std::string& text, somLong vnr) {
    return LmService_put_lmline(client_.service, client_.environment, id, text.c_str(), vnr, name_);
  }
  // The new line's id; after -1 puts the line at the top.
  somLong insert(somLong after) {
    LmLine* line = nullptr;
    const somLong id =
        LmService_ins_lmline(client_.service, client_.environment, after, &line, name_);
    client_.releaseLine(line);
    return id;
  }
  // The display order.
  std::vector<somLong> order() {
    somSeqLong ids{};
    LmText_getText(client_.service, client_.environment, &ids);
    std::vector<somLong> all(ids._buffer, ids._buffer + ids._length);
    DsomSession::freeSequence(ids);
    return all;
  }
  std::string text(somLong id) { return line(id, LmLine_get_line); }
  std::string holder(somLong id) { return line(id, LmLine_get_lock); }
  somLong version(somLong id) {
    LmLine* l = nullptr;
    LmService_get_lmline(client_.service, client_.environment, id, &l, name_);
    const somLong v = LmLine_get_vnr(l, client_.environment);
    client_.releaseLine(l);
    return v;
  }
  somLong eventCount() {
    somLong lines = 0, count = 0;
    LmService_getinfo(client_.service, client_.environment, &lines, &count, name_);
    return count;
  }

 private:
  std::string line(somLong id, char* (*getter)(LmLine*, Environment*)) {
    LmLine* l = nullptr;
    LmService_get_lmline(client_.service, client_.environment, id, &l, name_);
    const char* value = getter(l, client_.environment);
    std::string copy = value ? value : "";
    client_.releaseLine(l);
    return copy;
  }
  DocumentClient& client_;
  const char* name_;
};

class EditingTest : public DocumentTest {
 protected:
  // Closes the text that is open and opens a new one with these lines; its name is returned.
  std::string openLines(const Lines& lines) {
    closeText(client());
    const std::string name = "Text" + std::to_string(++texts_);
    const std::string path = root() + "/" + name + ".txt";
    writeText(path, lines);
    addText(name, path);
    EXPECT_EQ(openText(client(), name), 1);
    return name;
  }
  static QPlainTextEdit* widget(DocumentClient& doc) { return doc.editor->editor(); }
  QPlainTextEdit* widget() { return widget(client()); }
  // The cursor at the column of the line, as the protocol last saw it there.
  static void place(DocumentClient& doc, unsigned long line, unsigned long column) {
    doc.editor->setCursorLinePosition(line);
    doc.editor->setCursorPosition(doc.editor->cursorPosition() + column);
    doc.curLine = line;
  }
  void place(unsigned long line, unsigned long column) { place(client(), line, column); }
  static std::pair<unsigned long, unsigned long> cursor(DocumentClient& doc) {
    const QTextCursor c = widget(doc)->textCursor();
    return {static_cast<unsigned long>(c.blockNumber()),
            static_cast<unsigned long>(c.positionInBlock())};
  }
  std::pair<unsigned long, unsigned long> cursor() { return cursor(client()); }
  // A key press as the window system delivers it, and the notices it posts.
  static void press(DocumentClient& doc, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, mods, 0, 0, 0, text);
    QApplication::sendEvent(widget(doc), &event);
    QCoreApplication::sendPostedEvents(widget(doc));
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    press(client(), key, mods, text);
  }
  static void type(DocumentClient& doc, const std::string& text) {
    for (char ch : text) press(doc, Qt::Key_A, Qt::NoModifier, QString(QChar(ch)));
  }
  void logCalls(DocumentClient& doc) {
    calls_.clear();
    doc.callLog = &calls_;
  }
  void logCalls() { logCalls(client()); }
  std::string calls() const {
    std::string all;
    for (const std::string& c : calls_) all += (all.empty() ? "" : " ") + c;
    return all;
  }
  static Lines owners(const DocumentClient& doc) {
    Lines all;
    for (const LineRecord& r : doc.lineRecords) all.push_back(r.lockOwner);
    return all;
  }
  Lines owners() { return owners(client()); }
  static std::vector<somLong> ids(const DocumentClient& doc) {
    std::vector<somLong> all;
    for (const LineRecord& r : doc.lineRecords) all.push_back(r.id);
    return all;
  }

 private:
  std::vector<std::string> calls_;
  int texts_ = 0;
};
