/*
 * Binds the field names of the model, particle, shader and material-layering descriptors to the
 * C++ members that hold their values. Structs held by value inside a descriptor are defined as
 * records, while the descriptors themselves are defined as types with engine::DescriptorAsset as
 * their base. The string is the key and the member pointer the target, so a member can be renamed
 * in C++ while its string stays as it is.
 */
#include "host/assets/asset_desc.h"

namespace OrvanClient {

// Element of ModelPrefabDesc::mEffectList. Rotation is a three-component vector like position and
// scale, not a quaternion.
ORVAN_DEFINE_RECORD(EffectAttach, "OrvanClient.EffectAttach", [](auto& r) {
  r.Field("parentPath", &EffectAttach::parentPath);
  r.Field("position", &EffectAttach::position);
  r.Field("rotation", &EffectAttach::rotation);
  r.Field("scale", &EffectAttach::scale);
  r.Field("path", &EffectAttach::path);
})

ORVAN_DEFINE_TYPE(ModelPrefabDesc, engine::DescriptorAsset, "OrvanClient.ModelPrefabDesc", [](auto& t) {
  t.Field("mNewDesc", &ModelPrefabDesc::mNewDesc);
  t.Field("controller", &ModelPrefabDesc::controller);
  t.Field("mDepBundleList", &ModelPrefabDesc::mDepBundleList);
  t.Field("mAnimationClipList", &ModelPrefabDesc::mAnimationClipList);
  // Names and objects are bound as separate lists, so nothing here makes their lengths agree; the
  // pairing rests on equal indices alone, for meshes and for materials.
  t.Field("mMeshNames", &ModelPrefabDesc::mMeshNames);
  t.Field("mMeshList", &ModelPrefabDesc::mMeshList);
  t.Field("mMaterialNames", &ModelPrefabDesc::mMaterialNames);
  t.Field("mMaterialList", &ModelPrefabDesc::mMaterialList);
  t.Field("mEffectList", &ModelPrefabDesc::mEffectList);
  t.Field("mModelObj", &ModelPrefabDesc::mModelObj);
  t.Field("mMesh", &ModelPrefabDesc::mMesh);
  t.Field("mMaterial", &ModelPrefabDesc::mMaterial);
  t.Field("mMeshObjPath", &ModelPrefabDesc::mMeshObjPath);
})

ORVAN_DEFINE_TYPE(ParticlePrefabDesc, engine::DescriptorAsset, "OrvanClient.ParticlePrefabDesc", [](auto& t) {
  t.Field("mDepBundleList", &ParticlePrefabDesc::mDepBundleList);
  t.Field("mPrefab", &ParticlePrefabDesc::mPrefab);
  t.Field("mIsLoop", &ParticlePrefabDesc::mIsLoop);
  t.Field("mLifeTime", &ParticlePrefabDesc::mLifeTime);
  // The loaded value is only a starting point, since SetIsUIEff can change it afterwards.
  t.Field("mIsUIEff", &ParticlePrefabDesc::mIsUIEff);
})

ORVAN_DEFINE_TYPE(ShaderDesc, engine::DescriptorAsset, "OrvanClient.ShaderDesc", [](auto& t) {
  t.Field("mShaderList", &ShaderDesc::mShaderList);
})

ORVAN_DEFINE_RECORD(MaterialItem, "OrvanClient.MaterialItem", [](auto& r) {
  r.Field("material", &MaterialItem::material);
  r.Field("priority", &MaterialItem::priority);
  r.Field("slot", &MaterialItem::slot);
})

ORVAN_DEFINE_TYPE(MaterialDesc, engine::DescriptorAsset, "OrvanClient.MaterialDesc", [](auto& t) {
  t.Field("mMaterialList", &MaterialDesc::mMaterialList);
})

ORVAN_DEFINE_RECORD(ShaderProperty, "OrvanClient.ShaderProperty", [](auto& r) {
  // propertyName is the lasting key, because propertyID is derived from it at initialisation.
  r.Field("propertyID", &ShaderProperty::propertyID);
  r.Field("propertyName", &ShaderProperty::propertyName);
  r.Field("propertyType", &ShaderProperty::propertyType);
})

ORVAN_DEFINE_RECORD(ShaderRuleItem, "OrvanClient.ShaderRuleItem", [](auto& r) {
  // Middle level of the rule data: ShaderRuleDesc lists these items, and each item lists its
  // ShaderProperty records.
  r.Field("shaderName", &ShaderRuleItem::shaderName);
  r.Field("extendPropList", &ShaderRuleItem::extendPropList);
})

ORVAN_DEFINE_TYPE(ShaderRuleDesc, engine::DescriptorAsset, "OrvanClient.ShaderRuleDesc", [](auto& t) {
  t.Field("mShaderRuleList", &ShaderRuleDesc::mShaderRuleList);
})

}  // namespace OrvanClient
