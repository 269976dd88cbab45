#pragma once
// The registry of asset kinds. The asset module knows no kind beyond its own generic ones (text,
// object templates and scenes, descriptors): each module registers the kinds it owns, from its own
// folder, with a static AssetKindRegistration (the build links every module's archive whole).
//
// A kind loads in two stages, so that the package can run the first on a worker thread:
//   parse  (any thread)  checks and decodes the bytes into a plain form: no engine objects, no
//                        package, no shared state (Object's constructor is main-thread only);
//   create (main thread) makes the engine object from that form, and may resolve references to
//                        other assets through the package.
// A kind without `parse` does all its work in `create`. `unload` runs on the main thread when the
// package drops the asset (its last reference released) and releases what the object holds.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_loader.h"
#include "engine/assets/field_json.h"

namespace engine {

struct LoadRequest {
  const std::string& path;
  std::string_view bytes;
  const TypeInfo* wanted;        // null: any kind
  const AssetResolver& resolve;  // empty in the parse stage
  std::string& error;            // why loading failed
  AssetJson* parsed = nullptr;   // create stage of a JSON kind: the document the parse stage read
  // What keeps `bytes` alive beyond the load (a mapped bundle) when they are not a passing copy:
  // a kind that would keep the bytes whole (a font) may hold this instead of copying them.
  std::shared_ptr<const void> owner;
};

// What a kind's parse stage hands to its create stage.
struct ParsedAsset {
  virtual ~ParsedAsset() = default;
};

template <typename T>
struct ParsedValue : ParsedAsset {
  explicit ParsedValue(T v) : value(std::move(v)) {}
  T value;
};

using AssetParse = std::function<std::unique_ptr<ParsedAsset>(const LoadRequest&)>;  // null + error: invalid
using AssetCreate = std::function<std::shared_ptr<Object>(ParsedAsset*, const LoadRequest&)>;  // null + error

struct AssetKind {
  std::string name;                     // "texture", "font", ...
  std::vector<std::string> extensions;  // with the dot; matched without regard to case
  AssetParse parse;                     // optional
  AssetCreate create;                   // required
  std::function<void(Object&)> unload;  // optional
  // Optional: takes the content of a fresh load of the same file into the object already handed
  // out (a texture's pixels, so every sprite and material on it shows the new picture); false
  // when it cannot, and the package then hands the fresh object to later requests instead.
  std::function<bool(Object& existing, Object& fresh)> reload;
  // Optional: gives an object of this kind as another wanted kind (one image file serves as a
  // texture and as a sprite); null when it cannot.
  std::function<std::shared_ptr<Object>(const std::shared_ptr<Object>&, const TypeInfo& wanted)> asKind;
};

// A kind whose parse stage reads the bytes as a JSON object ("not a JSON object" otherwise);
// `load` runs in the create stage and gets that document through ParseJsonObject.
AssetKind JsonAssetKind(std::string name, std::vector<std::string> extensions,
                        std::function<std::shared_ptr<Object>(const LoadRequest&)> load);

// A kind whose parse stage yields a T (nullopt + error: invalid) that its create stage turns into
// the object.
template <typename T>
AssetKind TwoStageAssetKind(std::string name, std::vector<std::string> extensions,
                            std::function<std::optional<T>(const LoadRequest&)> parse,
                            std::function<std::shared_ptr<Object>(T&, const LoadRequest&)> create) {
  AssetKind k;
  k.name = std::move(name);
  k.extensions = std::move(extensions);
  k.parse = [parse = std::move(parse)](const LoadRequest& r) -> std::unique_ptr<ParsedAsset> {
    auto v = parse(r);
    if (!v) return nullptr;
    return std::make_unique<ParsedValue<T>>(std::move(*v));
  };
  k.create = [create = std::move(create)](ParsedAsset* p, const LoadRequest& r) {
    return create(static_cast<ParsedValue<T>*>(p)->value, r);
  };
  return k;
}

// Reads a reference field's value written inline in another asset as a JSON object with `key`
// (a sprite as {"texture": path, "rect": [...]}), for fields of `type` or a type derived from it.
struct InlineAssetReader {
  const TypeInfo* type = nullptr;
  std::string key;
  std::function<std::shared_ptr<Object>(const AssetJson& j, FieldReadContext& ctx, std::string& error)> read;
};

class AssetKinds {
 public:
  // False with `error` when the name or one of the extensions is taken already. Kinds stay
  // registered for the life of the process.
  static bool Add(AssetKind kind, std::string* error = nullptr);
  static void AddInlineReader(InlineAssetReader reader);

  // The kind of a file by its extension; null when no kind claims it.
  static const AssetKind* ForPath(std::string_view path);
  static const AssetKind* Find(std::string_view name);
  static std::vector<std::string> Names();

  // The first registered conversion of `obj` to `wanted` (AssetAsKind uses it).
  static std::shared_ptr<Object> Convert(const std::shared_ptr<Object>& obj, const TypeInfo& wanted);
  static const InlineAssetReader* InlineReaderFor(const TypeInfo* wanted, const AssetJson& j);
};

// At static initialisation in the module that owns the kind; a clash stops the program with a
// message, since two modules claiming one extension is a build mistake.
struct AssetKindRegistration {
  explicit AssetKindRegistration(AssetKind kind);
  explicit AssetKindRegistration(InlineAssetReader reader);
};

// The document of a JSON kind: the one the parse stage read, or the bytes parsed now. False with
// "not a JSON object" otherwise.
bool ParseJsonObject(const LoadRequest& r, AssetJson& doc);

// The context for reading the fields of the asset being loaded; resolved assets are appended to
// `keep` when given.
inline FieldReadContext ReadContextFor(const LoadRequest& r, std::vector<std::shared_ptr<Object>>* keep = nullptr) {
  FieldReadContext ctx;
  ctx.assetPath = r.path;
  ctx.resolve = &r.resolve;
  ctx.dependencies = keep;
  return ctx;
}

// Lower-case extension of the file at `path` with its dot; empty when it has none.
std::string AssetExtension(std::string_view path);

// LoadAssetObject in its two stages, for a caller that runs the first elsewhere (the package's
// workers). ParseAssetFile may run on any thread; CreateAssetObject runs on the main thread with
// the same path, bytes and wanted kind, and the bytes still alive.
struct ParsedAssetFile {
  const AssetKind* kind = nullptr;  // null: no kind claims the file
  std::unique_ptr<ParsedAsset> parsed;
  bool ok = false;
  std::string error;
};
ParsedAssetFile ParseAssetFile(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                               std::shared_ptr<const void> owner = nullptr);
std::shared_ptr<Object> CreateAssetObject(ParsedAssetFile& file, const std::string& path, std::string_view bytes,
                                          const TypeInfo* wanted, const AssetResolver& resolve, std::string* error);

}  // namespace engine
