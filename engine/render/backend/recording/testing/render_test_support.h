#pragma once
// Shared by render tests: a fresh engine whose frames render through a recording backend, and
// small scenes (a unit quad, materials by queue, mesh renderers placed in the world).
#include <climits>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/backend/recording/recording_backend.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_settings.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"

namespace engine {

class RenderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetScreenSize(200, 100);
    auto rec = std::make_unique<RecordingBackend>(4);
    rec_ = rec.get();
    RenderSystem::Start(std::move(rec));
  }
  void TearDown() override {
    EngineLoop::Reset();
    RenderSystem::Stop();
    ShaderGlobals::Reset();
    RenderSettings::Reset();
    SortingLayers::Reset();
    Shader::SetGlobalMaximumLOD(INT_MAX);
    EngineTest::TearDown();
  }

  RecordingBackend& rec() { return *rec_; }

  // Runs one frame and gives the named camera's record of it.
  const CameraFrame& Frame(const std::string& camera = "Main") {
    EngineLoop::RunFrame();
    const CameraFrame* cf = rec_->LastCamera(camera);
    if (!cf) throw std::runtime_error("camera " + camera + " did not render");
    return *cf;
  }

  static std::shared_ptr<Mesh> Quad() {
    auto m = std::make_shared<Mesh>();
    m->SetVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    m->SetUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m->SetTriangles({0, 1, 2, 0, 2, 3});
    return m;
  }

  static std::shared_ptr<Material> MaterialOf(const std::string& name, int queue) {
    auto s = std::make_shared<Shader>();
    s->shaderName = name + "Shader";
    s->renderQueue = queue;
    auto m = std::make_shared<Material>(s);
    m->SetName(name);
    return m;
  }

  // A camera at the origin looking along +z.
  static Camera* AddCamera(const std::string& name, float depth = 0) {
    auto* so = SceneObject::Create(name);
    auto* cam = so->AddComponent<Camera>();
    cam->depth = depth;
    cam->clearFlags = Camera::ClearFlags::SolidColor;
    return cam;
  }

  MeshRenderer* AddRenderer(const std::string& name, Vector3 at, std::shared_ptr<Material> mat, int layer = 0) {
    auto* so = SceneObject::Create(name);
    so->layer = layer;
    so->node()->SetPosition(at);
    so->AddComponent<MeshFilter>()->mesh = quad_;
    auto* r = so->AddComponent<MeshRenderer>();
    r->materials = {std::move(mat)};
    return r;
  }

  // Names of the renderers' objects in the order their draws run.
  static std::vector<std::string> DrawOrder(const CameraFrame& cf) {
    std::vector<std::string> out;
    for (auto& d : DrawsOf(cf))
      out.push_back(d.draw->renderer ? d.draw->renderer->sceneObject()->name() : "(buffer)");
    return out;
  }

  std::shared_ptr<Mesh> quad_ = Quad();

 private:
  RecordingBackend* rec_ = nullptr;
};

}  // namespace engine
