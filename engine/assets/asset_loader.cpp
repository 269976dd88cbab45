/*
 * Keeps a process-wide registry of asset kinds and uses it to turn a file's bytes into an engine
 * object. ParseAssetFile picks the kind by extension and runs its optional first stage.
 * CreateAssetObject takes that result through the second stage, checks the object's type and
 * registers it as shared; LoadAssetObject runs the two back to back. Additions lock the registry
 * exclusively and lookups share the lock. Pointers to entries stay good after the lock is dropped,
 * because entries are appended and not removed.
 */
#include "engine/assets/asset_loader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <shared_mutex>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/text_asset.h"
#include "engine/core/field_types.h"

namespace engine {

namespace {

// Filled at static initialisation and read from the package's workers; entries never move.
struct Registry {
  std::shared_mutex mutex;
  std::deque<AssetKind> kinds;
  std::deque<InlineAssetReader> inlineReaders;
};

// Built on first use, so static registrations in other modules can run in whatever order the
// program initialises them.
Registry& TheRegistry() {
  static auto* r = new Registry();  // never destroyed: statics of other modules may outlive it
  return *r;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

std::string AssetExtension(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: in "a.probe.d/noext" the dot is at 7 and the
  // slash at 9, so the file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return Lower(std::string(path.substr(dot)));
}

bool AssetKinds::Add(AssetKind kind, std::string* error) {
  auto& reg = TheRegistry();
  std::unique_lock lock(reg.mutex);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (kind.name.empty() || !kind.create) return fail("an asset kind needs a name and a create stage");
  // Stored in lower case because AssetExtension gives lower case and the lookup is plain equality:
  // ".PRB" is kept as ".prb" and matches "x/a.Prb".
  for (auto& ext : kind.extensions) ext = Lower(ext);
  for (auto& k : reg.kinds) {
    if (k.name == kind.name) return fail("asset kind '" + kind.name + "' is registered twice");
    for (auto& ext : kind.extensions)
      if (std::find(k.extensions.begin(), k.extensions.end(), ext) != k.extensions.end())
        return fail("files of type '" + ext + "' are claimed by the asset kinds '" + k.name + "' and '" + kind.name + "'");
  }
  // Reached after all checks have passed, so a refused kind leaves none of its extensions behind.
  reg.kinds.push_back(std::move(kind));
  return true;
}

void AssetKinds::AddInlineReader(InlineAssetReader reader) {
  auto& reg = TheRegistry();
  std::unique_lock lock(reg.mutex);
  reg.inlineReaders.push_back(std::move(reader));
}

const AssetKind* AssetKinds::ForPath(std::string_view path) {
  std::string ext = AssetExtension(path);
  if (ext.empty()) return nullptr;
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  for (auto& k : reg.kinds)
    if (std::find(k.extensions.begin(), k.extensions.end(), ext) != k.extensions.end()) return &k;
  return nullptr;
}

const AssetKind* AssetKinds::Find(std::string_view name) {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  for (auto& k : reg.kinds)
    if (k.name == name) return &k;
  return nullptr;
}

std::vector<std::string> AssetKinds::Names() {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  std::vector<std::string> out;
  for (auto& k : reg.kinds) out.push_back(k.name);
  return out;
}

// Kinds are asked in registration order and the first non-null answer wins. Their asKind runs
// under the shared lock, so it must not register kinds.
std::shared_ptr<Object> AssetKinds::Convert(const std::shared_ptr<Object>& obj, const TypeInfo& wanted) {
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  for (auto& k : reg.kinds)
    if (k.asKind)
      if (auto o = k.asKind(obj, wanted)) return o;
  return nullptr;
}

// Both the type and the key must match, so several readers can serve one type through different
// keys.
const InlineAssetReader* AssetKinds::InlineReaderFor(const TypeInfo* wanted, const AssetJson& j) {
  if (!wanted || !j.is_object()) return nullptr;
  auto& reg = TheRegistry();
  std::shared_lock lock(reg.mutex);
  for (auto& r : reg.inlineReaders)
    if (wanted->IsSubclassOf(*r.type) && j.contains(r.key)) return &r;
  return nullptr;
}

AssetKindRegistration::AssetKindRegistration(AssetKind kind) {
  std::string why;
  if (!AssetKinds::Add(std::move(kind), &why)) {
    std::fprintf(stderr, "asset kinds: %s\n", why.c_str());
    std::abort();
  }
}

AssetKindRegistration::AssetKindRegistration(InlineAssetReader reader) { AssetKinds::AddInlineReader(std::move(reader)); }

namespace {

struct ParsedJson : ParsedAsset {
  AssetJson doc;
};

bool ParseJsonBytes(std::string_view bytes, AssetJson& doc) {
  // With exceptions off, malformed text gives a discarded value instead of a throw. The object
  // test then refuses valid JSON of another shape, such as [1, 2].
  doc = AssetJson::parse(bytes.begin(), bytes.end(), nullptr, false);
  return !doc.is_discarded() && doc.is_object();
}

}  // namespace

bool ParseJsonObject(const LoadRequest& r, AssetJson& doc) {
  if (r.parsed) {
    // Moves the document out of the parse stage's result, so a load function can take it once.
    doc = std::move(*r.parsed);
    return true;
  }
  if (ParseJsonBytes(r.bytes, doc)) return true;
  r.error = "not a JSON object";
  return false;
}

AssetKind JsonAssetKind(std::string name, std::vector<std::string> extensions,
                        std::function<std::shared_ptr<Object>(const LoadRequest&)> load) {
  AssetKind k;
  k.name = std::move(name);
  k.extensions = std::move(extensions);
  k.parse = [](const LoadRequest& r) -> std::unique_ptr<ParsedAsset> {
    auto p = std::make_unique<ParsedJson>();
    if (!ParseJsonBytes(r.bytes, p->doc)) {
      r.error = "not a JSON object";
      return nullptr;
    }
    return p;
  };
  k.create = [load = std::move(load)](ParsedAsset* p, const LoadRequest& r) {
    LoadRequest withDoc = r;
    // Points into the parse result, which the caller keeps alive during the load. Without one,
    // ParseJsonObject falls back to parsing the bytes.
    withDoc.parsed = p ? &static_cast<ParsedJson*>(p)->doc : nullptr;
    return load(withDoc);
  };
  return k;
}

std::shared_ptr<Object> AssetAsKind(const std::shared_ptr<Object>& obj, const TypeInfo* wanted) {
  if (!obj || !wanted || obj->IsA(*wanted)) return obj;
  return AssetKinds::Convert(obj, *wanted);
}

ParsedAssetFile ParseAssetFile(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                               std::shared_ptr<const void> owner) {
  ParsedAssetFile f;
  // The extension decides first. The fallback to raw text applies just to unclaimed files:
  // "cfg/x.ini" wanted as text loads, while a claimed file keeps its own kind and fails the type
  // check after creation.
  f.kind = AssetKinds::ForPath(path);
  // Any file can be read as raw bytes when that is what the caller asks for.
  if (!f.kind && wanted && wanted->IsSubclassOf(TextAsset::StaticType())) f.kind = AssetKinds::Find(kTextAssetKind);
  if (!f.kind) {
    std::string ext = AssetExtension(path);
    f.error = "no loader for files of type '" + (ext.empty() ? std::string("(none)") : ext) + "'";
    return f;
  }
  if (!f.kind->parse) {
    f.ok = true;
    return f;
  }
  // References cannot be resolved in this stage. Calling the empty function throws, and the catch
  // below turns that into a load error.
  static const AssetResolver kNoResolver;
  try {
    f.parsed = f.kind->parse({path, bytes, wanted, kNoResolver, f.error, nullptr, std::move(owner)});
  } catch (const std::exception& e) {  // a kind's library threw on hostile bytes
    f.parsed.reset();
    f.error = e.what();
  }
  f.ok = f.parsed != nullptr;
  if (!f.ok && f.error.empty()) f.error = "cannot be loaded";
  return f;
}

std::shared_ptr<Object> CreateAssetObject(ParsedAssetFile& file, const std::string& path, std::string_view bytes,
                                          const TypeInfo* wanted, const AssetResolver& resolve, std::string* error) {
  std::string err = file.error;
  std::shared_ptr<Object> obj;
  if (file.ok && file.kind) {
    try {
      // Neither a document nor an owner is passed here: JsonAssetKind fills in the document
      // itself, and the owner goes to the parse stage.
      obj = file.kind->create(file.parsed.get(), {path, bytes, wanted, resolve, err});
    } catch (const std::exception& e) {
      obj = nullptr;
      err = e.what();
    }
  }
  // No conversion is tried here; that is AssetAsKind's work. The check comes before registration,
  // so an object of the wrong type is dropped without being shared.
  if (obj && wanted && !obj->IsA(*wanted)) {
    err = "is a " + obj->GetType().name + ", not a " + wanted->name;
    obj = nullptr;
  }
  if (!obj) {
    if (err.empty()) err = "cannot be loaded";
    if (error) *error = err;
    return nullptr;
  }
  SharedObjects::Register(obj);
  return obj;
}

std::shared_ptr<Object> LoadAssetObject(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                                        const AssetResolver& resolve, std::string* error) {
  ParsedAssetFile f = ParseAssetFile(path, bytes, wanted);
  return CreateAssetObject(f, path, bytes, wanted, resolve, error);
}

}  // namespace engine
