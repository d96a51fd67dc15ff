// Reads the first IIOP profile of a stringified object reference (host, port, object key), so
// that tests can talk to a server's port directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Decodes the hex text after "IOR:" into bytes and walks them in CDR order: type id, profile
// count, then a tag and a length before each profile body. A non-empty body with tag 0 gets a
// second reader, because its byte order and its alignment start afresh at its own first byte.
// Neither reader stops at a short read: it clears ok and hands out zero or an empty string, so
// host, port and key count only once ok has been checked.
struct IiopProfile {
  std::string host;
  uint16_t port = 0;
  std::string key;
};

inline std::optional<IiopProfile> parseIor(const std::string& ior) {
  if (ior.rfind("IOR:", 0) != 0 || ior.size() % 2 != 0) return std::nullopt;
  std::string b;
  for (size_t i = 4; i + 1 < ior.size(); i += 2)
    b.push_back(static_cast<char>(std::stoi(ior.substr(i, 2), nullptr, 16)));
  // A CDR reader over b[start, end): alignment counts from start.
  struct Reader {
    const std::string& b;
    size_t start, pos, end;
    bool little;
    bool ok = true;
    uint32_t u32() {
      // Rounds the offset from start up to a multiple of 4: offset 1, just past the byte-order
      // octet, becomes 4, and offset 4 stays.
      pos = start + (((pos - start) + 3) & ~size_t{3});
      if (pos + 4 > end) return ok = false, 0;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        uint32_t byte = static_cast<unsigned char>(b[pos + (little ? i : 3 - i)]);
        v |= byte << (8 * i);
      }
      pos += 4;
      return v;
    }
    uint16_t u16() {
      pos = start + (((pos - start) + 1) & ~size_t{1});
      if (pos + 2 > end) return ok = false, 0;
      unsigned lo = static_cast<unsigned char>(b[pos + (little ? 0 : 1)]);
      unsigned hi = static_cast<unsigned char>(b[pos + (little ? 1 : 0)]);
      pos += 2;
      return static_cast<uint16_t>(lo | (hi << 8));
    }
    std::string bytes(uint32_t n) {
      if (pos + n > end) return ok = false, "";
      std::string s = b.substr(pos, n);
      pos += n;
      return s;
    }
  };
  if (b.empty()) return std::nullopt;
  // Reading begins at 1 because byte 0 is the byte-order flag, yet it still counts for alignment.
  Reader r{b, 0, 1, b.size(), b[0] == 1};
  r.bytes(r.u32());  // type id
  uint32_t profiles = r.u32();
  for (uint32_t p = 0; r.ok && p < profiles; ++p) {
    uint32_t tag = r.u32();
    uint32_t len = r.u32();
    size_t at = r.pos;
    if (tag == 0 && at + len <= b.size() && len > 0) {
      Reader e{b, at, at + 1, at + len, b[at] == 1};
      e.bytes(2);  // version
      IiopProfile prof;
      prof.host = e.bytes(e.u32());
      if (!prof.host.empty()) prof.host.pop_back();  // the terminating NUL
      prof.port = e.u16();
      prof.key = e.bytes(e.u32());
      if (e.ok) return prof;
      return std::nullopt;
    }
    r.bytes(len);
  }
  return std::nullopt;
}
