// Static batching on the recording backend: marked renderers combined by material into one draw
// each, their geometry fixed where it was combined, their parts leaving with them.
#include "engine/render/static_batching.h"

#include <gtest/gtest.h>

#include "engine/render/backend/recording/testing/render_test_support.h"

namespace engine {
namespace {

using StaticBatchingTest = RenderTest;

// The draws of a frame whose mesh is a batch (named "Combined Mesh").
std::vector<const DrawRecord*> BatchDraws(const CameraFrame& cf) {
  std::vector<const DrawRecord*> out;
  for (auto& d : DrawsOf(cf))
    if (d.draw->mesh && d.draw->mesh->name() == "Combined Mesh") out.push_back(d.draw);
  return out;
}

TEST_F(StaticBatchingTest, MarkedRenderersUnderTheRootDrawAsOneDrawPerMaterial) {
  AddCamera("Main");
  auto a = MaterialOf("a", 2000), b = MaterialOf("b", 2000);
  auto* root = SceneObject::Create("root");
  root->node()->SetPosition({0, 0, 10});
  std::vector<MeshRenderer*> marked;
  for (int i = 0; i < 6; ++i) {
    MeshRenderer* r = AddRenderer("static" + std::to_string(i), {-2.5f + i, 0, 10}, i < 4 ? a : b);
    r->node()->SetParent(root->node());
    r->isStatic = true;
    marked.push_back(r);
  }
  MeshRenderer* plain = AddRenderer("plain", {0, 1, 10}, a);
  plain->node()->SetParent(root->node());
  MeshRenderer* blocked = AddRenderer("block", {0, -1, 10}, a);
  blocked->node()->SetParent(root->node());
  blocked->isStatic = true;
  MaterialPropertyBlock block;
  block.SetFloat(ShaderIds::PropertyToID("_X"), 1);
  blocked->SetPropertyBlock(block);
  ASSERT_EQ(DrawsOf(Frame()).size(), 8u);

  EXPECT_EQ(StaticBatchingUtility::Combine(root), 2);
  const CameraFrame& cf = Frame();
  auto drawn = DrawOrder(cf);
  std::sort(drawn.begin(), drawn.end());
  // each batch draws as its first member; the unmarked one and the one with its own block alone
  EXPECT_EQ(drawn, (std::vector<std::string>{"block", "plain", "static0", "static4"}));
  auto batches = BatchDraws(cf);
  ASSERT_EQ(batches.size(), 2u);
  const DrawRecord* first = batches[0]->material == a.get() ? batches[0] : batches[1];
  const Mesh* mesh = first->mesh;
  EXPECT_EQ(mesh->vertexCount(), 16);
  EXPECT_EQ(mesh->subMeshes[0].size(), 24u);
  // in the root's frame: the four quads from x -3 to 1, at the root's depth
  EXPECT_TRUE(Approximately(mesh->bounds.center, {-1, 0, 0})) << ToString(mesh->bounds.center);
  EXPECT_TRUE(Approximately(mesh->bounds.extents, {2, 0.5f, 0})) << ToString(mesh->bounds.extents);
  EXPECT_TRUE(Approximately(first->matrix.MultiplyPoint({}), {0, 0, 10}));

  // a batched object moved leaves its geometry; the root moved takes the batch along
  const uint32_t version = mesh->version();
  marked[0]->node()->SetPosition({0, 0, -50});
  root->node()->SetPosition({1, 0, 10});
  auto moved = BatchDraws(Frame());
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(mesh->version(), version);
  for (const DrawRecord* d : moved) EXPECT_TRUE(Approximately(d->matrix.MultiplyPoint({}), {1, 0, 10}));

  // members disabled, deactivated or destroyed take their part out, and back when they return
  marked[1]->SetEnabled(false);
  marked[2]->sceneObject()->SetActive(false);
  Frame();
  EXPECT_EQ(mesh->subMeshes[0].size(), 12u);
  marked[1]->SetEnabled(true);
  Object::DestroyImmediate(marked[3]->sceneObject());
  Frame();
  EXPECT_EQ(mesh->subMeshes[0].size(), 12u);
  marked[0]->SetEnabled(false);
  marked[1]->SetEnabled(false);
  EXPECT_EQ(BatchDraws(Frame()).size(), 1u) << "a batch with no member left draws nothing";

  EXPECT_EQ(StaticBatchingUtility::Combine(root), 0) << "batched renderers are not batched again";
  EXPECT_EQ(RenderSystem::staticBatchCount(), 2u);
  Object::DestroyImmediate(root);
  EXPECT_EQ(DrawsOf(Frame()).size(), 0u);
  EXPECT_EQ(RenderSystem::staticBatchCount(), 0u);
}

TEST_F(StaticBatchingTest, ListedObjectsCombineInTheWorldFacingAndCulledAsTheyWere) {
  Camera* cam = AddCamera("Main");
  auto a = MaterialOf("a", 2000);
  quad_->SetNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
  MeshRenderer* left = AddRenderer("left", {-1, 0, 5}, a);
  MeshRenderer* mirrored = AddRenderer("mirrored", {1, 0, 5}, a);
  mirrored->node()->SetLocalScale({-2, 1, 1});
  MeshRenderer* turned = AddRenderer("turned", {0, 2, 5}, a);
  turned->node()->SetRotation(Quaternion::Euler(0, 90, 0));
  MeshRenderer* unlisted = AddRenderer("unlisted", {0, -2, 5}, a);
  EXPECT_EQ(StaticBatchingUtility::Combine({left->sceneObject(), mirrored->sceneObject(), turned->sceneObject(), nullptr},
                                           nullptr),
            1);
  auto batches = BatchDraws(Frame());
  ASSERT_EQ(batches.size(), 1u);
  const Mesh& m = *batches[0]->mesh;
  ASSERT_EQ(m.vertexCount(), 12);
  EXPECT_TRUE(Approximately(m.vertices[4], {2, -0.5f, 5})) << "mirrored: -0.5 * -2 + 1";
  // every triangle of the unturned two, the mirrored one's too, winds as the quad's own do
  auto facing = [](const Mesh& mesh, size_t t) {
    const auto& idx = mesh.subMeshes[0];
    Vector3 p0 = mesh.vertices[idx[t]], p1 = mesh.vertices[idx[t + 1]], p2 = mesh.vertices[idx[t + 2]];
    return Vector3::Cross(p1 - p0, p2 - p0).z;
  };
  const float own = facing(*quad_, 0);
  ASSERT_NE(own, 0);
  for (size_t t = 0; t < 12; t += 3) EXPECT_GT(facing(m, t) * own, 0) << "triangle " << t / 3;
  EXPECT_TRUE(Approximately(m.normals[0], {0, 0, -1}));
  EXPECT_TRUE(Approximately(m.normals[8], {-1, 0, 0})) << ToString(m.normals[8]);
  EXPECT_EQ(DrawOrder(Frame()).size(), 2u) << "the batch and the unlisted one";

  // culled as a whole, by layer and view
  cam->cullingMask = ~1;
  EXPECT_EQ(DrawOrder(Frame()).size(), 0u);
  cam->cullingMask = -1;
  cam->node()->SetRotation(Quaternion::Euler(0, 180, 0));
  EXPECT_EQ(DrawOrder(Frame()).size(), 0u);
  EXPECT_EQ(RenderSystem::lastStats().culled, 2);
  (void)unlisted;
  EXPECT_EQ(StaticBatchingUtility::Combine(nullptr), 0);
}

}  // namespace
}  // namespace engine
