#pragma once
// Profiles: files of named applications, each holding named keys with string values.
//
// The file is an INI file, UTF-8: "[application]" lines, each followed by "key=value" lines.
// Any application name, key and value round-trips byte for byte: a backslash, control
// characters, blanks at either end and the characters that would end a name ("]" in an
// application name, "=" in a key, "[", ";" or "#" at the start of a key) are written as "\\"
// or "\xHH". Lines starting with ";" or "#" between entries are comments and are not kept.
// Applications keep the order in which the file lists them, keys the order within theirs.
//
// Several processes may use one file at once: every read looks at the file as it is now;
// every change takes a lock file beside it ("<file>.lock"), reads the file afresh, applies
// the change and replaces the file atomically, so no write is lost. A file that cannot be
// read or parsed is never overwritten. Failures throw IAccessError with a text that names the
// file. Not thread-safe: one object per thread.

#include <functional>
#include <vector>

#include "ui/iexception.h"
#include "ui/istring.h"

namespace ui {
struct ProfileData;
}

class IProfile {
 public:
  // Opens the file, creating an empty one when it does not exist. Throws IAccessError when the
  // file cannot be created, read or parsed.
  explicit IProfile(const IString& path);

  // The user profile: the file named by LUMOPM_USER_PROFILE, else
  // $XDG_CONFIG_HOME/lumopm/user.ini (~/.config/lumopm/user.ini). The file and its folder are
  // created by the first write, not before.
  static IProfile userProfile();

  IString name() const { return path_; }

  // Throws IAccessError when the application or the key does not exist.
  IString elementWithKey(const IString& key, const IString& application) const;
  bool containsKeyName(const IString& key, const IString& application) const;
  bool containsApplication(const IString& application) const;
  // The applications in the order the file lists them.
  std::vector<IString> applicationNames() const;
  unsigned long numberOfApplications() const { return applicationNames().size(); }

  // Creates the application and the key when they do not exist, else replaces the value.
  IProfile& addOrReplaceElementWithKey(const IString& key, const IString& value,
                                       const IString& application);
  // In one step under the lock: when the key holds expected or does not exist, writes value as
  // addOrReplaceElementWithKey does and answers true; otherwise changes nothing, answers false
  // and puts the key's value into *found (when found is not null).
  bool replaceElementWithKeyIf(const IString& key, const IString& expected, const IString& value,
                               const IString& application, IString* found);
  // Throw IAccessError when there is nothing to delete. An application whose last key goes
  // goes with it.
  IProfile& deleteElementWithKey(const IString& key, const IString& application);
  IProfile& deleteElementWithApplication(const IString& application);

 private:
  struct CreatedByFirstWrite {};
  IProfile(const IString& path, CreatedByFirstWrite);
  // Applies change under the file's lock.
  void modify(const std::function<void(ui::ProfileData&)>& change);

  IString path_;
  bool createdByFirstWrite_ = false;
};

namespace ui {

// The parsed contents of a profile file.
struct ProfileData {
  struct Application {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  std::vector<Application> applications;

  // False, with the reason in *error, when the text is not a profile.
  static bool parse(const std::string& text, ProfileData* data, std::string* error);
  std::string serialize() const;
};

}  // namespace ui
