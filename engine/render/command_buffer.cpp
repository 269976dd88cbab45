/*
 * Records rendering work as a list of commands in call order; nothing is drawn here. Each
 * recording call appends one Command through Add and fills only the fields its kind uses, leaving
 * the rest at their defaults. Meshes, materials and property blocks are held by shared pointer, so
 * they stay alive as long as the recorded command does.
 */
#include "engine/render/command_buffer.h"

#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

// The returned reference points into the vector, and a later Add may move the elements. Callers
// therefore finish filling one command before they record another.
CommandBuffer::Command& CommandBuffer::Add(Command::Kind k) {
  commands_.emplace_back();
  commands_.back().kind = k;
  return commands_.back();
}

void CommandBuffer::SetGlobal(int id, ShaderValue v) {
  auto& c = Add(Command::Kind::SetGlobal);
  c.id = id;
  c.value = std::move(v);
}
void CommandBuffer::SetGlobalFloat(int id, float v) { SetGlobal(id, v); }
void CommandBuffer::SetGlobalVector(int id, Vector4 v) { SetGlobal(id, v); }
// Stored as a plain vector in r, g, b, a order, so a reader of the command sees no difference
// between a colour and a vector global.
void CommandBuffer::SetGlobalColor(int id, Color c) { SetGlobal(id, Vector4{c.r, c.g, c.b, c.a}); }
void CommandBuffer::SetGlobalMatrix(int id, const Matrix4x4& m) { SetGlobal(id, m); }
void CommandBuffer::SetGlobalTexture(int id, RenderTargetIdentifier t) {
  auto& c = Add(Command::Kind::SetGlobal);
  c.id = id;
  // The flag tells the reader to take the texture from source, since value stays at its default.
  // Keeping the identifier lets a temporary be named here without a texture object at hand.
  c.textureValue = true;
  c.source = std::move(t);
}
void CommandBuffer::EnableShaderKeyword(const std::string& k) { Add(Command::Kind::EnableKeyword).keyword = k; }
void CommandBuffer::DisableShaderKeyword(const std::string& k) { Add(Command::Kind::DisableKeyword).keyword = k; }

void CommandBuffer::GetTemporaryRT(int nameId, int width, int height, int depthBits, RenderTextureFormat format) {
  auto& c = Add(Command::Kind::GetTemporary);
  c.id = nameId;
  // Negative sizes are stored unresolved, because no camera is known while recording.
  c.width = width;
  c.height = height;
  c.depthBits = depthBits;
  c.format = format;
}
void CommandBuffer::ReleaseTemporaryRT(int nameId) { Add(Command::Kind::ReleaseTemporary).id = nameId; }
void CommandBuffer::SetRenderTarget(RenderTargetIdentifier t) { Add(Command::Kind::SetTarget).target = std::move(t); }
void CommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, Color color) {
  auto& c = Add(Command::Kind::ClearTarget);
  c.clearDepth = clearDepth;
  c.clearColor = clearColor;
  c.color = color;
}
void CommandBuffer::Blit(RenderTargetIdentifier source, RenderTargetIdentifier dest, std::shared_ptr<Material> material) {
  auto& c = Add(Command::Kind::Blit);
  c.source = std::move(source);
  c.target = std::move(dest);
  c.material = std::move(material);
}
void CommandBuffer::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                             int subMesh, std::shared_ptr<MaterialPropertyBlock> properties) {
  auto& c = Add(Command::Kind::DrawMesh);
  c.mesh = std::move(mesh);
  c.matrix = matrix;
  c.material = std::move(material);
  c.subMesh = subMesh;
  c.properties = std::move(properties);
}
void CommandBuffer::DrawOcclusionQuery(std::shared_ptr<OcclusionQuery> query, std::shared_ptr<Mesh> mesh,
                                       const Matrix4x4& matrix, std::shared_ptr<Material> material) {
  auto& c = Add(Command::Kind::OcclusionQuery);
  c.query = std::move(query);
  c.mesh = std::move(mesh);
  c.matrix = matrix;
  c.material = std::move(material);
}
bool CommandBuffer::DrawMeshInstanced(std::shared_ptr<Mesh> mesh, int subMesh, std::shared_ptr<Material> material,
                                      std::vector<Matrix4x4> matrices, std::shared_ptr<MaterialPropertyBlock> properties) {
  // Checked before Add, so a refused call leaves the list as it was: 1023 matrices are recorded,
  // 1024 are not.
  if (matrices.size() > static_cast<size_t>(kMaxInstances)) {
    Log::Error("CommandBuffer " + (name.empty() ? std::string("(unnamed)") : name) + ": DrawMeshInstanced with " +
               std::to_string(matrices.size()) + " instances; at most " + std::to_string(kMaxInstances) + " are drawn at once");
    return false;
  }
  auto& c = Add(Command::Kind::DrawInstanced);
  c.mesh = std::move(mesh);
  c.subMesh = subMesh;
  c.material = std::move(material);
  // Held through a shared pointer to const, so copying a Command shares the matrices instead of
  // duplicating them.
  c.instances = std::make_shared<const std::vector<Matrix4x4>>(std::move(matrices));
  c.properties = std::move(properties);
  return true;
}

}  // namespace engine
