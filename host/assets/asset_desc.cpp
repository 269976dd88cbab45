#include "host/assets/asset_desc.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(ModelPrefabDesc, engine::DescriptorAsset, "OrvanClient.ModelPrefabDesc", [](auto& t) {
  t.Field("mNewDesc", &ModelPrefabDesc::mNewDesc);
  t.Field("controller", &ModelPrefabDesc::controller);
  t.Field("mDepBundleList", &ModelPrefabDesc::mDepBundleList);
  t.Field("mAnimationClipList", &ModelPrefabDesc::mAnimationClipList);
  t.Field("mMeshNames", &ModelPrefabDesc::mMeshNames);
  t.Field("mMeshList", &ModelPrefabDesc::mMeshList);
  t.Field("mMaterialNames", &ModelPrefabDesc::mMaterialNames);
  t.Field("mMaterialList", &ModelPrefabDesc::mMaterialList);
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
  t.Field("mIsUIEff", &ParticlePrefabDesc::mIsUIEff);
})

ORVAN_DEFINE_TYPE(ShaderDesc, engine::DescriptorAsset, "OrvanClient.ShaderDesc", [](auto& t) {
  t.Field("mShaderList", &ShaderDesc::mShaderList);
})

ORVAN_DEFINE_TYPE(MaterialDesc, engine::DescriptorAsset, "OrvanClient.MaterialDesc", [](auto&) {})
ORVAN_DEFINE_TYPE(ShaderRuleDesc, engine::DescriptorAsset, "OrvanClient.ShaderRuleDesc", [](auto&) {})

}  // namespace OrvanClient
