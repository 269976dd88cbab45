// orvan-pack build and the bundle package that reads its output: layout and determinism of the
// build, then the package against real files and a content server on loopback: versions and the
// signed manifest, download sizes, downloads, loads with reference counts, asynchronous
// completion in the frame loop, refused manifests, corrupted bundles and simulation mode.
#include "tools/orvan-pack/build_content.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/bundle_package.h"
#include "engine/assets/manifest.h"
#include "engine/assets/pack_rules.h"
#include "engine/core/digest.h"
#include "engine/core/file_io.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/assets/text_asset.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/net/http_client.h"
#include "engine/net/testing/loopback_http_server.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/nav/nav_mesh_obstacle.h"
#include "engine/nav/testing/nav_level.h"
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "engine/render/texture.h"
#include "host/assets/ui_desc.h"
#include "engine/ui/font.h"
#include "engine/ui/testing/system_fonts.h"

namespace fs = std::filesystem;
using engine::AssetHandle;
using engine::BundlePackage;

namespace {

// Asset paths of the fixture's small tree. The material at kMat names the shader at kShader, so
// loading it needs both mat.ab and shader.ab.
const std::string kBag = "Assets/AssetPackage/ui/bag/readme.txt";
const std::string kHello = "Assets/AssetPackage/default/hello.txt";
const std::string kMat = "Assets/AssetPackage/mat/red.mat";
const std::string kShader = "Assets/AssetPackage/shader/unlit.shader";
const std::string kScripts = "Assets/AssetPackage/lua/lua_main.bytes";

// Replaces the file if it exists, which lets a test alter one source and build again. Binary mode
// keeps the bytes as given.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as "<missing>", so a comparison fails with a readable message. Two missing
// files compare equal, so check that the build succeeded before comparing reads.
std::string Read(const fs::path& p) { return engine::ReadWholeFile(p.string()).value_or("<missing>"); }

// Maps each file's path below `root`, with forward slashes, to its bytes. Since the root is left
// out, builds in different folders can be compared with ==.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = Read(e.path());
  return out;
}

// Gives each test its own signing key and source tree in a temporary folder, but builds nothing: a
// test first edits the tree as it likes, then calls BuildTo. The installed package, the HTTP
// client and the frame loop are shared by the process, so they are reset around each test.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLoop::Reset();
    std::string err;
    std::string priv, pub;
    ASSERT_TRUE(engine::GenerateSigningKeyPair(&priv, &pub, &err)) << err;
    Write(dir / "signing.pem", priv);
    src = dir / "src";
    // The rule with mode "files" makes one bundle per file, hence default_hello.txt.ab; the others
    // make one per folder, such as ui_bag.ab. Only the default folder is packaged, so just its
    // bundle is available without a download.
    Write(src / "pack_rules.json", R"({
      "bundles": [
        {"path": "Assets/AssetPackage/ui/bag"},
        {"path": "Assets/AssetPackage/default", "mode": "files", "packaged": true},
        {"path": "Assets/AssetPackage/shader"},
        {"path": "Assets/AssetPackage/mat"}
      ],
      "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes"}]
    })");
    Write(src / kBag, "bag text");
    Write(src / kHello, "hello");
    Write(src / kShader, R"({"name": "Test/Unlit"})");
    // The reference to the shader is by asset path and crosses from mat.ab into shader.ab.
    Write(src / kMat, R"({"shader": "Assets/AssetPackage/shader/unlit.shader"})");
    Write(src / "Lua/main.lua", "return {}");
    Write(src / "Lua/ui/login.lua", "return 1");
    Write(src / "data/config.game", R"({"PreloadAssets": []})");
  }
  // The package goes first, while the HTTP client and the frame loop it works with are still
  // there.
  void TearDown() override {
    BundlePackage::Install(nullptr);
    engine::HttpClient::Shutdown();
    engine::EngineLoop::Reset();
  }

  // Without `error` a failed build fails the test; with it the failure is handed to the caller,
  // who checks the message. The timestamp is fixed because it ends up in the manifest and would
  // otherwise make two builds differ.
  bool BuildTo(const fs::path& out, std::string* error = nullptr) {
    orvan_pack::BuildOptions o;
    o.source = src.string();
    o.out = out.string();
    o.keyFile = (dir / "signing.pem").string();
    o.timestamp = 1700000000;
    std::string err, warnings;
    bool ok = orvan_pack::BuildContent(o, err, warnings);
    if (error) *error = err;
    EXPECT_TRUE(ok || error) << err;
    return ok;
  }

  // A package as a run has it: packaged data from the build, a fresh writable folder.
  BundlePackage& NewPackage(const fs::path& out, const std::string& downloadUrl = "") {
    engine::Paths::SetDataDir((out / "data").string());
    // The save folder is the same for every package within a test, so what one package downloads,
    // the next finds installed. That is how the tests play a second run of the application.
    engine::Paths::SetSaveDir((dir / "save").string());
    // Installing replaces the package of an earlier call, so a reference returned by that call
    // must not be used afterwards.
    BundlePackage::Install(std::make_unique<BundlePackage>());
    auto& p = BundlePackage::Current();
    // Left empty, it stands for a run without a content server.
    p.downloadUrl = downloadUrl;
    return p;
  }

  // Runs frames until `done` or ten seconds of wall time.
  template <class F>
  bool Frames(F done) {
    // The limit is wall time rather than a number of frames, because downloads and worker threads
    // progress independently of how fast frames run.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      engine::EngineLoop::RunFrame();
    }
    return true;
  }

  // True means that the callback came, not that a remote manifest was accepted: a refused one
  // still completes. Tests check the timestamp or the log for the outcome.
  bool InitVersions(BundlePackage& p) {
    bool done = false;
    p.InitVersionsAsync([&] { done = true; });
    EXPECT_FALSE(done);  // never inside the call
    return Frames([&] { return done; });
  }

  // Runs frames until the query is done and returns the bytes still to download; 0 means that
  // every named bundle is already available.
  int64_t SizeOf(BundlePackage& p, const std::vector<std::string>& names) {
    auto q = p.QueryDownloadSize(names);
    EXPECT_TRUE(Frames([&] { return q->isDone(); }));
    return q->totalBytes;
  }

  // Holds everything a test writes: the key, the source tree, the outputs and the save folder.
  engine::ScopedTempDir dir{"orvan-pack"};
  fs::path src;
};

// Serves a folder over HTTP on loopback, as a content server would.
struct ContentServer {
  // The handler captures `this`, so the object has to stay where it was constructed. It reads
  // this->root because the plain name would be the constructor's parameter, which has been moved
  // from.
  explicit ContentServer(fs::path root)
      : root(std::move(root)), server([this](const auto& req) -> std::optional<engine::testing::LoopbackHttpServer::Response> {
          std::string target(req.target());
          // The leading slash is dropped, so "/ui_bag.ab" is looked up inside the root; joined as
          // an absolute path it would replace the root altogether.
          auto body = engine::ReadWholeFile((this->root / target.substr(1)).string());
          if (!body) return engine::testing::LoopbackHttpServer::Reply(404, "");
          return engine::testing::LoopbackHttpServer::Reply(200, *body);
        }) {}
  std::string Url() const { return server.Url("/"); }
  // Declared before the server, so it is set before the first request can arrive and outlives the
  // handler that reads it.
  fs::path root;
  engine::testing::LoopbackHttpServer server;
};

// Two builds of one tree must match byte for byte, file names included. The first output is then
// checked as a client would read it: signature, manifest, sizes and hashes, and the nested script
// archive.
TEST_F(PackTest, BuildWritesTheLayoutDeterministicallyAndSignsTheManifest) {
  ASSERT_TRUE(BuildTo(dir / "out1"));
  ASSERT_TRUE(BuildTo(dir / "out2"));
  auto a = Tree(dir / "out1"), b = Tree(dir / "out2");
  EXPECT_EQ(a, b);  // same input, same bytes
  std::vector<std::string> files;
  for (auto& [name, bytes] : a) files.push_back(name);
  // The names come from a sorted map, so the expected list is in that order too. The packaged
  // bundle and the signed manifest appear under both bundles/ and data/bundles/, while the public
  // key is under data/ only.
  EXPECT_EQ(files, (std::vector<std::string>{
                       "bundles/default_hello.txt.ab", "bundles/lua.ab", "bundles/manifest.json", "bundles/manifest.sig",
                       "bundles/mat.ab", "bundles/shader.ab", "bundles/ui_bag.ab", "bundles/versions",
                       "data/bundles/default_hello.txt.ab", "data/bundles/manifest.json", "data/bundles/manifest.sig",
                       "data/config.game", "data/manifest.pub", "data/versions"}));
  EXPECT_EQ(a["bundles/versions"], "1700000000\n");
  EXPECT_EQ(a["data/config.game"], R"({"PreloadAssets": []})");

  std::string err;
  // The public key comes from the data half and the manifest from the bundles half, just as an
  // application checks a server's manifest with the key it shipped with.
  ASSERT_TRUE(engine::VerifyManifestSignature(a["bundles/manifest.json"], a["bundles/manifest.sig"],
                                              a["data/manifest.pub"], &err))
      << err;
  auto m = engine::Manifest::Parse(a["bundles/manifest.json"], &err);
  ASSERT_TRUE(m) << err;
  // Each record must describe the file as written, because the package decides from size and hash
  // whether an installed bundle is usable.
  for (auto& bundle : m->bundles) {
    EXPECT_EQ(bundle.size, static_cast<int64_t>(a["bundles/" + bundle.name].size())) << bundle.name;
    EXPECT_EQ(bundle.sha256, engine::Sha256Hex(a["bundles/" + bundle.name])) << bundle.name;
  }
  EXPECT_EQ(m->ScriptAssetPaths(), std::vector<std::string>{kScripts});
  EXPECT_EQ(m->BundleOfAsset(kBag)->name, "ui_bag.ab");

  // The script archive inside lua.ab: entries relative to the script root with "/".
  auto lua = engine::BundleArchive::Open((dir / "out1/bundles/lua.ab").string(), &err);
  ASSERT_TRUE(lua) << err;
  // The script asset is itself a zip inside the bundle's zip. It is copied out to a file because
  // Open takes a path.
  Write(dir / "scripts.zip", lua->Read(kScripts, &err).value_or(""));
  auto scripts = engine::BundleArchive::Open((dir / "scripts.zip").string(), &err);
  ASSERT_TRUE(scripts) << err;
  EXPECT_EQ(scripts->EntryNames(), (std::vector<std::string>{"main.lua", "ui/login.lua"}));
}

// A navigation source as the content tree holds it: the test level with bake settings.
std::string NavSource(const engine::testing::TriangleSoup& level, float agentRadius) {
  nlohmann::json j;
  // The level stores its coordinates in one flat list while the source format wants triples: 0, 0,
  // 0, 0, 0, 1 becomes [[0, 0, 0], [0, 0, 1]].
  for (size_t i = 0; i < level.vertices.size(); i += 3)
    j["vertices"].push_back({level.vertices[i], level.vertices[i + 1], level.vertices[i + 2]});
  j["triangles"] = level.triangles;
  j["agentRadius"] = agentRadius;
  j["agentHeight"] = 1.8;
  j["agentMaxClimb"] = 0.3;
  j["agentMaxSlope"] = 40;
  return j.dump();
}

// Follows one source from the tree to a usable mesh: the same bytes from two builds, the right
// names in the manifest, paths on the loaded mesh, then the sources that must be refused.
TEST_F(PackTest, BuildBakesNavigationSourcesDeterministically) {
  const std::string source = "Assets/AssetPackage/ui/bag/level.navsource";
  const std::string baked = "Assets/AssetPackage/ui/bag/level.navmesh";
  Write(src / source, NavSource(engine::testing::WallAndIsland(), 0.5f));
  ASSERT_TRUE(BuildTo(dir / "out1"));
  ASSERT_TRUE(BuildTo(dir / "out2"));
  EXPECT_EQ(Read(dir / "out1/bundles/ui_bag.ab"), Read(dir / "out2/bundles/ui_bag.ab"));

  std::string err;
  auto m = engine::Manifest::Parse(Read(dir / "out1/bundles/manifest.json"), &err);
  ASSERT_TRUE(m) << err;
  // The manifest lists the baked name and not the source name, so an application can only ask for
  // the ".navmesh" path.
  ASSERT_NE(m->BundleOfAsset(baked), nullptr);
  EXPECT_EQ(m->BundleOfAsset(source), nullptr);
  auto bag = engine::BundleArchive::Open((dir / "out1/bundles/ui_bag.ab").string(), &err);
  ASSERT_TRUE(bag) << err;
  engine::NavMeshData data;
  data.bytes = bag->Read(baked, &err).value_or("");
  auto layout = engine::ReadNavLayout(data.bytes, &err);
  ASSERT_TRUE(layout) << err;
  EXPECT_TRUE(layout->tileCache) << "baked for obstacles to carve";
  // Registers the mesh for all path queries until the instance is removed, so the queries below
  // take no mesh argument.
  auto instance = engine::NavMesh::AddNavMeshData(data);
  engine::NavMeshPath path;
  EXPECT_TRUE(engine::NavMesh::CalculatePath({5, 0, 5}, {15, 0, 5}, -1, &path));
  EXPECT_EQ(path.status, engine::NavMeshPathStatus::PathComplete);
  EXPECT_GT(path.corners.size(), 2u);  // round the wall
  // Past the wall's end the way is straight, until an obstacle is put on it at run time.
  auto across = [&] {
    // Returns the number of corners: 2 is a straight way from start to end, and anything more is a
    // detour.
    EXPECT_TRUE(engine::NavMesh::CalculatePath({2, 0, 18}, {18, 0, 18}, -1, &path));
    EXPECT_EQ(path.status, engine::NavMeshPathStatus::PathComplete);
    return path.corners.size();
  };
  EXPECT_EQ(across(), 2u);
  engine::SceneObject* rock = engine::SceneObject::Create("rock");
  // (10, 0, 18) is the midpoint of the way from x = 2 to x = 18 at z = 18, so a straight path
  // would have to pass through the box.
  rock->node()->SetLocalPosition({10, 0, 18});
  rock->AddComponent<engine::NavMeshObstacle>()->SetShape(engine::NavMeshObstacleShape::Box);
  // No frame is run in between, so the obstacle must take effect by the time of the next query.
  // The same holds for its removal below.
  EXPECT_GT(across(), 2u) << "round the obstacle";
  engine::Object::DestroyImmediate(rock);
  EXPECT_EQ(across(), 2u);
  // The island is on the mesh but out of reach: the path ends as near to it as the floor goes.
  EXPECT_TRUE(engine::NavMesh::CalculatePath({5, 0, 5}, {32, 0, 2}, -1, &path));
  // CalculatePath also returns true for a path that stops short, so the status is what tells a
  // reachable target from an unreachable one.
  EXPECT_EQ(path.status, engine::NavMeshPathStatus::PathPartial);
  ASSERT_FALSE(path.corners.empty());
  // Accepts an end point with x between 18.9 and 20.1, on the near side of the gap and far from
  // the target at x = 32.
  EXPECT_NEAR(path.corners.back().x, 19.5f, 0.6f);
  // Removed so that the mesh does not answer queries of a later test in the same process.
  instance->Remove();

  // Another agent radius is another bake.
  Write(src / source, NavSource(engine::testing::WallAndIsland(), 1.0f));
  ASSERT_TRUE(BuildTo(dir / "out3"));
  EXPECT_NE(Read(dir / "out1/bundles/ui_bag.ab"), Read(dir / "out3/bundles/ui_bag.ab"));

  // Malformed sources and a clash with baked data already in the tree fail the build, naming the file.
  for (auto [text, why] : {std::pair{R"({"vertices": [[0, 0]], "triangles": []})", "vertex 0 is not [x, y, z]"},
                           {R"({"vertices": [], "triangles": [], "agentRadius": "big"})", "\"agentRadius\" must be a number"},
                           {R"({"mesh": "x"})", "unknown key \"mesh\""},
                           {"[1]", "not a JSON object"}}) {
    // Each text replaces the previous one, so every build meets exactly one malformed source.
    Write(src / source, text);
    EXPECT_FALSE(BuildTo(dir / "bad", &err));
    // The message starts with the full path of the file in the temporary folder, so only the tail
    // from the asset path onward is searched for.
    EXPECT_NE(err.find(source + ": " + why), std::string::npos) << err;
  }
  Write(src / source, NavSource(engine::testing::WallAndIsland(), 0.5f));
  // The clash is found while the plan's names are rewritten, before anything is baked, so the
  // content of this file does not matter.
  Write(src / baked, "already baked");
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find("bakes to " + baked + ", which the tree already has"), std::string::npos) << err;
}

TEST_F(PackTest, NavigationSourcesBakeTheMeshesOfTheTreeWherePlaced) {
  // A 1 x 1 m floor tile as a mesh asset outside every bundle, placed as a 20 m square and as an
  // island 10 m away from it.
  Write(src / "Assets/AssetPackage/maps/tile.mesh",
        R"({"vertices": [[0, 0, 0], [0, 0, 1], [1, 0, 1], [1, 0, 0]], "triangles": [0, 1, 2, 0, 2, 3]})");
  const std::string source = "Assets/AssetPackage/ui/bag/level.navsource";
  // The unit tile scaled by 20 covers 0 to 20 in x and z. The second placement, scaled by 5 and
  // moved by 30, covers x from 30 to 35 and z from 0 to 5, which leaves a gap of 10 m.
  Write(src / source, R"({"meshes": [{"mesh": "Assets/AssetPackage/maps/tile.mesh", "scale": [20, 1, 20]},
                                     {"mesh": "Assets/AssetPackage/maps/tile.mesh", "position": [30, 0, 0], "scale": [5, 1, 5]}]})");
  ASSERT_TRUE(BuildTo(dir / "out"));
  std::string err;
  auto bag = engine::BundleArchive::Open((dir / "out/bundles/ui_bag.ab").string(), &err);
  ASSERT_TRUE(bag) << err;
  engine::NavMeshData data;
  data.bytes = bag->Read("Assets/AssetPackage/ui/bag/level.navmesh", &err).value_or("");
  auto instance = engine::NavMesh::AddNavMeshData(data);
  engine::NavMeshPath path;
  // Opposite corners of the square with nothing in between: the path must be complete and, as
  // checked next, have only its two end points.
  EXPECT_TRUE(engine::NavMesh::CalculatePath({2, 0, 2}, {18, 0, 18}, -1, &path));
  EXPECT_EQ(path.status, engine::NavMeshPathStatus::PathComplete);
  EXPECT_EQ(path.corners.size(), 2u);
  engine::NavMeshHit hit;
  // (32, 0, 2) lies well inside the second tile, so finding mesh within 0.5 m shows that both
  // position and scale were applied.
  EXPECT_TRUE(engine::NavMesh::SamplePosition({32, 0, 2}, &hit, 0.5f, -1)) << "the island is where it was placed";
  EXPECT_TRUE(engine::NavMesh::CalculatePath({2, 0, 2}, {32, 0, 2}, -1, &path));
  // Partial rather than complete: the island is on the mesh, but no walkable ground bridges the
  // gap.
  EXPECT_EQ(path.status, engine::NavMeshPathStatus::PathPartial);
  instance->Remove();

  // The cases are a mesh that does not exist, a path that leaves Assets/ although its file exists,
  // an unknown key, a scale that is not a triple, and a text file used as a mesh. For the last
  // only the prefix naming the mesh is compared, not the parser's own message.
  for (auto [meshes, why] :
       {std::pair{R"(["Assets/AssetPackage/maps/rock.mesh"])", "mesh 0: the content tree has no mesh \"Assets/AssetPackage/maps/rock.mesh\""},
        {R"(["Assets/../pack_rules.json"])", "mesh 0: the content tree has no mesh"},
        {R"([{"mesh": "Assets/AssetPackage/maps/tile.mesh", "spin": 1}])", "mesh 0: unknown key \"spin\""},
        {R"([{"mesh": "Assets/AssetPackage/maps/tile.mesh", "scale": 2}])", "mesh 0: \"scale\" is not [x, y, z]"},
        {R"(["Assets/AssetPackage/ui/bag/readme.txt"])", "mesh 0 (Assets/AssetPackage/ui/bag/readme.txt): "}}) {
    Write(src / source, std::string(R"({"meshes": )") + meshes + "}");
    EXPECT_FALSE(BuildTo(dir / "bad", &err));
    EXPECT_NE(err.find(source + ": " + why), std::string::npos) << err;
  }
}

// Covers what guards the user's files: no output without a key, no replacement of a folder that is
// not an earlier build, and no overwriting of a private key.
TEST_F(PackTest, BuildRefusesWithoutKeyAndNeverReplacesForeignFolders) {
  orvan_pack::BuildOptions o;
  o.source = src.string();
  o.out = (dir / "out").string();
  ::unsetenv("ORVAN_PACK_SIGNING_KEY");
  std::string err, warnings;
  // o.keyFile stays empty, so with the variable unset there is no key at all, and the message must
  // name the variable to set.
  EXPECT_FALSE(orvan_pack::BuildContent(o, err, warnings));
  EXPECT_NE(err.find("ORVAN_PACK_SIGNING_KEY"), std::string::npos) << err;
  // The build stops in its staging folder, so the output folder never comes into being.
  EXPECT_FALSE(fs::exists(dir / "out"));

  ::setenv("ORVAN_PACK_SIGNING_KEY", (dir / "signing.pem").c_str(), 1);
  Write(dir / "mine/notes.txt", "keep me");
  o.out = (dir / "mine").string();
  // With the key now in place, the foreign folder is the only reason left to refuse.
  EXPECT_FALSE(orvan_pack::BuildContent(o, err, warnings));
  EXPECT_NE(err.find("not an earlier orvan-pack build"), std::string::npos) << err;
  EXPECT_EQ(Read(dir / "mine/notes.txt"), "keep me");
  o.out = (dir / "out").string();
  EXPECT_TRUE(orvan_pack::BuildContent(o, err, warnings)) << err;  // the setting serves as the key
  EXPECT_TRUE(orvan_pack::BuildContent(o, err, warnings)) << err;  // an earlier build is replaced
  ::unsetenv("ORVAN_PACK_SIGNING_KEY");

  // Aimed at the fixture's own signing.pem, which the successful builds above have just used.
  EXPECT_FALSE(orvan_pack::KeyGen((dir / "signing.pem").string(), (dir / "x.pub").string(), err));
  EXPECT_NE(err.find("never overwritten"), std::string::npos);
  ASSERT_TRUE(orvan_pack::KeyGen((dir / "new.pem").string(), (dir / "new.pub").string(), err)) << err;
  // The mask drops anything beyond the permission bits, leaving exactly read and write for the
  // owner, which is mode 0600.
  EXPECT_EQ(fs::status(dir / "new.pem").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Plays a first run with a server and a second one without, then follows handle counts from load
// to unload.
TEST_F(PackTest, DownloadsWhatIsMissingOnceAndLoadsWithReferenceCounts) {
  ASSERT_TRUE(BuildTo(dir / "out"));
  ContentServer server(dir / "out/bundles");
  auto& p = NewPackage(dir / "out", server.Url());
  ASSERT_TRUE(InitVersions(p));
  EXPECT_EQ(p.versionsTimestamp(), 1700000000);
  EXPECT_EQ(p.scriptBundles(), std::vector<std::string>{"lua.ab"});
  EXPECT_EQ(p.scriptAssetPaths(), std::vector<std::string>{kScripts});

  // ui_bag.ab is named twice and default_hello.txt.ab is already packaged, so only four of the six
  // entries should cost a download.
  const std::vector<std::string> wanted{"ui_bag.ab", "default_hello.txt.ab", "lua.ab", "ui_bag.ab", "mat.ab", "shader.ab"};
  const auto sizes = [&] {
    uintmax_t n = 0;
    for (auto* name : {"ui_bag.ab", "lua.ab", "mat.ab", "shader.ab"}) n += fs::file_size(dir / "out/bundles" / name);
    return n;
  };
  // The packaged bundle counts nothing; a name twice counts once.
  EXPECT_EQ(SizeOf(p, wanted), static_cast<int64_t>(sizes()));
  EXPECT_FALSE(p.LoadAsset(kBag));  // not there yet
  ASSERT_TRUE(p.LoadAsset(kHello));  // packaged

  auto op = p.Download(wanted);
  std::vector<float> progress;
  // Collects each reported value so that the last one can be checked: a finished download must
  // have reported 1.
  op->onUpdate = [&](engine::DownloadOperation& d) { progress.push_back(d.progress()); };
  ASSERT_TRUE(Frames([&] { return op->isDone(); }));
  EXPECT_EQ(op->error, "");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
  // The same list now costs nothing, which shows that the downloaded bundles count as installed.
  EXPECT_EQ(SizeOf(p, wanted), 0);

  // A second run, offline: the installed state serves; nothing to download.
  auto& again = NewPackage(dir / "out");
  ASSERT_TRUE(InitVersions(again));
  EXPECT_EQ(SizeOf(again, wanted), 0);

  // Passing the expected type is optional; the load further down leaves it out and still gets the
  // same handle.
  auto h = again.LoadAsset(kBag, &engine::TextAsset::StaticType());
  ASSERT_TRUE(h);
  auto* text = dynamic_cast<engine::TextAsset*>(h->asset().get());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "bag text");
  auto h2 = again.LoadAsset(kBag);
  EXPECT_EQ(h2, h);  // one handle per path
  // Each LoadAsset call adds a reference even when it returns an existing handle, so each needs
  // its own Release.
  EXPECT_EQ(h->refCount(), 2);
  h->Release();
  EXPECT_TRUE(h->asset());
  h->Release();
  EXPECT_FALSE(h->asset());  // unloaded at 0
  auto h3 = again.LoadAsset(kBag);
  ASSERT_TRUE(h3);
  // The old handle is still held by `h`, so the new one cannot have the same address by chance; an
  // unloaded handle is not brought back to life.
  EXPECT_NE(h3, h);
  EXPECT_EQ(h3->refCount(), 1);

  // A material keeps its shader loaded through the package until the material goes.
  auto mat = again.LoadAsset(kMat);
  ASSERT_TRUE(mat);
  auto* material = dynamic_cast<engine::Material*>(mat->asset().get());
  ASSERT_TRUE(material && material->shader);
  auto shader = again.LoadAsset(kShader);
  ASSERT_TRUE(shader);
  // One reference belongs to the material and one to the load just above. Releasing the material
  // drops its own, which leaves 1.
  EXPECT_EQ(shader->refCount(), 2);
  EXPECT_EQ(shader->asset(), material->shader);
  mat->Release();
  EXPECT_EQ(shader->refCount(), 1);

  // A path that the manifest does not list gives no handle at all.
  EXPECT_FALSE(again.LoadAsset("Assets/AssetPackage/ui/bag/none.txt"));
}

// A font kept stored in its bundle is read where it lies in the mapped file, not copied; the font
// keeps the mapping after its asset unloads and the package goes. A changed byte is refused.
TEST_F(PackTest, AStoredFontIsReadInPlaceAndOutlivesItsBundle) {
  const std::string kFont = "Assets/AssetPackage/default/latin.ttf";
  Write(src / kFont, Read(engine::testing::kLatinFontPath));
  // The first rule claims the font alone and stores it uncompressed; the second covers the rest of
  // the same folder. Without "store" the font's bytes would not lie readable in the bundle file.
  Write(src / "pack_rules.json", R"({"bundles": [
      {"path": "Assets/AssetPackage/default/latin.ttf", "compression": "store", "packaged": true},
      {"path": "Assets/AssetPackage/default", "mode": "files", "packaged": true}]})");
  ASSERT_TRUE(BuildTo(dir / "out"));
  auto& p = NewPackage(dir / "out");
  ASSERT_TRUE(InitVersions(p));
  auto h = p.LoadAsset(kFont);
  ASSERT_TRUE(h && h->asset());
  auto font = std::dynamic_pointer_cast<engine::Font>(h->asset());
  ASSERT_TRUE(font);
  // An empty buffer means that the font reads from the mapped bundle instead of holding a copy.
  EXPECT_TRUE(font->data.empty());  // not copied
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  h->Release();
  BundlePackage::Install(nullptr);  // the archive goes with the package
  // Glyphs are asked for only after the package is gone, so the font must be keeping the mapping
  // alive by itself.
  EXPECT_NE(font->GetGlyph(U'B', 40, engine::FontStyle::Normal), nullptr);
  EXPECT_NE(font->GlyphIndex(U'Z'), 0u);

  fs::path bundle;
  for (auto& e : fs::recursive_directory_iterator(dir / "out/data"))
    if (e.path().filename() == "default_latin.ttf.ab") bundle = e.path();
  ASSERT_FALSE(bundle.empty());
  std::string bytes = Read(bundle);
  const size_t at = bytes.find("DejaVu");
  ASSERT_NE(at, std::string::npos);  // stored: the font's own bytes are in the file
  // Changing one letter keeps the file's size, so a check of the size alone would not notice it.
  bytes[at] = 'd';
  Write(bundle, bytes);
  auto& again = NewPackage(dir / "out");
  ASSERT_TRUE(InitVersions(again));
  auto bad = again.LoadAsset(kFont);
  // Either outcome counts as refused: no handle, or a handle without an asset.
  EXPECT_TRUE(!bad || !bad->asset());
}

// Installs v1, then points the same application at a server with v2. The package must adopt the
// newer manifest, treat the old ui_bag.ab as missing, and still serve v2 later without a server.
TEST_F(PackTest, ANewerSignedManifestIsAdoptedAndOutdatedInstalledBundlesAreNotUsed) {
  ASSERT_TRUE(BuildTo(dir / "v1"));
  {
    // The server lives only inside this block, so later steps cannot reach v1 by accident.
    ContentServer v1(dir / "v1/bundles");
    auto& p = NewPackage(dir / "v1", v1.Url());
    ASSERT_TRUE(InitVersions(p));
    auto op = p.Download({"ui_bag.ab", "mat.ab"});
    ASSERT_TRUE(Frames([&] { return op->isDone(); }));
    ASSERT_EQ(op->error, "");
  }
  ASSERT_TRUE(fs::exists(dir / "save/bundles/mat.ab"));
  // Same size, new bytes: only the installed record tells the old file from the new one.
  Write(src / kBag, "bag TEXT");
  fs::remove_all(src / "Assets/AssetPackage/mat");  // v2 has no mat.ab
  // BuildTo always uses 1700000000, so the options are filled in by hand to give v2 a later
  // timestamp.
  orvan_pack::BuildOptions o;
  o.source = src.string();
  o.out = (dir / "v2").string();
  o.keyFile = (dir / "signing.pem").string();
  o.timestamp = 1800000000;
  std::string err, warnings;
  ASSERT_TRUE(orvan_pack::BuildContent(o, err, warnings)) << err;
  // Guards the test's own premise: "bag text" and "bag TEXT" must yield bundles of equal size, or
  // the size check alone could tell them apart.
  ASSERT_EQ(fs::file_size(dir / "v1/bundles/ui_bag.ab"), fs::file_size(dir / "v2/bundles/ui_bag.ab"));

  ContentServer v2(dir / "v2/bundles");
  auto& p = NewPackage(dir / "v1", v2.Url());  // the application still ships v1
  ASSERT_TRUE(InitVersions(p));
  EXPECT_EQ(p.versionsTimestamp(), 1800000000);
  EXPECT_FALSE(fs::exists(dir / "save/bundles/mat.ab"));  // retired with the manifest that listed it
  // 1800000000 seconds is 15 January 2027, 08:00 UTC, written as year, month, day, hour and minute
  // without separators.
  EXPECT_EQ(BundlePackage::GenerateVersionText(p.versionsTimestamp()), "202701150800");
  // The full size of the new bundle is due although a file of the same name and size is installed.
  EXPECT_EQ(SizeOf(p, {"ui_bag.ab"}), static_cast<int64_t>(fs::file_size(dir / "v2/bundles/ui_bag.ab")));
  EXPECT_FALSE(p.LoadAsset(kBag));
  auto op = p.Download({"ui_bag.ab"});
  ASSERT_TRUE(Frames([&] { return op->isDone(); }));
  ASSERT_EQ(op->error, "");

  // Offline afterwards: the stored manifest is newer than the packaged one and serves.
  auto& offline = NewPackage(dir / "v1");
  ASSERT_TRUE(InitVersions(offline));
  EXPECT_EQ(offline.versionsTimestamp(), 1800000000);
  auto h = offline.LoadAsset(kBag);
  ASSERT_TRUE(h);
  EXPECT_EQ(dynamic_cast<engine::TextAsset*>(h->asset().get())->text(), "bag TEXT");
}

// Covers when callbacks run: only from a frame, once, never for a handle already released, and
// still a frame later when a synchronous load overtakes the asynchronous one.
TEST_F(PackTest, AsyncLoadsCompleteOnlyInTheFrameLoop) {
  ASSERT_TRUE(BuildTo(dir / "out"));
  auto& p = NewPackage(dir / "out", (dir / "out/bundles").string());
  ASSERT_TRUE(InitVersions(p));
  // The material and the shader are not packaged, so they are fetched first; the loads below then
  // need no download.
  auto op = p.Download({"mat.ab", "shader.ab"});
  ASSERT_TRUE(Frames([&] { return op->isDone(); }));
  int calls = 0;
  auto h = p.LoadAssetAsync(kHello);
  ASSERT_TRUE(h);
  // The amounts added tell the outcomes apart: 100 would mean that the replaced callback ran, 1000
  // that the load ended without an asset, and 1 that the second callback ran with one.
  h->completed = [&](AssetHandle&) { calls += 100; };
  auto same = p.LoadAssetAsync(kHello);
  EXPECT_EQ(same, h);
  h->completed = [&](AssetHandle& done) { calls += done.asset() ? 1 : 1000; };  // replaces the first
  EXPECT_FALSE(h->isDone());
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(Frames([&] { return calls != 0; }));  // read and parsed on a worker, finished in a frame
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(h->isDone());
  // Two asynchronous requests for the path share the handle but count separately.
  EXPECT_EQ(h->refCount(), 2);
  engine::EngineLoop::RunFrame();
  EXPECT_EQ(calls, 1);  // once

  // Released before it finished: nothing runs, nothing stays loaded.
  auto gone = p.LoadAssetAsync(kMat);
  ASSERT_TRUE(gone);
  bool ran = false;
  gone->completed = [&](AssetHandle&) { ran = true; };
  // Drops the only reference while the load is still pending, so the worker's result has no owner
  // when it arrives.
  gone->Release();
  // Waits for the worker to finish; otherwise the checks below would pass simply because nothing
  // had happened yet.
  ASSERT_TRUE(Frames([&] { return p.pendingLoads() == 0; }));
  engine::EngineLoop::RunFrame();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(gone->asset());

  // A synchronous load of a pending path finishes it at once; the callback still waits a frame.
  auto pending = p.LoadAssetAsync(kShader);
  bool shaderDone = false;
  pending->completed = [&](AssetHandle&) { shaderDone = true; };
  auto now = p.LoadAsset(kShader);
  EXPECT_EQ(now, pending);
  EXPECT_TRUE(now->asset());
  EXPECT_FALSE(shaderDone);
  // A single frame is enough here, because the asset is already loaded and only the callback is
  // outstanding.
  engine::EngineLoop::RunFrame();
  EXPECT_TRUE(shaderDone);

  // An unknown path is refused in the call itself, not through a handle that fails later.
  EXPECT_FALSE(p.LoadAssetAsync("Assets/AssetPackage/nowhere.txt"));
}

// Damages files in the save folder after a good download and checks that a new package notices. It
// covers a changed script bundle, a shortened ordinary bundle, and an ordinary bundle of the right
// size when hashing is on.
TEST_F(PackTest, CorruptedInstalledBundleIsNeverLoaded) {
  ASSERT_TRUE(BuildTo(dir / "out"));
  auto& p = NewPackage(dir / "out", (dir / "out/bundles").string());  // a folder serves as well
  ASSERT_TRUE(InitVersions(p));
  auto op = p.Download({"ui_bag.ab", "lua.ab"});
  ASSERT_TRUE(Frames([&] { return op->isDone(); }));
  ASSERT_EQ(op->error, "");

  // Same size, other bytes: size mode cannot see it, but script bundles are always hashed.
  const fs::path cache = dir / "save/bundles";
  std::string lua = Read(cache / "lua.ab");
  // XOR with a nonzero value is certain to change the byte, whatever it was, and the file's length
  // stays the same.
  lua[lua.size() / 2] ^= 0x55;
  Write(cache / "lua.ab", lua);
  // Shorter: fails the size check of an ordinary bundle.
  std::string bag = Read(cache / "ui_bag.ab");
  Write(cache / "ui_bag.ab", bag.substr(0, bag.size() - 1));

  auto& next = NewPackage(dir / "out");
  ASSERT_TRUE(InitVersions(next));
  // Starts after the versions are ready, so the messages checked below come from the loads.
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(next.LoadAsset(kScripts));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "installed bundle lua.ab fails verification"));
  EXPECT_FALSE(next.LoadAsset(kBag));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "installed bundle ui_bag.ab fails verification"));
  // Bundles that failed verification count as missing again, so a later download fetches them
  // anew.
  EXPECT_GT(SizeOf(next, {"ui_bag.ab", "lua.ab"}), 0);  // a download repairs them

  // By hash, a same-size change of an ordinary bundle is caught too.
  Write(cache / "ui_bag.ab", std::string(bag.size(), 'x'));
  auto& hashed = NewPackage(dir / "out");
  // Set before the versions are initialized, so it applies from the first look at the installed
  // files.
  hashed.verifyByHash = true;
  ASSERT_TRUE(InitVersions(hashed));
  EXPECT_FALSE(hashed.LoadAsset(kBag));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "sha256"));
}

// The server offers a manifest with a later timestamp whose signature no longer fits. The package
// must log the refusal, keep its packaged manifest and store nothing.
TEST_F(PackTest, ManifestWithBadSignatureIsRefusedAndInstalledContentStays) {
  ASSERT_TRUE(BuildTo(dir / "out"));
  // The content server now has a newer manifest that was altered after signing.
  fs::copy(dir / "out/bundles", dir / "served", fs::copy_options::recursive);
  std::string text = Read(dir / "served/manifest.json");
  // Ten digits replace ten digits, so the text still parses and only the signature gives the
  // change away.
  text.replace(text.find("1700000000"), 10, "1800000000");
  Write(dir / "served/manifest.json", text);
  // The versions file announces the same later number, so the altered manifest looks like a
  // regular update.
  Write(dir / "served/versions", "1800000000\n");
  ContentServer server(dir / "served");

  auto& p = NewPackage(dir / "out", server.Url());
  engine::ScopedLogCapture cap;
  ASSERT_TRUE(InitVersions(p));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "the manifest from " + server.Url() + "manifest.json is refused"));
  EXPECT_EQ(p.versionsTimestamp(), 1700000000);  // still the packaged manifest
  EXPECT_TRUE(p.LoadAsset(kHello));
  EXPECT_FALSE(fs::exists(dir / "save/bundles/manifest.json"));  // nothing of it was stored

  // Without the public key no manifest is trusted, packaged or remote.
  fs::remove(dir / "out/data/manifest.pub");
  auto& nokey = NewPackage(dir / "out", server.Url());
  ASSERT_TRUE(InitVersions(nokey));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "no public key"));
  // With no key even the packaged manifest is dropped, so the list is empty and an asset that
  // ships with the application cannot be loaded either.
  EXPECT_TRUE(nokey.manifest().bundles.empty());
  EXPECT_FALSE(nokey.LoadAsset(kHello));
}

// Nothing is built here: the package reads the pack rules and the source files directly and should
// present the same bundle and script names as a real build.
TEST_F(PackTest, SimulationModeReadsTheSourceTreeAndDownloadsNothing) {
  // This folder does not exist, so anything read from built output would be missing.
  auto& p = NewPackage(dir / "nothing");
  p.SetSimulationMode(true);
  p.SetSourceRoot(src.string());
  ASSERT_TRUE(InitVersions(p));
  EXPECT_EQ(SizeOf(p, {"ui_bag.ab", "lua.ab"}), 0);
  EXPECT_EQ(p.scriptAssetPaths(), std::vector<std::string>{kScripts});
  EXPECT_EQ(p.scriptBundles(), std::vector<std::string>{"lua.ab"});

  auto h = p.LoadAsset(kBag);
  ASSERT_TRUE(h);
  EXPECT_EQ(dynamic_cast<engine::TextAsset*>(h->asset().get())->text(), "bag text");
  // The script archive is zipped in memory from the folder the pack rules name.
  auto s = p.LoadAsset(kScripts);
  ASSERT_TRUE(s);
  // Written to a file for the same reason as in the layout test: an archive is opened by path.
  Write(dir / "sim.zip", dynamic_cast<engine::TextAsset*>(s->asset().get())->bytes);
  std::string err;
  auto zip = engine::BundleArchive::Open((dir / "sim.zip").string(), &err);
  ASSERT_TRUE(zip) << err;
  EXPECT_EQ(zip->EntryNames(), (std::vector<std::string>{"main.lua", "ui/login.lua"}));

  Write(dir / "outside.txt", "secret");
  EXPECT_FALSE(p.LoadAsset("Assets/AssetPackage/../../outside.txt"));
}


// Encodes an opaque picture of one colour in memory. Pixels are four bytes each, so a row is w * 4
// bytes: 20 for a picture 5 wide. The writer may call back several times, hence the append.
std::string SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, 255});
  std::string out;
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append((char*)d, n); }, &out, w, h,
                         4, px.data(), w * 4);
  return out;
}

// A folder with atlas.json ships as pages and an atlas descriptor that the package loads: the
// sprites look at their own pixels of the page.
TEST_F(PackTest, AtlasFoldersShipPackedAndLoadAsAtlasDescriptors) {
  // The icons rule matters only at the end, where its one bundle per file separates a picture from
  // its atlas.json.
  Write(src / "pack_rules.json", R"({"bundles": [{"path": "Assets/AssetPackage/ui/bag", "packaged": true},
                                                 {"path": "Assets/AssetPackage/ui/icons", "mode": "files"}]})");
  Write(src / "Assets/AssetPackage/ui/bag/atlas.json", R"({"sprites": {"blue": {"border": [1, 1, 1, 1]}}})");
  // The two pictures differ in size and colour, so a sprite with the wrong place or the wrong
  // dimensions shows up in the pixel check.
  Write(src / "Assets/AssetPackage/ui/bag/red.png", SolidPng(5, 3, 255, 0, 0));
  Write(src / "Assets/AssetPackage/ui/bag/blue.png", SolidPng(4, 7, 0, 0, 255));
  Write(src / "Assets/AssetPackage/ui/bag/more/loose.png", SolidPng(2, 2, 9, 9, 9));
  ASSERT_TRUE(BuildTo(dir / "out"));
  std::string err;
  auto m = engine::Manifest::Parse(Read(dir / "out/bundles/manifest.json"), &err);
  ASSERT_TRUE(m) << err;
  ASSERT_NE(m->BundleOfAsset(kBag), nullptr);
  // The page takes its name from the folder, bag.png, and the list is sorted by path. Neither
  // red.png, blue.png nor atlas.json may appear in it.
  EXPECT_EQ(m->BundleOfAsset(kBag)->assets,
            (std::vector<std::string>{"Assets/AssetPackage/ui/bag/bag.png", "Assets/AssetPackage/ui/bag/more/loose.png",
                                      kBag, "Assets/AssetPackage/ui/bag/ui_atlas_desc.asset"}))
      << "the pictures and atlas.json stay behind; a subfolder ships as it is";

  auto& p = NewPackage(dir / "out");
  ASSERT_TRUE(InitVersions(p));
  auto h = p.LoadAsset("Assets/AssetPackage/ui/bag/ui_atlas_desc.asset");
  ASSERT_TRUE(h);
  auto* atlas = dynamic_cast<OrvanClient::UIAtlasDesc*>(h->asset().get());
  ASSERT_TRUE(atlas);
  ASSERT_TRUE(atlas->GetMainTexture());
  EXPECT_EQ(atlas->GetMainTexture()->name(), "bag");
  // Each case gives the red and blue values expected of the sprite's pixels; green is not
  // compared.
  for (auto [name, r, b] : {std::tuple{"red", 255, 0}, {"blue", 0, 255}}) {
    auto sprite = atlas->GetSprite(name);
    ASSERT_TRUE(sprite && sprite->texture) << name;
    EXPECT_EQ(sprite->texture, atlas->GetMainTexture());
    const auto& t = *sprite->texture;
    for (int y = int(sprite->rect.y); y < int(sprite->rect.y + sprite->rect.height); ++y)
      for (int x = int(sprite->rect.x); x < int(sprite->rect.x + sprite->rect.width); ++x) {
        // Rows lie one after another at four bytes per pixel: in a page 16 wide, x = 3, y = 2
        // starts at byte (2 * 16 + 3) * 4 = 140.
        const uint8_t* px = &t.pixels[(size_t(y) * t.width + x) * 4];
        ASSERT_EQ(px[0], r) << name << " " << x << "," << y;
        ASSERT_EQ(px[2], b) << name << " " << x << "," << y;
      }
  }
  // Blue was drawn 4 wide and 7 high, so its rectangle must be the picture's own size without
  // padding or rotation.
  EXPECT_EQ(atlas->GetSprite("blue")->rect.height, 7);
  EXPECT_EQ(atlas->GetSprite("blue")->border.x, 1);

  // Pictures split from their atlas.json, and a page name the tree already uses, are refused.
  Write(src / "Assets/AssetPackage/ui/icons/atlas.json", "{}");
  Write(src / "Assets/AssetPackage/ui/icons/a.png", SolidPng(2, 2, 1, 1, 1));
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find("Assets/AssetPackage/ui/icons: the atlas's pictures must be in its bundle"), std::string::npos) << err;
  // Removed so that the next build can fail only for the clash set up below.
  fs::remove_all(src / "Assets/AssetPackage/ui/icons");
  // The packer writes a descriptor of this name, so the file in the tree would collide with it.
  Write(src / "Assets/AssetPackage/ui/bag/ui_atlas_desc.asset", "{}");
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find("ui/bag/ui_atlas_desc.asset: the atlas of Assets/AssetPackage/ui/bag writes this file"), std::string::npos) << err;
}


// A tree that includes another ships the other's asset files as its own, in packed builds and in
// simulation mode alike; a file that both trees have is refused.
TEST_F(PackTest, IncludedTreesShareTheirAssetFiles) {
  // A sibling of src, which is why the rules reach it as "../shared".
  const fs::path shared = dir / "shared";
  Write(shared / "Assets/AssetPackage/ui/bag/shared.txt", "from the shared tree");
  Write(shared / "Assets/AssetPackage/ui/boot/panel.txt", "boot panel");
  Write(shared / "Lua/main.lua", "error('not this tree\'s scripts')");
  // Mode "subfolders" makes one bundle for each folder below ui, so ui/bag becomes ui_bag.ab and
  // ui/boot becomes ui_boot.ab.
  Write(src / "pack_rules.json", R"({"include": ["../shared"],
      "bundles": [{"path": "Assets/AssetPackage/ui", "mode": "subfolders"}],
      "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes"}]})");
  ASSERT_TRUE(BuildTo(dir / "out"));
  std::string err;
  auto m = engine::Manifest::Parse(Read(dir / "out/bundles/manifest.json"), &err);
  ASSERT_TRUE(m) << err;
  ASSERT_NE(m->BundleOfAsset("Assets/AssetPackage/ui/boot/panel.txt"), nullptr);
  EXPECT_EQ(m->BundleOfAsset("Assets/AssetPackage/ui/boot/panel.txt")->name, "ui_boot.ab");
  // One bundle takes files from both trees here: shared.txt from the included one and readme.txt
  // from the tree's own.
  EXPECT_EQ(m->BundleOfAsset("Assets/AssetPackage/ui/bag/shared.txt")->name, "ui_bag.ab");
  EXPECT_EQ(m->BundleOfAsset(kBag)->name, "ui_bag.ab");

  // The same tree is now read without a build, to show that simulation mode resolves the include
  // as well.
  auto& p = NewPackage(dir / "nothing");
  p.SetSimulationMode(true);
  p.SetSourceRoot(src.string());
  ASSERT_TRUE(InitVersions(p));
  auto h = p.LoadAsset("Assets/AssetPackage/ui/bag/shared.txt");
  ASSERT_TRUE(h);
  EXPECT_EQ(dynamic_cast<engine::TextAsset*>(h->asset().get())->text(), "from the shared tree");
  ASSERT_TRUE(p.LoadAsset(kBag));
  BundlePackage::Install(nullptr);

  // Both trees now hold ui/bag/readme.txt. The build must name the path rather than let one copy
  // win silently.
  Write(shared / kBag, "a second copy");
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find(kBag + " is in two trees"), std::string::npos) << err;
  // The folder is resolved from the including tree and does not exist; the absolute path tried
  // after it is refused for its form alone.
  Write(src / "pack_rules.json", R"({"include": ["../nowhere"]})");
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find("included tree ../nowhere: no such folder"), std::string::npos) << err;
  Write(src / "pack_rules.json", R"({"include": ["/abs"]})");
  EXPECT_FALSE(BuildTo(dir / "bad", &err));
  EXPECT_NE(err.find("\"include\" must be an array of relative folders"), std::string::npos) << err;
}

}  // namespace
