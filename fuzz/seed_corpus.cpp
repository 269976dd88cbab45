// Writes the seed corpus of every fuzz target (fuzz/corpus/<name>/) with the project's own writers
// where it has them: Manifest::Serialize and SignManifest, BuildZip, stb's image writers, the
// navigation bakes. Formats
// without a writer in the project (WAV, Ogg, binary meshes, navigation data) come from the loader
// tests' byte builders (engine/assets/testing/asset_bytes.h). Not part of the normal build:
// cmake --build <dir> --target seed_corpus, then seed_corpus <source>/fuzz/corpus.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/manifest.h"
#include "engine/assets/testing/asset_bytes.h"
#include "engine/assets/testing/memory_assets.h"
#include "engine/net/websocket_frame.h"
#include "engine/core/digest.h"
#include "engine/core/encoding.h"
#include "engine/nav/nav_bake.h"
#include "engine/nav/testing/nav_level.h"
#include "fuzz/asset_kinds.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot;

void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = gRoot / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

char KindByte(const char* extension, const engine::TypeInfo* (*wanted)() = orvan_fuzz::AnyKind) {
  for (size_t i = 0; i < orvan_fuzz::kAssetKindCount; ++i)
    if (std::strcmp(orvan_fuzz::kAssetKinds[i].extension, extension) == 0 && orvan_fuzz::kAssetKinds[i].wanted == wanted)
      return static_cast<char>(i);
  std::fprintf(stderr, "no asset kind %s\n", extension);
  std::exit(1);
}

using engine::testing::BinaryMesh;
using engine::testing::Jpg;
using engine::testing::NavSet;
using engine::testing::Ogg;
using engine::testing::Ttf;
using engine::testing::Wav;

std::string Png(int w, int h) { return engine::testing::PngBytes(w, h, std::vector<unsigned char>(size_t(w) * h * 4, 200)); }

// The private half of the fixed key in manifest_fuzz.cpp (RFC 8032, test 1), as PKCS#8 PEM.
std::string FuzzSigningKeyPem() {
  const unsigned char der[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22,
                               0x04, 0x20, 0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4,
                               0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b,
                               0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  return "-----BEGIN PRIVATE KEY-----\n" + engine::Base64Encode(der, sizeof der) + "\n-----END PRIVATE KEY-----\n";
}

void Manifests() {
  engine::Manifest m;
  m.versionsTimestamp = 1700000000;
  const std::string sha = engine::Sha256Hex("bundle");
  m.bundles.push_back({"ui_bag.ab", 10, sha, {}, {"Assets/AssetPackage/ui/bag/a.png", "Assets/AssetPackage/ui/bag/b.png"}});
  m.bundles.push_back({"lua_main.ab", 5, sha, {"lua"}, {"Assets/AssetPackage/lua/lua_main.bytes"}});
  m.Index();
  const std::string text = m.Serialize();
  std::string sig, error;
  if (!engine::SignManifest(text, FuzzSigningKeyPem(), &sig, &error)) {
    std::fprintf(stderr, "cannot sign: %s\n", error.c_str());
    std::exit(1);
  }
  Write("manifest", "signed", sig + text);  // the target reads 128 hex of signature, then the message
  Write("manifest", "two_bundles.json", text);
  engine::Manifest empty;
  Write("manifest", "empty.json", empty.Serialize());
}

void PackRules() {
  Write("pack_rules", "rules.json", R"({"data": "data",
  "bundles": [{"path": "Assets/AssetPackage/ui", "mode": "subfolders", "tags": ["ui"]},
              {"path": "Assets/AssetPackage/default", "mode": "files", "packaged": true},
              {"path": "Assets/AssetPackage/font"}],
  "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes", "packaged": true},
              {"source": "LuaExtra", "asset": "Assets/AssetPackage/lua/extra/lua_extra.bytes", "bundle": "Assets/AssetPackage/lua"}]})");
  Write("pack_rules", "empty.json", "{}");
}

void WebSocketUrls() {
  const char* urls[] = {"ws://127.0.0.1:9001/chat?room=1", "wss://game.example/ws", "ws://[::1]:8080", "wss://h:443/a/b"};
  for (int i = 0; const char* u : urls) Write("websocket_url", "url" + std::to_string(i++), u);
}

// The settings byte first (bit 0: masked client frames; the rest: the read size), then frames
// written by the codec itself.
void WebSocketFrames() {
  using namespace engine;
  const std::array<uint8_t, 4> mask{0x37, 0xfa, 0x21, 0x3d};
  auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  auto stream = [&](const char* name, uint8_t settings, bool masked, auto&& frames) {
    std::vector<uint8_t> out{settings};
    frames(out, masked ? &mask : nullptr);
    Write("websocket_frame", name, std::string(out.begin(), out.end()));
  };
  stream("messages", 0x06, false, [&](std::vector<uint8_t>& out, const std::array<uint8_t, 4>* m) {
    AppendWebSocketFrame(out, kWsBinary, std::vector<uint8_t>{0xFE, 0x02, 1, 2, 3}, m);
    AppendWebSocketFrame(out, kWsText, text("Hello"), m);
    AppendWebSocketFrame(out, kWsBinary, std::vector<uint8_t>(300, 7), m);
  });
  stream("fragments_ping_close", 0x03, true, [&](std::vector<uint8_t>& out, const std::array<uint8_t, 4>* m) {
    AppendWebSocketFrame(out, kWsText, text("Hel"), m, false);
    AppendWebSocketFrame(out, kWsPing, text("p"), m);
    AppendWebSocketFrame(out, kWsContinuation, text("lo"), m);
    AppendWebSocketFrame(out, kWsClose, WebSocketClosePayload(4001, "bye"), m);
  });
  stream("close_empty", 0x00, false, [&](std::vector<uint8_t>& out, const std::array<uint8_t, 4>* m) {
    AppendWebSocketFrame(out, kWsPong, {}, m);
    AppendWebSocketFrame(out, kWsClose, {}, m);
  });
  stream("long_length", 0x41, true, [&](std::vector<uint8_t>& out, const std::array<uint8_t, 4>* m) {
    AppendWebSocketFrame(out, kWsBinary, std::vector<uint8_t>(65536, 1), m);
  });
}

void Assets() {
  using orvan_fuzz::AsSprite;
  using orvan_fuzz::AsTexture;
  auto asset = [](const char* name, char kind, const std::string& bytes) { Write("asset_loaders", name, kind + bytes); };
  asset("prefab", KindByte(".prefab"), R"({"root": {"name": "P", "active": true, "layer": 5, "tag": "Player",
    "components": [{"type": "Engine.Image", "id": 2, "fields": {"color": [1, 0.5, 0, 1]}}],
    "children": [{"name": "C", "node": {"localPosition": [1, 2, 3]}}]}})");
  asset("scene", KindByte(".scene"), R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "C"}]}]})");
  asset("descriptor", KindByte(".asset"), R"({"type": "OrvanClient.MaterialDesc", "fields": {"mMaterialList": ["Assets/AssetPackage/a/x.mat"]}})");
  asset("material", KindByte(".mat"), R"({"shader": "Standard", "floats": {"_A": 1}, "colors": {"_Color": [1, 1, 1, 1]}})");
  asset("shader", KindByte(".shader"), R"({"name": "Qen/X", "properties": [{"name": "_A", "type": "Float"},
    {"name": "_R", "type": "Range", "range": [0, 1]}]})");
  asset("png", KindByte(".png"), Png(3, 2));
  asset("png_sprite", KindByte(".png", AsSprite), Png(1, 1));
  asset("jpg", KindByte(".jpg", AsTexture), Jpg());
  asset("ttf", KindByte(".ttf"), Ttf());
  asset("anim", KindByte(".anim"), R"({"length": 1, "wrapMode": "Loop", "events": [{"time": 0.5, "functionName": "Hit"}]})");
  asset("controller", KindByte(".controller"), R"({"layers": [{"name": "Base", "states": [{"name": "Idle"}, {"name": "Run"}]}],
    "parameters": [{"name": "speed", "type": "Float"}]})");
  asset("override", KindByte(".overridecontroller"), R"({"controller": "Assets/AssetPackage/a/hero.controller",
    "clips": [{"original": "Assets/AssetPackage/a/idle.anim", "override": "Assets/AssetPackage/a/run.anim"}]})");
  asset("mesh_json", KindByte(".mesh"), R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "uv": [[0,0],[1,0],[0,1]], "triangles": [0,1,2]})");
  asset("mesh_binary", KindByte(".mesh"), BinaryMesh(2));
  asset("navmesh", KindByte(".navmesh"), NavSet(1));
  asset("wav", KindByte(".wav"), Wav(1, 2, 22050, 16, 20));
  asset("wav_float", KindByte(".wav"), Wav(3, 1, 48000, 32, 10));
  asset("ogg", KindByte(".ogg"), Ogg(2, 44100, 88200));
}

void Bundles() {
  std::string error;
  const std::string zip = engine::BuildZip({{"Assets/AssetPackage/ui/a.txt", "hello"},
                                            {"Assets/AssetPackage/ui/b.png", Png(2, 2)},
                                            {"Assets/AssetPackage/ui/empty.txt", ""}},
                                           &error);
  const std::string empty = engine::BuildZip({}, &error);
  const std::string stored = engine::BuildZip({{"Assets/AssetPackage/default/a.ttf", "stored bytes"},
                                               {"Assets/AssetPackage/default/b.txt", "more"}},
                                              &error, true);
  if (zip.empty() || empty.empty() || stored.empty()) {
    std::fprintf(stderr, "cannot build a zip: %s\n", error.c_str());
    std::exit(1);
  }
  Write("bundle_archive", "three_entries.ab", zip);
  Write("bundle_archive", "empty.ab", empty);
  Write("bundle_archive", "stored.ab", stored);
}

void HostJson() {
  // Even first byte: the client configuration; odd: the server-information answer.
  Write("game_config", "config", std::string(1, '\0') + R"({"GameMode": "dev", "ChannelID": "1", "VerifyMode": 1,
    "XLogEnable": true, "Ratio": 1.5, "ServerUrl": "http://127.0.0.1:9000/", "CDNUrl": "file:///opt/b/",
    "PreloadAssets": ["Assets/AssetPackage/UI/Main-Panel/bg.png", "Font/Main.TTF", 7], "Nested": {"a": [1, null]}})");
  Write("game_config", "server_info_accepted", "\x01" R"({"code": 2000, "client_ver": "12", "res_uri": "http://127.0.0.1:9000/res/"})");
  Write("game_config", "server_info_refused", "\x01" R"({"code": 4001, "message": "维护中"})");
  Write("game_config", "server_info_nested", "\x01" R"({"data": {"code": "2000", "list": [1, 2, {"client_ver": 3}]}, "res_uri": ""})");
}

// The engine's own bakes of the test level: one tile, and the tile cache that obstacles carve.
void NavData() {
  engine::testing::TriangleSoup level = engine::testing::WallAndIsland();
  std::string error;
  const std::string tile = engine::BakeNavMesh(level.vertices, level.triangles, {}, &error);
  const std::string cache = engine::BakeNavTileCache(level.vertices, level.triangles, {}, &error);
  if (tile.empty() || cache.empty()) {
    std::fprintf(stderr, "cannot bake the test level: %s\n", error.c_str());
    std::exit(1);
  }
  Write("nav_data", "tile.navmesh", tile);
  Write("nav_data", "tile_cache.navmesh", cache);
  Write("nav_data", "tile_set.navmesh", NavSet(2));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 1;
  }
  gRoot = argv[1];
  Manifests();
  PackRules();
  WebSocketUrls();
  WebSocketFrames();
  Assets();
  Bundles();
  HostJson();
  NavData();
  return 0;
}
