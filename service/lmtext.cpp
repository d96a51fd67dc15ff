// LmText: the lines of one text as line objects, indexed by line id, with the display order kept
// apart, and the text file's loading and saving.
#include "lmtext.ih"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

constexpr char kCtrlZ = 26;

// A new line object set to (lnr, text, "", 0, 0); null when out of storage.
SOMObject* makeLine(Environment* ev, somLong lnr, const char* text) {
  SOMObject* line = lm::newLine();
  if (line == nullptr) return nullptr;
  if (!lm::storedAllStrings([&] { LmLine_set(line, ev, lnr, text, "", 0, 0); })) {
    lm::destroyLine(line);
    return nullptr;
  }
  return line;
}

// Position of the first entry `lnr` in the display order, or -1.
long findInOrder(const LmTextData* d, somLong lnr) {
  for (uint32_t i = 0; i < d->seqLNr._length; ++i)
    if (d->seqLNr._buffer[i] == lnr) return i;
  return -1;
}

// The path of the file each text object has read, by object: the only file it saves to and
// the one load it takes. Calls on different objects may run at the same time, so the table has
// a lock of its own.
class LoadedPaths {
 public:
  void set(const SOMObject* text, const char* path) {
    std::lock_guard<std::mutex> g(m_);
    paths_[text] = path;
  }
  bool has(const SOMObject* text) {
    std::lock_guard<std::mutex> g(m_);
    return paths_.count(text) != 0;
  }
  // True when the text loaded its lines from a file other than `path`.
  bool other(const SOMObject* text, const char* path) {
    std::lock_guard<std::mutex> g(m_);
    auto it = paths_.find(text);
    return it != paths_.end() && it->second != path;
  }
  void forget(const SOMObject* text) {
    std::lock_guard<std::mutex> g(m_);
    paths_.erase(text);
  }

 private:
  std::mutex m_;
  std::unordered_map<const SOMObject*, std::string> paths_;
};

LoadedPaths& loadedPaths() {
  static LoadedPaths* paths = new LoadedPaths();
  return *paths;
}

// Makes room for one more line object and one more display entry.
bool growStore(LmTextData* d) {
  return lm::resizeBuffer(&d->seqLines, d->seqLines._length + 1) &&
         lm::resizeBuffer(&d->seqLNr, d->seqLNr._length + 1);
}

// The text file

// Opens the file for reading without waiting on it, creating it empty first when it does not
// exist (an existing file is never truncated); -1 when that gives no regular file. A FIFO, a
// device or a folder is never read.
int openRegular(const char* path, struct stat* st) {
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open(path, O_RDONLY | kFlags);
  if (fd < 0) {
    int created = open(path, O_WRONLY | O_CREAT | kFlags, 0666);
    if (created < 0) return -1;
    close(created);
    fd = open(path, O_RDONLY | kFlags);
    if (fd < 0) return -1;
  }
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the whole file into a buffer from SOMMalloc with one spare byte at its end.
// LoadCannotOpen when no regular file can be opened or created, LoadNoLines when it cannot be
// read, LoadLineNotAdded when it holds more than kMaxTextBytes or storage runs out.
somLong readFile(const char* path, char** bytes, size_t* size) {
  struct stat st;
  int fd = openRegular(path, &st);
  if (fd < 0) return LoadCannotOpen;
  if (st.st_size > static_cast<off_t>(kMaxTextBytes)) {
    close(fd);
    return LoadLineNotAdded;
  }
  // Room for the whole file and a little more, so that the read that finds its end needs none.
  size_t capacity = static_cast<size_t>(st.st_size) + 4096;
  char* buffer = static_cast<char*>(SOMMalloc(capacity + 1));
  size_t used = 0;
  somLong result = LoadLineNotAdded;  // out of storage, or grown beyond the limit
  while (buffer != nullptr && used <= kMaxTextBytes) {
    if (used == capacity) {  // the file has grown since
      void* grown = SOMRealloc(buffer, capacity * 2 + 1);
      if (grown == nullptr) break;
      buffer = static_cast<char*>(grown);
      capacity *= 2;
    }
    ssize_t n = read(fd, buffer + used, capacity - used);
    if (n == 0) {
      close(fd);
      *bytes = buffer;
      *size = used;
      return 0;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = LoadNoLines;
      break;
    }
    used += static_cast<size_t>(n);
  }
  close(fd);
  SOMFree(buffer);
  return result;
}

// Appends the lines held in bytes[0, size) as lines 1, 2, ... (CR dropped, LF ends a line, no
// line after a final line end). The buffer is rewritten in place. Returns the number of lines, or
// LoadLineNotAdded when the store refused a line or storage ran out.
somLong appendLines(SOMObject* self, Environment* ev, char* bytes, size_t size) {
  char* p = bytes;
  char* const end = bytes + size;
  somLong k = 0;
  while (p < end) {
    char* lf = static_cast<char*>(std::memchr(p, '\n', end - p));
    char* stop = lf != nullptr ? lf : end;
    char* w = static_cast<char*>(std::memchr(p, '\r', stop - p));
    if (w != nullptr) {
      for (const char* r = w; r < stop; ++r)
        if (*r != '\r') *w++ = *r;
    } else {
      w = stop;
    }
    if (lf == nullptr && w == p) break;  // only CR bytes after the last line end
    *w = '\0';
    SOMObject* line = makeLine(ev, k + 1, p);
    if (line == nullptr) return LoadLineNotAdded;
    if (LmText_addLine(self, ev, k + 1, line) != 0) {
      lm::destroyLine(line);
      return LoadLineNotAdded;
    }
    ++k;
    p = lf != nullptr ? lf + 1 : end;
  }
  return k;
}

// Writes bytes through a buffer to a file descriptor; remembers the first failure.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd), buffer_(static_cast<char*>(SOMMalloc(kSize))) {
    ok_ = buffer_ != nullptr;
  }
  ~FileWriter() { SOMFree(buffer_); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void write(const char* s, size_t n) {
    while (ok_ && n > 0) {
      if (used_ == kSize) flush();
      size_t chunk = std::min(n, kSize - used_);
      std::memcpy(buffer_ + used_, s, chunk);
      used_ += chunk;
      s += chunk;
      n -= chunk;
    }
  }
  // True when every byte reached the file.
  bool finish() {
    flush();
    return ok_;
  }

 private:
  static constexpr size_t kSize = 1 << 20;

  void flush() {
    size_t done = 0;
    while (ok_ && done < used_) {
      ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok_ = false;
      if (n > 0) done += static_cast<size_t>(n);
    }
    used_ = 0;
  }

  int fd_;
  char* buffer_;
  size_t used_ = 0;
  bool ok_;
};

// Writes the lines of the display order, CR LF between them.
bool writeLines(SOMObject* self, Environment* ev, int fd) {
  const LmTextData* d = data(self);
  FileWriter out(fd);
  for (uint32_t i = 0; i < d->seqLNr._length; ++i) {
    SOMObject* line = nullptr;
    if (LmText_getLine(self, ev, d->seqLNr._buffer[i], &line) != 0) continue;
    if (i > 0) out.write("\r\n", 2);
    const char* text = lm::orEmpty(LmLine_get_line(line, ev));
    out.write(text, std::strlen(text));
  }
  return out.finish();
}

// The file that a save replaces: the target itself, or the file a symbolic link names.
std::string saveTarget(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Creates a new file beside `target` for writing; -1 when none can be created.
int createBeside(const std::string& target, std::string* name) {
  static std::atomic<unsigned> counter{0};  // calls on different texts may run at once
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + ".lumo-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Only a text that holds no line object and has read no file yet loads a file, so that the file
// a text saves to is the one its lines came from; a later call reads nothing and changes nothing.
somLong loadtext(SOMObject* self, Environment* ev, const char* path) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "loadtext");
  if (d->seqLines._length != 0 || loadedPaths().has(self)) return LoadLineNotAdded;
  lm::replaceString(&d->strFilePath, path);
  char* bytes = nullptr;
  size_t size = 0;
  if (somLong r = readFile(lm::orEmpty(path), &bytes, &size); r != 0) return r;
  loadedPaths().set(self, lm::orEmpty(path));
  // Line strings cannot hold a NUL byte; such a file is refused whole rather than changed.
  if (std::memchr(bytes, '\0', size) != nullptr) {
    SOMFree(bytes);
    return LoadNoLines;
  }
  if (size > 0 && bytes[size - 1] == kCtrlZ) --size;
  somLong k = appendLines(self, ev, bytes, size);
  SOMFree(bytes);
  if (k < 0) return k;
  // A text always has a line. nLines counts the lines of the display order once the load is
  // complete; a refused load leaves it as it was.
  if (k == 0) {
    SOMObject* line = makeLine(ev, 1, "");
    if (line == nullptr) return LoadLineNotAdded;
    if (LmText_addLine(self, ev, 1, line) != 0) {
      lm::destroyLine(line);
      return LoadLineNotAdded;
    }
  }
  d->nLines = static_cast<somLong>(d->seqLNr._length);
  return d->nLines;
}

// The group a new file in the folder of `target` gets: the folder's when it is set-group-id.
gid_t newFileGroup(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0) return st.st_gid;
  return getegid();
}

// Writes the text over the file itself (created when `create`): complete, synced, cut to its new
// length. False on any failure; the file may then hold part of the text.
bool writeInPlace(SOMObject* self, Environment* ev, const std::string& target, bool create) {
  int fd = open(target.c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeLines(self, ev, fd);
  const off_t length = ok ? lseek(fd, 0, SEEK_CUR) : -1;
  ok = ok && length >= 0 && ftruncate(fd, length) == 0 && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// A text that has loaded a file saves to that file only (the same path string).
//
// The text goes to a new file beside the target, which then replaces the target in one step: a
// failed save leaves the previous file as it was. Where a replacement cannot keep what the
// target is (its owner or group, its other hard links, a symbolic link that names no file yet)
// or is refused, the text is written into the target itself instead.
somLong savetext(SOMObject* self, Environment* ev, const char* path) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "savetext");
  if (loadedPaths().other(self, lm::orEmpty(path))) return SaveFailed;
  lm::replaceString(&d->strFilePath, path);
  if (lm::isEmptyOrNull(path)) return SaveFailed;
  struct stat link;
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && access(path, F_OK) != 0)
    return writeInPlace(self, ev, path, true) ? 0 : SaveFailed;
  const std::string target = saveTarget(path);
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  // A file that its owner made read-only stays as it is, as it would if it were written in place.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return SaveFailed;
  const bool inPlace =
      exists && S_ISREG(st.st_mode) &&
      (st.st_nlink > 1 || st.st_uid != geteuid() || st.st_gid != newFileGroup(target));
  if (inPlace) return writeInPlace(self, ev, target, false) ? 0 : SaveFailed;
  std::string temporary;
  int fd = createBeside(target, &temporary);
  bool ok = fd >= 0;
  bool written = ok && (!exists || fchmod(fd, st.st_mode & 07777) == 0) &&
                 writeLines(self, ev, fd) && fsync(fd) == 0;
  written = ok && close(fd) == 0 && written;
  if (written && rename(temporary.c_str(), target.c_str()) == 0) return 0;
  if (ok) unlink(temporary.c_str());
  // A folder that refuses the new file or the replacement may still let the file be written.
  if (exists && S_ISREG(st.st_mode) && (!ok || written))
    return writeInPlace(self, ev, target, false) ? 0 : SaveFailed;
  return SaveFailed;
}

somLong getText(SOMObject* self, Environment*, somSeqLong* lnrs) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "getText");
  if (d->seqLNr._buffer == nullptr) return ResultNoSuchLine;
  *lnrs = d->seqLNr;
  return 0;
}

somLong addLine(SOMObject* self, Environment*, somLong lnr, SOMObject* line) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "addLine");
  if (static_cast<int64_t>(lnr) != static_cast<int64_t>(d->seqLNr._length) + 1)
    return ResultNoSuchLine;
  if (!growStore(d)) return ResultNoMemory;
  const somLong id = static_cast<somLong>(d->seqLines._length);
  d->seqLines._buffer[d->seqLines._length++] = line;
  d->seqLNr._buffer[d->seqLNr._length++] = id;
  ++d->nLines;
  return 0;
}

somLong insLine(SOMObject* self, Environment* ev, somLong lnr, SOMObject** line) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "insLine");
  long pos = 0;
  if (lnr != -1) {
    pos = findInOrder(d, lnr);
    if (pos < 0) return ResultLockedByOther;
    ++pos;
  }
  const somLong id = static_cast<somLong>(d->seqLines._length);
  SOMObject* created = makeLine(ev, id, "");
  if (created == nullptr) return ResultNoMemory;
  if (!growStore(d)) {
    lm::destroyLine(created);
    return ResultNoMemory;
  }
  d->seqLines._buffer[d->seqLines._length++] = created;
  somLong* order = d->seqLNr._buffer;
  std::memmove(order + pos + 1, order + pos, (d->seqLNr._length - pos) * sizeof(somLong));
  order[pos] = id;
  ++d->seqLNr._length;
  ++d->nLines;
  *line = created;
  return id;
}

somLong delLine(SOMObject* self, Environment*, somLong lnr) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "delLine");
  long pos = findInOrder(d, lnr);
  if (pos < 0) return ResultNoSuchLine;
  somLong* order = d->seqLNr._buffer;
  std::memmove(order + pos, order + pos + 1, (d->seqLNr._length - pos - 1) * sizeof(somLong));
  --d->seqLNr._length;
  lm::resizeBuffer(&d->seqLNr, d->seqLNr._length);  // shrinking; on failure the buffer stays
  return 0;
}

somLong setLine(SOMObject* self, Environment* ev, somLong lnr, SOMObject* line) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "setLine");
  if (lnr < 0 || static_cast<uint32_t>(lnr) >= d->seqLines._length) return ResultNoSuchLine;
  // The values are read one after the other, in the order of set's parameters.
  const char* text = LmLine_get_line(line, ev);
  const char* lock = LmLine_get_lock(line, ev);
  const somLong vnr = LmLine_get_vnr(line, ev);
  const somLong ltime = LmLine_get_ltime(line, ev);
  LmLine_set(d->seqLines._buffer[lnr], ev, lnr, text, lock, vnr, ltime);
  return 0;
}

somLong getLine(SOMObject* self, Environment*, somLong lnr, SOMObject** line) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "getLine");
  if (lnr < 0 || static_cast<uint32_t>(lnr) >= d->seqLines._length) return ResultNoSuchLine;
  *line = d->seqLines._buffer[lnr];
  return 0;
}

void somInit(SOMObject* self) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "somInit");
  d->seqLNr = somSeqLong{0, 0, static_cast<somLong*>(SOMMalloc(sizeof(somLong)))};
  d->seqLines = somSeqObject{0, 0, static_cast<SOMObject**>(SOMMalloc(sizeof(SOMObject*)))};
  d->nLines = 0;
  d->strFilePath = nullptr;
}

void somUninit(SOMObject* self) {
  LmTextData* d = data(self);
  LM_TRACE(kClassName, "somUninit");
  loadedPaths().forget(self);
  for (uint32_t i = 0; i < d->seqLines._length; ++i) lm::destroyLine(d->seqLines._buffer[i]);
  SOMFree(d->seqLines._buffer);
  SOMFree(d->seqLNr._buffer);
  SOMFree(d->strFilePath);
  d->seqLines = somSeqObject{0, 0, nullptr};
  d->seqLNr = somSeqLong{0, 0, nullptr};
  d->strFilePath = nullptr;
}

}  // namespace
