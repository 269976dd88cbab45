#pragma once
// Descriptor assets of models, particle effects, shaders and the material layering, as content
// tools bake them. These hold the serialized fields the host reads; their operations (model and
// effect instantiation, clip, mesh and material maps, shader look-up by name, the overlay material
// items and shader rules) arrive with the model, particle, material and shader descriptor work.
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"

namespace OrvanClient {

class ModelPrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ModelPrefabDesc)
 public:
  bool mNewDesc = false;  // true: `controller` is ready; false: one is built at instantiation
  engine::Ref<engine::AnimatorController> controller;
  std::vector<std::string> mDepBundleList;
  std::vector<engine::Ref<engine::AnimationClip>> mAnimationClipList;
  std::vector<std::string> mMeshNames;  // parallel to mMeshList
  std::vector<engine::Ref<engine::Mesh>> mMeshList;
  std::vector<std::string> mMaterialNames;  // parallel to mMaterialList
  std::vector<engine::Ref<engine::Material>> mMaterialList;
  engine::Ref<engine::ObjectTemplate> mModelObj;
  engine::Ref<engine::Mesh> mMesh;
  engine::Ref<engine::Material> mMaterial;
  std::string mMeshObjPath;

  const std::vector<std::string>& GetDependBundleList() const { return mDepBundleList; }
};

class ParticlePrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ParticlePrefabDesc)
 public:
  std::vector<std::string> mDepBundleList;
  engine::Ref<engine::ObjectTemplate> mPrefab;
  bool mIsLoop = false;
  float mLifeTime = 0;  // seconds
  bool mIsUIEff = false;

  const std::vector<std::string>& GetDependBundleList() const { return mDepBundleList; }
  bool IsLoop() const { return mIsLoop; }
  float GetLifeTime() const { return mLifeTime; }
  bool IsUIEff() const { return mIsUIEff; }
  void SetIsUIEff(bool isUIEff) { mIsUIEff = isUIEff; }
};

class ShaderDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ShaderDesc)
 public:
  std::vector<engine::Ref<engine::Shader>> mShaderList;
};

// The shared overlay materials with their slot and priority (its item list comes with the material
// layering).
class MaterialDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(MaterialDesc)
};

// Per shader, the properties an overlay takes over from the main material (its rule list comes
// with the material layering).
class ShaderRuleDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ShaderRuleDesc)
};

}  // namespace OrvanClient
