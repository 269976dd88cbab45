#pragma once
// Descriptor assets of models, particle effects, shaders and the material layering, as content
// tools bake them. These hold the serialized fields the host reads; their operations (model and
// effect instantiation, the clip, mesh, material and rule maps, shader look-up by name, rule
// application) arrive with the model, particle, material and shader descriptor work.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/animation_clip.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/core/field_types.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"

namespace OrvanClient {

// An effect attachment point of a model.
struct EffectAttach {
  ORVAN_RECORD(EffectAttach)
  std::string parentPath;  // node path of the parent inside the model
  engine::Vector3 position, rotation, scale;
  std::string path;  // the effect
};

class ModelPrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ModelPrefabDesc)
 public:
  bool mNewDesc = false;  // true: `controller` is ready; false: one is built at instantiation
  std::shared_ptr<engine::AnimatorController> controller;
  std::vector<std::string> mDepBundleList;
  std::vector<std::shared_ptr<engine::AnimationClip>> mAnimationClipList;
  std::vector<std::string> mMeshNames;  // parallel to mMeshList
  std::vector<std::shared_ptr<engine::Mesh>> mMeshList;
  std::vector<std::string> mMaterialNames;  // parallel to mMaterialList
  std::vector<std::shared_ptr<engine::Material>> mMaterialList;
  std::vector<EffectAttach> mEffectList;
  std::shared_ptr<engine::ObjectTemplate> mModelObj;
  std::shared_ptr<engine::Mesh> mMesh;
  std::shared_ptr<engine::Material> mMaterial;
  std::string mMeshObjPath;

  const std::vector<std::string>& GetDependBundleList() const { return mDepBundleList; }
};

class ParticlePrefabDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ParticlePrefabDesc)
 public:
  std::vector<std::string> mDepBundleList;
  std::shared_ptr<engine::ObjectTemplate> mPrefab;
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
  std::vector<std::shared_ptr<engine::Shader>> mShaderList;
};

// One shared overlay material with the slot (0 to 2) it occupies and its priority.
struct MaterialItem {
  ORVAN_RECORD(MaterialItem)
  std::shared_ptr<engine::Material> material;
  int32_t priority = 0;
  int32_t slot = 0;
};

class MaterialDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(MaterialDesc)
 public:
  std::vector<MaterialItem> mMaterialList;
};

enum class ShaderPropType { Texture = 0, Color = 1, Float = 2, Int = 3, Vector = 4 };

struct ShaderProperty {
  ORVAN_RECORD(ShaderProperty)
  int32_t propertyID = 0;  // filled from the name at initialisation
  std::string propertyName;
  ShaderPropType propertyType = ShaderPropType::Texture;
};

// Per shader, the properties an overlay material takes over from the main material.
struct ShaderRuleItem {
  ORVAN_RECORD(ShaderRuleItem)
  std::string shaderName;
  std::vector<ShaderProperty> extendPropList;
};

class ShaderRuleDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(ShaderRuleDesc)
 public:
  std::vector<ShaderRuleItem> mShaderRuleList;
};

}  // namespace OrvanClient
