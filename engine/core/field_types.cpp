/*
 * Keeps two process-wide tables: engine objects by handle and record descriptions by name. The
 * object table holds weak pointers, so listing an object does not keep it alive, and a lookup has
 * to lock the entry to get an owner. Both tables are created on first use and never freed, so
 * static initializers can register safely in any order.
 */
#include "engine/core/field_types.h"

#include <algorithm>
#include <unordered_map>

namespace engine {
namespace {

struct SharedTable {
  std::unordered_map<uint64_t, std::weak_ptr<Object>> byHandle;
  size_t sweepAt = 256;
};

SharedTable& Shared() {
  static auto* t = new SharedTable();
  return *t;
}

uint64_t Key(ObjectHandle h) { return (uint64_t(h.slot) << 32) | h.gen; }

std::vector<const RecordInfo*>& Records() {
  static auto* v = new std::vector<const RecordInfo*>();
  return *v;
}

}  // namespace

void SharedObjects::Register(const std::shared_ptr<Object>& obj) {
  if (!obj || !obj->handle().valid()) return;
  auto& t = Shared();
  t.byHandle[Key(obj->handle())] = obj;
  if (t.byHandle.size() >= t.sweepAt) {
    // drop owners that have gone, so the table follows the live assets rather than the history
    std::erase_if(t.byHandle, [](auto& e) { return e.second.expired(); });
    // With 300 live entries left the next sweep waits for 600, so sweeps stay rare as the table
    // grows.
    t.sweepAt = std::max<size_t>(256, t.byHandle.size() * 2);
  }
}

std::shared_ptr<Object> SharedObjects::Find(ObjectHandle h) {
  if (!h.valid()) return nullptr;
  auto& t = Shared();
  auto it = t.byHandle.find(Key(h));
  if (it == t.byHandle.end()) return nullptr;
  auto p = it->second.lock();
  // An entry whose object is gone or now carries another handle is dropped on the spot.
  if (!p || !(p->handle() == h)) {
    t.byHandle.erase(it);
    return nullptr;
  }
  return p;
}

int RecordInfo::IndexOf(std::string_view field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == field) return static_cast<int>(i);
  return -1;
}

void RecordRegistry::Register(const RecordInfo* r) {
  auto& v = Records();
  // Compares addresses, not names; if two records share a name, Find returns the one registered
  // first.
  if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
}

const RecordInfo* RecordRegistry::Find(std::string_view name) {
  for (auto* r : Records())
    if (r->name == name) return r;
  return nullptr;
}

}  // namespace engine
