/*
 * Registers a loader that turns a file's bytes, unparsed, into a TextAsset in two stages: the
 * first copies them out of the request, the second moves them into the object and names it.
 */
#include "engine/assets/text_asset.h"

#include "engine/assets/asset_kinds.h"
#include "engine/assets/field_json.h"

namespace engine {
ORVAN_DEFINE_TYPE(TextAsset, Object, "Engine.TextAsset", [](auto&) {})

namespace {

const AssetKindRegistration kText(TwoStageAssetKind<std::string>(
    kTextAssetKind, {".txt", ".bytes", ".json", ".xml", ".lua", ".zip", ".csv"},
    [](const LoadRequest& r) { return std::optional<std::string>(std::string(r.bytes)); },
    [](std::string& bytes, const LoadRequest& r) -> std::shared_ptr<Object> {
      auto t = std::make_shared<TextAsset>();
      t->bytes = std::move(bytes);
      t->SetName(AssetStem(r.path));
      return t;
    }));

}  // namespace
}  // namespace engine
