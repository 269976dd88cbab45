#pragma once
// A command buffer: a list of rendering commands that a camera runs at one of its events. What a
// buffer changes of the global shader state (properties, keywords) and the temporaries it makes
// last until its camera has rendered; the next camera starts from the state set outside cameras.
#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/shader_state.h"
#include "engine/render/texture.h"

namespace engine {

class Material;
class Mesh;
class OcclusionQuery;

// Where a command draws: the camera's own target, a render texture, or a temporary named by a
// property id (made with GetTemporaryRT).
struct RenderTargetIdentifier {
  enum class Type : uint8_t { CameraTarget, Texture, Temporary };
  Type type = Type::CameraTarget;
  std::shared_ptr<Texture> texture;
  int nameId = 0;

  RenderTargetIdentifier() = default;
  RenderTargetIdentifier(std::shared_ptr<Texture> t) : type(Type::Texture), texture(std::move(t)) {}
  static RenderTargetIdentifier Temporary(int nameId) {
    RenderTargetIdentifier r;
    r.type = Type::Temporary;
    r.nameId = nameId;
    return r;
  }
  static RenderTargetIdentifier CameraTarget() { return {}; }
};

class CommandBuffer {
 public:
  static constexpr int kMaxInstances = 1023;

  CommandBuffer() = default;
  explicit CommandBuffer(std::string n) : name(std::move(n)) {}
  std::string name;

  void SetGlobalFloat(int id, float v);
  void SetGlobalVector(int id, Vector4 v);
  void SetGlobalColor(int id, Color c);
  void SetGlobalMatrix(int id, const Matrix4x4& m);
  void SetGlobalTexture(int id, RenderTargetIdentifier t);
  void EnableShaderKeyword(const std::string& keyword);
  void DisableShaderKeyword(const std::string& keyword);

  // A temporary target bound to the global texture `nameId` until ReleaseTemporaryRT or the end of
  // the camera. A negative width or height is the camera's size divided by its magnitude
  // (-2: half resolution).
  void GetTemporaryRT(int nameId, int width, int height, int depthBits = 0,
                      RenderTextureFormat format = RenderTextureFormat::ARGB32);
  void ReleaseTemporaryRT(int nameId);
  void SetRenderTarget(RenderTargetIdentifier target);
  void ClearRenderTarget(bool clearDepth, bool clearColor, Color color);
  // The source over the whole destination through `material` (null: a plain copy). The source is
  // also the material's "_MainTex" for that draw.
  void Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material = nullptr);
  void DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material, int subMesh = 0,
                std::shared_ptr<MaterialPropertyBlock> properties = nullptr);
  // Up to kMaxInstances matrices; more is refused with an error (false), nothing recorded.
  bool DrawMeshInstanced(std::shared_ptr<Mesh> mesh, int subMesh, std::shared_ptr<Material> material,
                         std::vector<Matrix4x4> matrices, std::shared_ptr<MaterialPropertyBlock> properties = nullptr);
  // Counts the samples of the mesh that pass the depth test at this point of the camera, into
  // `query`; nothing is drawn. The material places the vertices (null: the built-in unlit one).
  void DrawOcclusionQuery(std::shared_ptr<OcclusionQuery> query, std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix,
                          std::shared_ptr<Material> material = nullptr);
  void Clear() { commands_.clear(); }
  size_t size() const { return commands_.size(); }

  struct Command {
    enum class Kind : uint8_t {
      SetGlobal, EnableKeyword, DisableKeyword, GetTemporary, ReleaseTemporary, SetTarget, ClearTarget,
      Blit, DrawMesh, DrawInstanced, OcclusionQuery };
    Kind kind;
    int id = 0;
    ShaderValue value;  // SetGlobal
    bool textureValue = false;  // SetGlobal of the texture `source` names
    std::string keyword;
    RenderTargetIdentifier target, source;
    int width = 0, height = 0, depthBits = 0;
    RenderTextureFormat format = RenderTextureFormat::ARGB32;
    bool clearDepth = false, clearColor = false;
    Color color;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    std::shared_ptr<MaterialPropertyBlock> properties;
    Matrix4x4 matrix;
    int subMesh = 0;
    std::shared_ptr<const std::vector<Matrix4x4>> instances;
    std::shared_ptr<OcclusionQuery> query;
  };
  const std::vector<Command>& commands() const { return commands_; }

 private:
  Command& Add(Command::Kind k);
  void SetGlobal(int id, ShaderValue v);
  std::vector<Command> commands_;
};

}  // namespace engine
