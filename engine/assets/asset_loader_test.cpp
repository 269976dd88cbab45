/*
 * Checks loading through the built-in formats and through a probe kind made for the test. The
 * probe upper-cases its bytes in the parse stage and records the thread of each stage, so the
 * finished object shows that both ran and where. The registry offers no removal, so the probe
 * stays registered for the rest of the process.
 */
#include "engine/assets/asset_loader.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/assets/asset_kinds.h"
#include "engine/assets/testing/asset_kind_cases.h"
#include "engine/assets/text_asset.h"

namespace engine {
namespace {

using namespace engine::testing;

TEST(AssetLoader, TheModulesOwnKindsLoadTheirFormatsAndUnclaimedFilesAreRefused) {
  // The .bytes case gives its length, 3, because its content starts with a zero byte that would
  // end a plain literal. The last case has a dot in its folder name alone, so it counts as having
  // no extension.
  ExpectKindCases({
      {"a/readme.txt", "hello", "Engine.TextAsset", nullptr},
      {"a/data.bytes", std::string("\0\x01\xff", 3), "Engine.TextAsset", nullptr},
      {"a/main.lua", "return 1", "Engine.TextAsset", nullptr},
      {"a/t.csv", "a,b", "Engine.TextAsset", nullptr},
      {"a/p.prefab", R"({"root": {"name": "P"}})", "Engine.ObjectTemplate", nullptr},
      {"a/p.prefab", R"({"objects": []})", nullptr, "exactly one root"},
      {"a/s.scene", R"({"objects": [{"name": "A"}, {"name": "B"}]})", "Engine.SceneAsset", nullptr},
      {"a/s.unity", R"([1, 2])", nullptr, "not a JSON object"},
      {"a/d.asset", R"({"type": "Engine.TextAsset"})", nullptr, "not a descriptor class"},
      {"a/d.asset", R"({"type": "Nowhere.Desc"})", nullptr, "unknown descriptor class Nowhere.Desc"},
      {"a/strange.xyz", "x", nullptr, "no loader for files of type '.xyz'"},
      {"a.probe.d/noext", "x", nullptr, "no loader for files of type '(none)'"},
  });
  // any file reads as bytes when a text asset is asked for
  std::string err;
  // No kind claims .ini, so the load succeeds through the wanted type.
  auto raw = std::dynamic_pointer_cast<TextAsset>(LoadBytes("cfg/x.ini", "k=v", &err, &TextAsset::StaticType()));
  ASSERT_TRUE(raw) << err;
  EXPECT_EQ(raw->text(), "k=v");
}

// A kind the asset module knows nothing of, registered the way a module registers its own.
class ProbeAsset : public Object {
  ORVAN_TYPE(ProbeAsset)
 public:
  std::string text;
  std::thread::id parsedOn, createdOn;
};
ORVAN_DEFINE_TYPE(ProbeAsset, Object, "Test.ProbeAsset", [](auto&) {})

struct ProbeParsed {
  std::string upper;
  std::thread::id on;
};

AssetKind ProbeKind(const char* name, std::vector<std::string> extensions) {
  return TwoStageAssetKind<ProbeParsed>(
      name, std::move(extensions),
      [](const LoadRequest& r) -> std::optional<ProbeParsed> {
        // Gives the test a refusal that comes from the parse stage with a message of its own.
        if (r.bytes.empty()) {
          r.error = "an empty probe";
          return std::nullopt;
        }
        ProbeParsed p{std::string(r.bytes), std::this_thread::get_id()};
        for (auto& c : p.upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return p;
      },
      [](ProbeParsed& p, const LoadRequest&) -> std::shared_ptr<Object> {
        auto o = std::make_shared<ProbeAsset>();
        o->text = std::move(p.upper);
        o->parsedOn = p.on;
        o->createdOn = std::this_thread::get_id();
        return o;
      });
}

TEST(AssetLoader, ARegisteredKindLoadsByItsExtensionsInTwoStagesAndClashesAreRefused) {
  // Static, so a repeated run of the test in one process does not add the kind again and fail on
  // the duplicate name.
  static const bool added = AssetKinds::Add(ProbeKind("probe", {".probe", ".PRB"}));
  ASSERT_TRUE(added);
  ASSERT_TRUE(AssetKinds::ForPath("x/a.Prb"));
  EXPECT_EQ(AssetKinds::ForPath("x/a.Prb")->name, "probe");

  std::string err;
  auto one = std::dynamic_pointer_cast<ProbeAsset>(LoadBytes("x/a.PROBE", "abc", &err));
  ASSERT_TRUE(one) << err;
  EXPECT_EQ(one->text, "ABC");

  // the first stage on another thread, the second here
  ParsedAssetFile parsed;
  // The join makes the result complete before it is read here. The bytes are a literal and so
  // outlive both stages, as CreateAssetObject requires.
  std::thread([&] { parsed = ParseAssetFile("x/b.probe", "def", nullptr); }).join();
  ASSERT_TRUE(parsed.ok) << parsed.error;
  auto two = std::dynamic_pointer_cast<ProbeAsset>(CreateAssetObject(parsed, "x/b.probe", "def", nullptr, {}, &err));
  ASSERT_TRUE(two) << err;
  EXPECT_EQ(two->text, "DEF");
  EXPECT_NE(two->parsedOn, std::this_thread::get_id());
  EXPECT_EQ(two->createdOn, std::this_thread::get_id());

  // a refusal in the first stage is the load's error; the wanted kind still applies after the second
  EXPECT_EQ(LoadBytes("x/c.probe", "", &err), nullptr);
  EXPECT_EQ(err, "an empty probe");
  // The probe kind claims this extension, so the text fallback does not apply: both stages succeed
  // and the type check refuses the object.
  EXPECT_EQ(LoadBytes("x/c.probe", "x", &err, &TextAsset::StaticType()), nullptr);
  EXPECT_EQ(err, "is a Test.ProbeAsset, not a Engine.TextAsset");

  EXPECT_FALSE(AssetKinds::Add(ProbeKind("probe", {".other"}), &err));
  EXPECT_EQ(err, "asset kind 'probe' is registered twice");
  // ".other" is free but ".prb" is taken. One clash refuses the whole kind, which the two lookups
  // below confirm.
  EXPECT_FALSE(AssetKinds::Add(ProbeKind("probe2", {".other", ".prb"}), &err));
  EXPECT_EQ(err, "files of type '.prb' are claimed by the asset kinds 'probe' and 'probe2'");
  EXPECT_FALSE(AssetKinds::Find("probe2"));
  EXPECT_FALSE(AssetKinds::ForPath("x/a.other"));
}

}  // namespace
}  // namespace engine
