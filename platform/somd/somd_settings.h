// The layer's settings (environment variables with defaults) and the implementation repository
// on disk. Internal to the layer and its server.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace somd {

struct Settings {
  std::string repository;               // LUMO_SOMD_REPOSITORY
  std::string host = "localhost";       // LUMO_SOMD_HOST
  std::vector<std::string> orbOptions;  // LUMO_SOMD_ORB_OPTIONS, split at blanks
  unsigned callTimeoutMs = 10000;       // LUMO_SOMD_CALL_TIMEOUT_MS
  unsigned idleSeconds = 60;            // LUMO_SOMD_IDLE_SECONDS
  std::string serverProgram;            // LUMO_SOMD_SERVER
  bool localSocket = true;              // LUMO_SOMD_LOCAL_SOCKET (0 turns it off)
};

// The settings as the environment gives them now.
Settings readSettings();

// The directory of the running program; "" when it cannot be found.
std::string programDir();

// One implementation entry.
struct ImplEntry {
  std::string id;
  std::string alias;
  std::string program;
  long flags = 0;
  std::string serverClass;
  std::string host;
  std::vector<std::string> classes;
};

// The implementation repository: one text file in a directory, read under a shared lock and
// replaced atomically under an exclusive one, so that several processes may use it at once.
// Also names the files through which a running server is found again. Failures come back as
// false with a message in *error.
class Repository {
 public:
  // Waits for the repository's lock at most `lockWait`.
  Repository(std::string dir, std::chrono::milliseconds lockWait);

  // True when the last failure was a wait for the lock that ran out.
  bool timedOut() const { return timedOut_; }

  bool load(std::vector<ImplEntry>* entries, std::string* error) const;
  // Gives the entry a new id and stores it.
  bool add(ImplEntry* entry, std::string* error);
  // False with an empty *error when no entry has that id.
  bool addClass(const std::string& id, const std::string& className, std::string* error);
  std::optional<ImplEntry> find(const std::string& id, std::string* error) const;

  // Where the server of an implementation records its pid and the reference of its server object,
  // and the lock under which a server is started or its record removed.
  std::string serverRecordPath(const std::string& id) const;
  std::string serverLockPath(const std::string& id) const;
  std::string serverLogPath(const std::string& id) const;
  // Where the server of an implementation listens for clients on this host.
  std::string serverSocketPath(const std::string& id) const;
  const std::string& dir() const { return dir_; }
  // The pids in the records of the servers, running or not.
  std::vector<long> recordedServerPids() const;

 private:
  bool ensureDirs(std::string* error) const;
  // Reads the entries under the exclusive lock, lets `change` alter them and writes them back
  // unless it answers false (then *error is empty).
  bool update(const std::function<bool(std::vector<ImplEntry>*)>& change, std::string* error);
  std::string file() const;

  std::string dir_;
  std::chrono::milliseconds lockWait_;
  mutable bool timedOut_ = false;
};

// A field of an entry may hold neither tabs, line ends nor (class names, ids) blanks.
bool validField(const std::string& s);
bool validName(const std::string& s);

// Writes `text` to `path` through a temporary file and a rename.
bool writeFileAtomic(const std::string& path, const std::string& text, std::string* error);
std::optional<std::string> readFile(const std::string& path);

// An advisory lock (exclusive, else shared) on a file, created when missing, held for the object's
// life. The constructor waits for it at most `wait`; held() is false when the file cannot be
// opened or locked, timedOut() tells that the wait ran out.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive, std::chrono::milliseconds wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }
  bool timedOut() const { return timedOut_; }

 private:
  int fd_ = -1;
  bool timedOut_ = false;
};

// The record of a running server.
struct ServerRecord {
  long pid = 0;
  std::string reference;
};
std::optional<ServerRecord> parseServerRecord(const std::string& text);
std::string formatServerRecord(const ServerRecord& record);

}  // namespace somd
