/*
 * Turns a parsed ".asset" document into a live object. A missing, unknown or unsuitable class
 * stops the load through r.error, while a bad field value is only logged by ReadTypeFields and
 * leaves that field as the factory made it.
 */
#include "engine/assets/descriptor_asset.h"

#include "engine/assets/asset_kinds.h"

namespace engine {
ORVAN_DEFINE_TYPE(DescriptorAsset, Object, "Engine.DescriptorAsset", [](auto&) {})

namespace {

// The class is named by its reflected name, so any module's descriptor classes load here once
// they are registered types.
std::shared_ptr<Object> LoadDescriptorAsset(const LoadRequest& r) {
  AssetJson doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto t = doc.find("type");
  if (t == doc.end() || !t->is_string()) {
    r.error = "no \"type\" naming the descriptor class";
    return nullptr;
  }
  const TypeInfo* type = TypeRegistry::Find(t->get<std::string>());
  if (!type) {
    r.error = "unknown descriptor class " + t->get<std::string>();
    return nullptr;
  }
  if (!type->IsSubclassOf(DescriptorAsset::StaticType()) || !type->factory) {
    r.error = type->name + " is not a descriptor class that can be made";
    return nullptr;
  }
  // The subclass test above is what makes this static_cast valid; release() moves sole ownership
  // from the factory's result into the shared_ptr.
  std::shared_ptr<DescriptorAsset> d(static_cast<DescriptorAsset*>(type->factory().release()));
  d->SetName(AssetStem(r.path));
  FieldReadContext ctx = ReadContextFor(r, &d->dependencies);
  std::vector<std::pair<const FieldInfo*, FieldValue>> values;
  // Without "fields" the descriptor still loads, with its factory's values, and OnLoaded still
  // runs.
  if (auto f = doc.find("fields"); f != doc.end()) ReadTypeFields(*f, *type, ctx, values);
  for (auto& [field, value] : values) field->set(*d, value);
  d->OnLoaded();
  return d;
}

const AssetKindRegistration kDescriptor(JsonAssetKind("descriptor", {".asset"}, LoadDescriptorAsset));

}  // namespace
}  // namespace engine
