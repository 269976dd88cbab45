// The recording backend keeps what it was handed, and handles read as absent once released.
#include "engine/render/backend/recording/recording_backend.h"

#include <gtest/gtest.h>

#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {
namespace {

TEST(GpuResources, AReleasedHandleStaysAbsentWhenItsSlotIsReused) {
  GpuHandle a = GpuResources::Allocate(GpuKind::Texture);
  EXPECT_TRUE(GpuResources::Alive(a));
  GpuResources::Release(a);
  EXPECT_FALSE(GpuResources::Alive(a));
  GpuHandle b = GpuResources::Allocate(GpuKind::Texture);
  // The slot is the same, so only the generation tells the old handle from the new one.
  EXPECT_EQ(b.slot, a.slot);
  EXPECT_FALSE(GpuResources::Alive(a));
  EXPECT_TRUE(GpuResources::Alive(b));
  // Taking the list also empties it, which lets the check after the second release show that a
  // stale handle queues nothing.
  auto released = GpuResources::TakeReleased();
  ASSERT_FALSE(released.empty());
  EXPECT_EQ(released.back(), a);
  GpuResources::Release(a);  // twice, or stale: nothing
  EXPECT_TRUE(GpuResources::Alive(b));
  EXPECT_TRUE(GpuResources::TakeReleased().empty());

  GpuResources::ForgetAll();  // a new backend: nothing it holds
  EXPECT_FALSE(GpuResources::Alive(b));
  GpuHandle c = GpuResources::Allocate(GpuKind::Mesh);
  // Handles from before ForgetAll must not come back, or an old owner would take the new mesh for
  // its own resource.
  EXPECT_FALSE(c == b);
  EXPECT_FALSE(GpuResources::Alive(b));
}

TEST(RecordingBackend, KeepsTheLastFramesCamerasAndTheirResources) {
  // Room for two frames while three are recorded below, so frame 1 is dropped and 2 and 3 remain.
  RecordingBackend rec(2);
  Mesh mesh;
  Material mat;
  GpuHandle h = GpuResources::Allocate(GpuKind::Mesh);
  rec.UploadMesh(h, mesh);
  rec.UploadMesh(h, mesh);
  EXPECT_EQ(rec.uploadCount(h), 2);
  EXPECT_EQ(rec.liveResources(), 1u);

  auto globals = std::make_shared<GlobalShaderState>();
  globals->keywords = {"FOG"};
  for (long f = 1; f <= 3; ++f) {
    rec.BeginFrame({f, 640, 480});
    CameraFrame cam;
    cam.name = "Main";
    DrawRecord d;
    d.mesh = &mesh;
    d.material = &mat;
    // The queue marks the frame: 2003 further down can only come from the third one.
    d.queue = 2000 + static_cast<int>(f);
    cam.draws.push_back(d);
    RenderOp clear, draw;
    clear.kind = RenderOp::Kind::Clear;
    clear.clearColor = true;
    draw.kind = RenderOp::Kind::Draw;
    clear.globals = draw.globals = globals;
    cam.ops = {clear, draw};
    rec.RenderCamera(cam);
    rec.EndFrame();
  }
  ASSERT_EQ(rec.frames().size(), 2u);
  EXPECT_EQ(rec.frames().front().info.frame, 2);
  const CameraFrame* main = rec.LastCamera("Main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(rec.LastCamera("Other"));
  auto draws = DrawsOf(*main);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].draw->queue, 2003);
  EXPECT_EQ(draws[0].draw->mesh, &mesh);
  // The draw record points at the material, so a keyword enabled after recording shows up as well;
  // FOG comes from the op's globals.
  mat.EnableKeyword("RIM");
  EXPECT_EQ(KeywordsInForce(draws[0].draw->material, *draws[0].op->globals), (std::set<std::string>{"FOG", "RIM"}));

  rec.Release(h);
  // The first release erased the entry, so this one finds nothing and the count stays 1.
  rec.Release(h);
  EXPECT_EQ(rec.liveResources(), 0u);
  EXPECT_EQ(rec.releaseCount(), 1);
  GpuResources::Release(h);
}

}  // namespace
}  // namespace engine
