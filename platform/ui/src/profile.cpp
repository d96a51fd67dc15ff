/*
 * Keeps string settings in a text file of key=value lines grouped under [application] lines.
 * Nothing read is cached between calls: a query parses the file anew, and a change goes through
 * modify, which locks, reads again, edits a ProfileData in memory and replaces the file. Changes
 * made by other processes using the same lock are therefore not overwritten with old data.
 * ProfileData keeps applications and keys in file order, and parse and serialize are its way in
 * and out of the text form. Failures to read, lock or write are thrown as IAccessError.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <functional>

#include "ui/iprofile.h"

namespace ui {

namespace {

// Which part of a line is being escaped; the characters that would be misread differ between them.
enum class Part { application, key, value };

// i is the index of c in a text of n bytes. Control characters are escaped in every part, since a
// raw newline would split the line. The backslash is not handled here, because escape doubles it
// beforehand.
bool needsEscape(unsigned char c, size_t i, size_t n, Part part) {
  if (c < 0x20 || c == 0x7f) return true;
  if (c == ' ' && (i == 0 || i + 1 == n)) return true;
  switch (part) {
    case Part::application:
      return c == ']';
    case Part::key:
      // parse splits at the first '=', so a key must not contain a raw one, and a leading '[', ';'
      // or '#' would turn the line into a header or a comment. Values need neither rule: "a=b=c"
      // reads back as key "a" with value "b=c".
      return c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'));
    case Part::value:
      return false;
  }
  return false;
}

std::string escape(const std::string& s, Part part) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The byte must be unsigned: a negative char would pass the < 0x20 test and index outside hex.
    // Bytes from 0x80 up, as in UTF-8, are written unchanged.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (needsEscape(c, i, s.size(), part)) {
      out += "\\x";
      // The high half comes first: '=' is 0x3d, so the key "a=b" is written as a\x3db.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses escape. A backslash must be followed by another one or by x and two hex digits;
// anything else, such as a lone one at the end, gives false and leaves *out partly filled.
bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      *out += '\\';
      i += 1;
    } else if (i + 3 < s.size() && s[i + 1] == 'x' && hexValue(s[i + 2]) >= 0 &&
               hexValue(s[i + 3]) >= 0) {
      *out += static_cast<char>(hexValue(s[i + 2]) * 16 + hexValue(s[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

using Entry = std::pair<std::string, std::string>;

// Exact, case-sensitive search. The pointer leads into the vector, so adding or erasing an
// application makes it invalid.
ProfileData::Application* findApplication(ProfileData& data, const std::string& name) {
  auto it = std::find_if(data.applications.begin(), data.applications.end(),
                         [&](const ProfileData::Application& a) { return a.name == name; });
  return it == data.applications.end() ? nullptr : &*it;
}

// The key of application, or null; application may be null.
Entry* findKey(ProfileData::Application* application, const std::string& key) {
  if (!application) return nullptr;
  auto& keys = application->keys;
  auto it =
      std::find_if(keys.begin(), keys.end(), [&](const Entry& kv) { return kv.first == key; });
  return it == keys.end() ? nullptr : &*it;
}

// application must be one of data's.
void eraseApplication(ProfileData& data, ProfileData::Application* application) {
  // The pointer's distance from the first element is the index to erase.
  data.applications.erase(data.applications.begin() + (application - data.applications.data()));
}

}  // namespace

// Replaces the content of *data. On false, *error names the line and *data holds what was read up
// to there. Empty text is valid and gives no applications.
bool ProfileData::parse(const std::string& text, ProfileData* data, std::string* error) {
  data->applications.clear();
  Application* current = nullptr;
  size_t start = 0;
  int lineNumber = 0;
  const auto fail = [&](const char* what) {
    *error = "line " + std::to_string(lineNumber) + what;
    return false;
  };
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Without a final newline, end is text.size(), so start moves past it and the loop ends.
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank and comment lines are not stored, so they are gone once the file is written back.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      std::string name;
      if (line.size() < 2 || line.back() != ']' ||
          !unescape(line.substr(1, line.size() - 2), &name))
        return fail(" is not a valid [application] line");
      // A repeated [application] line continues the first one of that name instead of making a
      // second.
      current = findApplication(*data, name);
      if (!current) {
        data->applications.push_back({name, {}});
        // push_back may move the elements, so current is taken afresh from the vector.
        current = &data->applications.back();
      }
      continue;
    }
    const size_t eq = line.find('=');
    std::string key, value;
    if (eq == std::string::npos || !unescape(line.substr(0, eq), &key) ||
        !unescape(line.substr(eq + 1), &value))
      return fail(" is not a valid key=value line");
    if (!current) return fail(" holds a key before the first [application] line");
    // For a duplicate key the last value wins, at the position of the first.
    if (Entry* k = findKey(current, key))
      k->second = std::move(value);
    else
      current->keys.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

// Writes a form that parse reads back to the same applications, keys and values. An application
// without keys still gets its header line.
std::string ProfileData::serialize() const {
  std::string out;
  for (const Application& a : applications) {
    out += '[' + escape(a.name, Part::application) + "]\n";
    for (const auto& [key, value] : a.keys)
      out += escape(key, Part::key) + '=' + escape(value, Part::value) + '\n';
  }
  return out;
}

}  // namespace ui

namespace {

using ui::Entry;
using ui::eraseApplication;
using ui::findApplication;
using ui::findKey;
using ui::ProfileData;

std::string quoted(const IString& path) { return "\"" + path + "\""; }

// The file as it is now; a file that has gone counts as empty.
ProfileData readProfile(const IString& path) {
  QFile file(path.toQString());
  ProfileData data;
  if (!file.exists()) return data;
  if (!file.open(QIODevice::ReadOnly))
    throw IAccessError("Cannot read the profile " + quoted(path) + ": " +
                       file.errorString().toStdString() + ".");
  const QByteArray bytes = file.readAll();
  std::string error;
  if (!ProfileData::parse(bytes.toStdString(), &data, &error))
    throw IAccessError("The file " + quoted(path) + " is not a profile: " + error + ".");
  return data;
}

// Applies change under the lock and replaces the file atomically.
void modifyProfile(const IString& path, const std::function<void(ProfileData&)>& change) {
  // The lock is a separate file next to the profile, because the profile itself is replaced on
  // commit. It is waited for up to 10 seconds, may be taken over as stale after 30, and is
  // released when this function is left, also by an exception.
  QLockFile lock(path.toQString() + ".lock");
  lock.setStaleLockTime(30000);
  if (!lock.tryLock(10000)) throw IAccessError("Cannot lock the profile " + quoted(path) + ".");
  // Reading has to happen under the lock, or a change written in between would be lost. If change
  // throws, nothing has been written yet.
  ProfileData data = readProfile(path);
  change(data);
  QSaveFile out(path.toQString());
  const std::string text = data.serialize();
  // QSaveFile writes to a temporary file that takes the profile's place at commit, so a failed
  // open or write leaves the old content.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !out.commit())
    throw IAccessError("Cannot write the profile " + quoted(path) + ": " +
                       out.errorString().toStdString() + ".");
}

// Writes value into data unless expected is given and the key holds another value, which then
// goes into *found (when found is not null). True when written.
bool putElement(ProfileData& data, const IString& key, const IString& value,
                const IString& application, const IString* expected, IString* found) {
  ProfileData::Application* a = findApplication(data, application);
  if (!a) {
    data.applications.push_back({application, {}});
    a = &data.applications.back();
  }
  if (Entry* k = findKey(a, key)) {
    // The comparison concerns a key that exists. A missing key or application is no conflict: it
    // is added even when expected is given.
    if (expected && k->second != *expected) {
      if (found) *found = k->second;
      return false;
    }
    k->second = value;
  } else {
    a->keys.emplace_back(key, value);
  }
  return true;
}

}  // namespace

IProfile::IProfile(const IString& path) : path_(path) {
  if (path.empty()) throw IAccessError("Cannot open a profile without a file name.");
  const QFileInfo info(path.toQString());
  if (info.isDir())
    throw IAccessError("Cannot open the profile " + quoted(path) + ": it is a folder.");
  if (!info.exists()) {
    if (!info.absoluteDir().exists())
      throw IAccessError("Cannot create the profile " + quoted(path) + ": the folder " +
                         quoted(IString::fromQString(info.absolutePath())) + " does not exist.");
    // A change that does nothing still writes the file, which creates it. Should another process
    // have created it meanwhile, its entries are read and kept.
    modifyProfile(path, [](ProfileData&) {});
  }
  // The result is dropped; the call makes an unreadable or malformed file fail at construction.
  readProfile(path);
}

IProfile::IProfile(const IString& path, CreatedByFirstWrite)
    : path_(path), createdByFirstWrite_(true) {
  // A missing file reads as empty and is accepted here, while a malformed one throws.
  readProfile(path);
}

IProfile IProfile::userProfile() {
  QString path = qEnvironmentVariable("LUMOPM_USER_PROFILE");
  // An environment variable that is set but empty counts as unset.
  if (path.isEmpty())
    path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/lumopm/user.ini";
  return IProfile(IString::fromQString(path), CreatedByFirstWrite{});
}

void IProfile::modify(const std::function<void(ProfileData&)>& change) {
  // The folder must exist before modifyProfile runs, since the lock file is created in it.
  if (createdByFirstWrite_) QDir().mkpath(QFileInfo(path_.toQString()).absolutePath());
  modifyProfile(path_, change);
}

IString IProfile::elementWithKey(const IString& key, const IString& application) const {
  ProfileData data = readProfile(path_);
  // k points into data, so the value is copied out before data goes. An unknown application gives
  // a null pointer, which findKey accepts.
  if (const Entry* k = findKey(findApplication(data, application), key)) return k->second;
  throw IAccessError("The profile " + quoted(path_) + " has no key " + quoted(key) +
                     " in application " + quoted(application) + ".");
}

bool IProfile::containsKeyName(const IString& key, const IString& application) const {
  ProfileData data = readProfile(path_);
  return findKey(findApplication(data, application), key) != nullptr;
}

bool IProfile::containsApplication(const IString& application) const {
  ProfileData data = readProfile(path_);
  return findApplication(data, application) != nullptr;
}

std::vector<IString> IProfile::applicationNames() const {
  std::vector<IString> names;
  // The loop's reference to the member keeps the whole temporary ProfileData alive until the loop
  // ends.
  for (const auto& a : readProfile(path_).applications) names.push_back(a.name);
  return names;
}

IProfile& IProfile::addOrReplaceElementWithKey(const IString& key, const IString& value,
                                               const IString& application) {
  modify([&](ProfileData& data) { putElement(data, key, value, application, nullptr, nullptr); });
  return *this;
}

// Compares and writes under one lock, so no other user of that lock can change the value in
// between. If the file holds "2" and expected is "1", *found becomes "2" and the result is false.
bool IProfile::replaceElementWithKeyIf(const IString& key, const IString& expected,
                                       const IString& value, const IString& application,
                                       IString* found) {
  bool written = false;
  modify([&](ProfileData& data) {
    written = putElement(data, key, value, application, &expected, found);
  });
  return written;
}

IProfile& IProfile::deleteElementWithKey(const IString& key, const IString& application) {
  modify([&](ProfileData& data) {
    ProfileData::Application* a = findApplication(data, application);
    Entry* k = findKey(a, key);
    // Throwing inside the change leaves modifyProfile before it writes, so the file stays
    // untouched.
    if (!k)
      throw IAccessError("The profile " + quoted(path_) + " has no key " + quoted(key) +
                         " in application " + quoted(application) + " to delete.");
    a->keys.erase(a->keys.begin() + (k - a->keys.data()));
    // An application goes with its last key, after which containsApplication returns false for it.
    // a must not be used after this.
    if (a->keys.empty()) eraseApplication(data, a);
  });
  return *this;
}

IProfile& IProfile::deleteElementWithApplication(const IString& application) {
  modify([&](ProfileData& data) {
    ProfileData::Application* a = findApplication(data, application);
    if (!a)
      throw IAccessError("The profile " + quoted(path_) + " has no application " +
                         quoted(application) + " to delete.");
    eraseApplication(data, a);
  });
  return *this;
}
