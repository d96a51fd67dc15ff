/*
 * Reads the layer's settings from the environment and keeps the implementation entries as
 * tab-separated lines in one text file. load parses that file under a shared lock, while add and
 * addClass hand a change to update, which reads, alters and replaces it under a single exclusive
 * lock. The lock sits on a separate ".lock" file, because each replacement renames a new file over
 * the old one and a lock on the old one would no longer protect the name. Both paths create the
 * directories first, since the lock file lives in them.
 */
#include "somd_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace somd {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// The whole value must be a decimal number within the limit, otherwise the fallback holds. "5s"
// fails because end stops at the "s"; "-1" fails because strtoul wraps it to a huge value. "0" is
// accepted.
unsigned envNumber(const char* name, unsigned fallback) {
  std::string v = env(name);
  if (v.empty()) return fallback;
  char* end = nullptr;
  unsigned long n = std::strtoul(v.c_str(), &end, 10);
  if (end == v.c_str() || *end != '\0' || n > 86400000UL) return fallback;
  return static_cast<unsigned>(n);
}

// Creates each missing level in turn: "/a//b" gives "/a", then "/a/b", as the empty part before
// the first slash becomes the root and later empty parts are skipped. EEXIST counts as success, so
// two processes may create the same path at once.
bool makeDir(const std::string& path, std::string* error) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) {
      if (partial.empty()) partial = "/";
      continue;
    }
    if (!partial.empty() && partial.back() != '/') partial += '/';
    partial += part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create " + partial + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream in(s);
  while (std::getline(in, part, sep))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

constexpr char kHeader[] = "# somd implementation repository 1";

}  // namespace

std::string programDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the string must be built from the returned length.
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

Settings readSettings() {
  Settings s;
  s.repository = env("LUMO_SOMD_REPOSITORY");
  if (s.repository.empty()) {
    std::string data = env("XDG_DATA_HOME");
    if (data.empty()) data = env("HOME") + "/.local/share";
    s.repository = data + "/lumopm/somd";
  }
  std::string host = env("LUMO_SOMD_HOST");
  // An empty or unset variable leaves the default host from the struct in place.
  if (!host.empty()) s.host = host;
  s.orbOptions = split(env("LUMO_SOMD_ORB_OPTIONS"), ' ');
  s.callTimeoutMs = envNumber("LUMO_SOMD_CALL_TIMEOUT_MS", s.callTimeoutMs);
  s.idleSeconds = envNumber("LUMO_SOMD_IDLE_SECONDS", s.idleSeconds);
  // Just the exact value "0" turns the socket off; an unset variable leaves it on.
  s.localSocket = env("LUMO_SOMD_LOCAL_SOCKET") != "0";
  s.serverProgram = env("LUMO_SOMD_SERVER");
  if (s.serverProgram.empty()) {
    std::string beside = programDir() + "/somdsvr";
    // An executable beside the running program wins over the path fixed at build time.
    s.serverProgram = access(beside.c_str(), X_OK) == 0 ? beside : SOMD_BUILT_SERVER;
  }
  return s;
}

bool validField(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

bool validName(const std::string& s) {
  if (s.empty() || s.size() > 200) return false;
  // The cast matters because isalnum is undefined for negative char values.
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'))
      return false;
  return true;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // An empty file comes back as an empty string, so nullopt means that the file could not be
  // opened.
  return text.str();
}

bool writeFileAtomic(const std::string& path, const std::string& text, std::string* error) {
  // The temporary file stays in the target's directory because a rename is atomic only within one
  // file system. The pid keeps processes from writing to each other's temporary file.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close can report a late write error, so it has to succeed before the rename may replace the
  // old file.
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    // The message above is built first, because unlink may change errno.
    unlink(tmp.c_str());
  }
  return ok;
}

FileLock::FileLock(const std::string& path, bool exclusive, std::chrono::milliseconds wait) {
  // flock belongs to the open file, so a child program that inherited the descriptor would keep
  // the lock alive; O_CLOEXEC prevents that.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // flock has no timed wait: try again at growing intervals until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    // The deadline is checked after an attempt, so even a wait of zero tries the lock once.
    if (now >= deadline) {
      timedOut_ = true;
      break;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, each cut short at the deadline.
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  close(fd_);
  fd_ = -1;
}

FileLock::~FileLock() {
  // Closing releases the lock. The file itself stays, since removing it would let another process
  // lock a new file of the same name.
  if (fd_ >= 0) close(fd_);
}

Repository::Repository(std::string dir, std::chrono::milliseconds lockWait)
    : dir_(std::move(dir)), lockWait_(lockWait) {}

std::string Repository::file() const { return dir_ + "/implementations"; }
std::string Repository::serverRecordPath(const std::string& id) const {
  return dir_ + "/servers/" + id + ".ref";
}
std::string Repository::serverLockPath(const std::string& id) const {
  return dir_ + "/servers/" + id + ".lock";
}
std::string Repository::serverLogPath(const std::string& id) const {
  return dir_ + "/servers/" + id + ".log";
}

std::string Repository::serverSocketPath(const std::string& id) const {
  return dir_ + "/servers/" + id + ".sock";
}

std::vector<long> Repository::recordedServerPids() const {
  std::vector<long> pids;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception. Locks, logs
  // and sockets share the folder, hence the test of the extension.
  for (const auto& f : std::filesystem::directory_iterator(dir_ + "/servers", ec)) {
    if (f.path().extension() != ".ref") continue;
    std::optional<std::string> text = readFile(f.path().string());
    std::optional<ServerRecord> rec = text ? parseServerRecord(*text) : std::nullopt;
    if (rec) pids.push_back(rec->pid);
  }
  return pids;
}

// The records of running servers hold the keys of their server objects: only the owner may
// enter their folder.
bool Repository::ensureDirs(std::string* error) const {
  const std::string servers = dir_ + "/servers";
  if (!makeDir(dir_, error) || !makeDir(servers, error)) return false;
  struct stat st;
  // mkdir leaves the mode of an existing folder alone, so one with 0755 (0755 & 077 is 055) must
  // be narrowed here.
  if (stat(servers.c_str(), &st) != 0 ||
      ((st.st_mode & 077) != 0 && chmod(servers.c_str(), 0700) != 0)) {
    *error = "cannot make " + servers + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

bool parse(const std::string& text, std::vector<ImplEntry>* entries) {
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    // An entry without classes ends in a tab, after which getline yields no further field, so six
    // fields are complete and the seventh is optional.
    if (f.size() < 6) return false;
    ImplEntry e;
    e.id = f[0];
    e.alias = f[1];
    e.program = f[2];
    e.flags = std::strtol(f[3].c_str(), nullptr, 10);
    e.serverClass = f[4];
    e.host = f[5];
    if (f.size() > 6) e.classes = split(f[6], ' ');
    entries->push_back(std::move(e));
  }
  return true;
}

std::string format(const std::vector<ImplEntry>& entries) {
  std::string text = std::string(kHeader) + "\n";
  for (const ImplEntry& e : entries) {
    // The order must match the indexes in parse. Nothing is escaped, so a tab or line end inside a
    // field would break the entry apart.
    text += e.id + "\t" + e.alias + "\t" + e.program + "\t" + std::to_string(e.flags) + "\t" +
            e.serverClass + "\t" + e.host + "\t";
    for (size_t i = 0; i < e.classes.size(); ++i) text += (i ? " " : "") + e.classes[i];
    text += "\n";
  }
  return text;
}

}  // namespace

bool Repository::load(std::vector<ImplEntry>* entries, std::string* error) const {
  timedOut_ = false;
  if (!ensureDirs(error)) return false;
  FileLock lock(file() + ".lock", false, lockWait_);
  timedOut_ = lock.timedOut();
  if (!lock.held()) {
    *error = "cannot lock " + file();
    return false;
  }
  std::optional<std::string> text = readFile(file());
  if (!text) return true;  // no entry yet
  if (!parse(*text, entries)) {
    *error = file() + " is damaged";
    return false;
  }
  return true;
}

// nullopt stands for a failed load as well as an unknown id. An unknown id leaves *error
// untouched, so a caller must clear it beforehand to tell them apart.
std::optional<ImplEntry> Repository::find(const std::string& id, std::string* error) const {
  std::vector<ImplEntry> entries;
  if (!load(&entries, error)) return std::nullopt;
  for (ImplEntry& e : entries)
    if (e.id == id) return e;
  return std::nullopt;
}

bool Repository::update(const std::function<bool(std::vector<ImplEntry>*)>& change,
                        std::string* error) {
  timedOut_ = false;
  if (!ensureDirs(error)) return false;
  FileLock lock(file() + ".lock", true, lockWait_);
  timedOut_ = lock.timedOut();
  if (!lock.held()) {
    *error = "cannot lock " + file();
    return false;
  }
  std::vector<ImplEntry> entries;
  std::optional<std::string> text = readFile(file());
  // Stopping here keeps a damaged file as it is; writing back would lose the entries that were not
  // parsed.
  if (text && !parse(*text, &entries)) {
    *error = file() + " is damaged";
    return false;
  }
  error->clear();
  if (!change(&entries)) return false;
  return writeFileAtomic(file(), format(entries), error);
}

bool Repository::add(ImplEntry* entry, std::string* error) {
  return update(
      [entry](std::vector<ImplEntry>* entries) {
        long next = 1;
        // The new id is one above the highest: ids 1, 2 and 7 give 8, an empty file gives 1. The
        // exclusive lock held by update keeps two processes from choosing the same one.
        for (const ImplEntry& e : *entries)
          next = std::max(next, std::strtol(e.id.c_str(), nullptr, 10) + 1);
        entry->id = std::to_string(next);
        entries->push_back(*entry);
        return true;
      },
      error);
}

bool Repository::addClass(const std::string& id, const std::string& className, std::string* error) {
  return update(
      [&](std::vector<ImplEntry>* entries) {
        for (ImplEntry& e : *entries) {
          if (e.id != id) continue;
          // A class already listed is not added twice, and the call still succeeds.
          if (std::find(e.classes.begin(), e.classes.end(), className) == e.classes.end())
            e.classes.push_back(className);
          return true;
        }
        return false;
      },
      error);
}

std::optional<ServerRecord> parseServerRecord(const std::string& text) {
  std::stringstream in(text);
  ServerRecord r;
  std::string word;
  // Any white space may separate the parts, and a record cut off before its reference is refused.
  if (!(in >> word) || word != "pid" || !(in >> r.pid) || !(in >> r.reference)) return std::nullopt;
  if (r.pid <= 0 || r.reference.rfind("IOR:", 0) != 0) return std::nullopt;
  return r;
}

std::string formatServerRecord(const ServerRecord& record) {
  return "pid " + std::to_string(record.pid) + "\n" + record.reference + "\n";
}

}  // namespace somd
