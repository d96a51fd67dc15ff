// GIOP 1.2 requests made by hand, whole or in fragments, sent to a server's port, and the status
// of the reply, so that tests can send what no stub would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ior.h"

// A little-endian CDR writer whose alignment counts from the start of a GIOP message.
class CdrWriter {
 public:
  explicit CdrWriter(size_t start = 0) : start_(start) {}
  void align(size_t n) {
    while ((start_ + b_.size()) % n != 0) b_.push_back('\0');
  }
  void octet(uint8_t v) { b_.push_back(static_cast<char>(v)); }
  void ulong(uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  void ushort(uint16_t v) {
    align(2);
    b_.push_back(static_cast<char>(v & 0xff));
    b_.push_back(static_cast<char>(v >> 8));
  }
  void string(const std::string& s) {
    ulong(static_cast<uint32_t>(s.size() + 1));
    b_ += s;
    b_.push_back('\0');
  }
  void octets(const std::string& s) {
    ulong(static_cast<uint32_t>(s.size()));
    b_ += s;
  }
  const std::string& bytes() const { return b_; }

 private:
  size_t start_;
  std::string b_;
};

namespace giop {

inline std::string header(uint8_t type, bool more, size_t size) {
  std::string h("GIOP\x01\x02", 6);
  h.push_back(static_cast<char>(1 | (more ? 2 : 0)));  // little endian
  h.push_back(static_cast<char>(type));
  CdrWriter w;
  w.ulong(static_cast<uint32_t>(size));
  return h + w.bytes();
}

// The messages of one request: a Request that carries the first `first` bytes of its body (all of
// it when `first` is 0) and Fragments of `fragment` bytes for the rest, the last one shorter. The
// protocol wants every message but the last to end on a multiple of 8 bytes; a caller may break
// that rule on purpose.
inline std::string request(uint32_t id, const std::string& key, const std::string& operation,
                           const std::function<void(CdrWriter&)>& arguments, size_t first = 0,
                           size_t fragment = 0) {
  CdrWriter body(12);
  body.ulong(id);
  body.octet(3);  // a reply is expected
  body.octet(0);
  body.octet(0);
  body.octet(0);
  body.ushort(0);  // the target is named by its object key
  body.octets(key);
  body.string(operation);
  body.ulong(0);  // no service contexts
  body.align(8);
  arguments(body);
  const std::string& all = body.bytes();
  if (first == 0 || all.size() <= first) return header(0, false, all.size()) + all;
  std::string out = header(0, true, first) + all.substr(0, first);
  for (size_t at = first; at < all.size(); at += fragment) {
    size_t n = std::min(fragment, all.size() - at);
    CdrWriter f;
    f.ulong(id);
    out += header(7, at + n < all.size(), 4 + n) + f.bytes() + all.substr(at, n);
  }
  return out;
}

// A connection to the port of a reference's first profile.
class Connection {
 public:
  explicit Connection(const IiopProfile& p) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(p.port);
    inet_pton(AF_INET, p.host.c_str(), &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
  }

  // The status of the next reply (0 no exception, 1 user, 2 system exception ...) and, for an
  // exception, its repository id; nullopt when none comes within `ms` or the connection closes.
  std::optional<std::pair<uint32_t, std::string>> reply(int ms) {
    std::string h = read(12, ms);
    if (h.size() != 12 || h.compare(0, 4, "GIOP") != 0 || h[7] != 1) return std::nullopt;
    bool little = (h[6] & 1) != 0;
    auto u32 = [little](const std::string& b, size_t at) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + (little ? i : 3 - i)]))
             << (8 * i);
      return v;
    };
    std::string body = read(u32(h, 8), ms);
    if (body.size() < 12) return std::nullopt;
    uint32_t status = u32(body, 4);
    std::string id;
    // Without service contexts the reply body starts at body offset 12 (message offset 24).
    if (status != 0 && u32(body, 8) == 0 && body.size() >= 16) {
      uint32_t n = u32(body, 12);
      if (n > 0 && body.size() >= 16 + n) id = body.substr(16, n - 1);
    }
    return std::make_pair(status, id);
  }

 private:
  std::string read(size_t n, int ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd pfd{fd_, POLLIN, 0};
      if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
      char buf[65536];
      ssize_t k = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (k <= 0) break;
      got.append(buf, static_cast<size_t>(k));
    }
    return got;
  }

  int fd_ = -1;
};

}  // namespace giop
