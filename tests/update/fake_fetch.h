// An in-memory stand-in for the update server, installed as the fetch
// callback: URLs map to bodies, and every request is recorded.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "update/mvl_update.h"

namespace update_test {

struct FakeServer {
  std::map<std::string, std::string> bodies;
  std::vector<std::string> requests;

  static int fetch(const char* url, void** data, size_t* length, void* user) {
    auto* self = static_cast<FakeServer*>(user);
    self->requests.push_back(url);
    auto it = self->bodies.find(url);
    if (it == self->bodies.end()) return 0;
    *length = it->second.size();
    *data = std::malloc(*length ? *length : 1);
    if (*length) std::memcpy(*data, it->second.data(), *length);
    return 1;
  }

  void install() { mvl_update_set_fetch(&FakeServer::fetch, this); }
  ~FakeServer() { mvl_update_set_fetch(nullptr, nullptr); }
};

inline std::string digest_of(const std::string& bytes) {
  char out[65];
  mvl_sha256_hex(bytes.data(), bytes.size(), out);
  return out;
}

}  // namespace update_test
