// The manifest's shape checks and signature, the bundle naming rule, the pack rules and the
// deterministic bundle archive.
#include "engine/assets/manifest.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/pack_rules.h"
#include "engine/core/file_io.h"
#include "engine/core/testing/scoped_temp_dir.h"

namespace engine {
namespace {

// Has the shape of a digest, 64 lower-case hexadecimal characters, which is all Parse checks; no
// bundle file is hashed in these tests.
const std::string kSha(64, 'a');

// Wraps the members of one bundle object in an otherwise valid manifest, so that a refusal can
// only come from `fields`.
std::string OneBundle(const std::string& fields) {
  return R"({"format":1,"versions":100,"bundles":[{)" + fields + "}]}";
}

TEST(ManifestTest, ParsesBundlesInOrderWithLookups) {
  // The raw string is cut around kSha. The lua bundle lists b.bytes before a.bytes on purpose:
  // sorted output would then differ from file order and fail below.
  std::string text = R"({"format":1,"versions":1700000000,"bundles":[
    {"name":"ui_bag.ab","size":10,"sha256":")" + kSha + R"(","assets":["Assets/AssetPackage/ui/bag/a.png"]},
    {"name":"lua.ab","size":5,"sha256":")" + kSha + R"(","tags":["lua"],"assets":["Assets/AssetPackage/lua/b.bytes","Assets/AssetPackage/lua/a.bytes"]},
    {"name":"lua2.ab","size":5,"sha256":")" + kSha + R"(","tags":["lua"],"assets":["Assets/AssetPackage/lua2/c.bytes"]}]})";
  std::string err;
  auto m = Manifest::Parse(text, &err);
  ASSERT_TRUE(m) << err;
  EXPECT_EQ(m->versionsTimestamp, 1700000000);
  // ui_bag.ab has no tags member at all, which is allowed and keeps it out of the script lists.
  EXPECT_EQ(m->ScriptBundles(), (std::vector<std::string>{"lua.ab", "lua2.ab"}));
  EXPECT_EQ(m->ScriptAssetPaths(), (std::vector<std::string>{"Assets/AssetPackage/lua/b.bytes", "Assets/AssetPackage/lua/a.bytes",
                                                            "Assets/AssetPackage/lua2/c.bytes"}));
  ASSERT_NE(m->BundleOfAsset("Assets/AssetPackage/ui/bag/a.png"), nullptr);
  EXPECT_EQ(m->BundleOfAsset("Assets/AssetPackage/ui/bag/a.png")->name, "ui_bag.ab");
  EXPECT_EQ(m->BundleOfAsset("Assets/AssetPackage/ui/bag/A.png"), nullptr);  // exact case
  EXPECT_EQ(m->FindBundle("lua2.ab")->size, 5);

  // What Serialize writes parses back to the same content.
  auto again = Manifest::Parse(m->Serialize(), &err);
  ASSERT_TRUE(again) << err;
  // Compares texts, which covers every field that Serialize writes, including the order of bundles
  // and assets.
  EXPECT_EQ(again->Serialize(), m->Serialize());
}

// Parse stops at the first problem, so each case is valid up to the one thing it tests. The reason
// is matched as a part of the message, which leaves the bundle prefix and other wording free to
// change.
TEST(ManifestTest, RefusesBadShapesWithReasons) {
  struct Case {
    std::string json, reason;
  } cases[] = {
      {"not json", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"versions":1,"bundles":[]})", "format"},
      {R"({"format":2,"versions":1,"bundles":[]})", "unknown format 2"},
      {R"({"format":1,"bundles":[]})", "versions"},
      {R"({"format":1,"versions":1})", "bundles"},
      {OneBundle(R"("size":1,"sha256":")" + kSha + "\""), "no \"name\""},
      {OneBundle(R"("name":"../x.ab","size":1,"sha256":")" + kSha + "\""), "not a plain file name"},
      {OneBundle(R"("name":"a/b.ab","size":1,"sha256":")" + kSha + "\""), "not a plain file name"},
      {OneBundle(R"("name":"a.ab","size":-1,"sha256":")" + kSha + "\""), "negative size"},
      {OneBundle(R"("name":"a.ab","size":"1","sha256":")" + kSha + "\""), "integer \"size\""},
      {OneBundle(R"("name":"a.ab","size":1,"sha256":"ABC")"), "64 lower-case"},
      {OneBundle(R"("name":"a.ab","size":1,"sha256":")" + std::string(64, 'A') + "\""), "64 lower-case"},
      {OneBundle(R"("name":"a.ab","size":1,"sha256":")" + kSha + R"(","assets":[1])"), "not a text"},
      {R"({"format":1,"versions":1,"bundles":[{"name":"a.ab","size":1,"sha256":")" + kSha +
           R"("},{"name":"a.ab","size":1,"sha256":")" + kSha + R"("}]})",
       "appears twice"},
      {R"({"format":1,"versions":1,"bundles":[{"name":"a.ab","size":1,"sha256":")" + kSha +
           R"(","assets":["x"]},{"name":"b.ab","size":1,"sha256":")" + kSha + R"(","assets":["x"]}]})",
       "asset x is in both a.ab and b.ab"},
  };
  for (auto& c : cases) {
    std::string err;
    // The JSON is printed on failure, since the loop gives no other hint of which case went wrong.
    EXPECT_FALSE(Manifest::Parse(c.json, &err)) << c.json;
    EXPECT_NE(err.find(c.reason), std::string::npos) << "json: " << c.json << "\nerror: " << err;
  }
}

// Uses two key pairs, so that a well-formed signature can also be checked against a valid key that
// did not make it.
TEST(ManifestSignatureTest, GoodSignatureVerifiesAndAnyChangeIsRefused) {
  std::string priv, pub, other, otherPub, err, sig;
  ASSERT_TRUE(GenerateSigningKeyPair(&priv, &pub, &err)) << err;
  ASSERT_TRUE(GenerateSigningKeyPair(&other, &otherPub, &err)) << err;
  // Signing works on plain bytes and does not parse them; a manifest is used so that the change
  // below is a realistic one.
  const std::string text = OneBundle(R"("name":"a.ab","size":1,"sha256":")" + kSha + "\"");
  ASSERT_TRUE(SignManifest(text, priv, &sig, &err)) << err;
  EXPECT_EQ(sig.size(), 128u);

  // The added newline stands for the end of a signature file and must be trimmed before the length
  // check.
  EXPECT_TRUE(VerifyManifestSignature(text, sig + "\n", pub, &err)) << err;
  std::string derived;
  ASSERT_TRUE(PublicKeyOf(priv, &derived, &err));
  // Both texts come from the same PEM writer, so the derived public key must match to the byte.
  EXPECT_EQ(derived, pub);

  std::string tampered = text;
  // `"size":` is 7 characters long, so the offset lands on the digit 1. Turning it into 2 keeps
  // the text the same length and valid JSON, leaving the signature as the only thing that can
  // tell.
  tampered[tampered.find("\"size\":1") + 7] = '2';
  EXPECT_FALSE(VerifyManifestSignature(tampered, sig, pub, &err));
  EXPECT_NE(err.find("does not match"), std::string::npos);
  EXPECT_FALSE(VerifyManifestSignature(text, sig, otherPub, &err));  // signed by someone else
  // An empty signature fails the length check, 0 against 128, before any cryptography runs.
  EXPECT_FALSE(VerifyManifestSignature(text, "", pub, &err));
  EXPECT_NE(err.find("128 hexadecimal"), std::string::npos);
  EXPECT_FALSE(VerifyManifestSignature(text, sig, "", &err));
  EXPECT_EQ(err, "no public key");
  // The BEGIN marker sends this text to the PEM reader, so the expected error is the PEM one and
  // not the one about 64 hexadecimal characters.
  EXPECT_FALSE(VerifyManifestSignature(text, sig, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", &err));
  EXPECT_NE(err.find("not an Ed25519"), std::string::npos);
  EXPECT_FALSE(SignManifest(text, pub, &sig, &err));  // a public key cannot sign
}

// The cases pin down the whole mapping: the root folder is removed, letters become lower case, '/'
// and '-' become '_', dots stay and ".ab" is added. For example, "UI/Main-Panel/bg.png" gives
// "ui_main_panel_bg.png.ab".
TEST(BundleNamingTest, FollowsThePreloadRule) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"Assets/AssetPackage/UI/Main-Panel/bg.png", "ui_main_panel_bg.png.ab"},
      {"Assets/AssetPackage/ui/initloadingpanel", "ui_initloadingpanel.ab"},
      {"Assets/AssetPackage/lua", "lua.ab"},
      {"default/Default.TTF", "default_default.ttf.ab"},
      {"x/Assets/AssetPackage/y", "x_y.ab"},  // every occurrence of the root goes
  };
  for (auto& c : cases) EXPECT_EQ(BundleNameOf(c.path), c.name) << c.path;
}

TEST(PackRulesTest, RefusesPathsThatLeaveTheTreeOrTheRoot) {
  // One bad value per text: a ".." step, an absolute path, a path outside the root, an unknown
  // mode, a script source and a script asset that break the same path rules, and a data folder
  // above the tree.
  const char* bad[] = {
      R"({"bundles":[{"path":"Assets/AssetPackage/../../etc"}]})",
      R"({"bundles":[{"path":"/Assets/AssetPackage/ui"}]})",
      R"({"bundles":[{"path":"Other/ui"}]})",
      R"({"bundles":[{"path":"Assets/AssetPackage/ui","mode":"every"}]})",
      R"({"scripts":[{"source":"../lua","asset":"Assets/AssetPackage/lua/main.bytes"}]})",
      R"({"scripts":[{"source":"Lua","asset":"lua/main.bytes"}]})",
      R"({"data":"../data"})",
  };
  for (auto* json : bad) {
    std::string err;
    EXPECT_FALSE(PackRules::Parse(json, &err)) << json;
    EXPECT_FALSE(err.empty());
  }
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once.
void Write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Covers the three ways a rule can cut a folder: whole as one bundle (no mode given), one bundle
// per subfolder, or one per file.
TEST(PackRulesTest, PlansBundlesByRuleFirstRuleOwningEachFile) {
  ScopedTempDir dir("orvan-rules");
  const auto& root = dir.path();
  Write(root / "Assets/AssetPackage/ui/bag/bg.png", "1");
  Write(root / "Assets/AssetPackage/ui/bag/sub/icon.png", "2");
  // A .meta file beside an asset must not be packed; the AssetPaths check on the first bundle
  // would show it.
  Write(root / "Assets/AssetPackage/ui/bag/bg.png.meta", "skip");
  Write(root / "Assets/AssetPackage/ui/shop/a.png", "3");
  Write(root / "Assets/AssetPackage/ui/loose.txt", "4");
  Write(root / "Assets/AssetPackage/Fonts/Main-Font.ttf", "5");
  Write(root / "Lua/main.lua", "return {}");
  auto rules = PackRules::Parse(R"({
    "bundles":[{"path":"Assets/AssetPackage/ui/bag","tags":["ui"],"packaged":true},
               {"path":"Assets/AssetPackage/ui","mode":"subfolders"},
               {"path":"Assets/AssetPackage/Fonts","mode":"files"}],
    "scripts":[{"source":"Lua","asset":"Assets/AssetPackage/lua/lua_main.bytes"}]})",
                                nullptr);
  ASSERT_TRUE(rules);
  std::string err, warnings;
  // `warnings` is separate from `err`: a plan can succeed and still have something to report.
  auto plan = PlanBundles(root.string(), *rules, &err, &warnings);
  ASSERT_TRUE(plan) << err;
  std::vector<std::string> names;
  for (auto& b : *plan) names.push_back(b.name);
  // ui/bag was taken by the first rule, so the subfolder rule's copy of it is dropped with a note.
  EXPECT_EQ(names, (std::vector<std::string>{"ui_bag.ab", "ui.ab", "ui_shop.ab", "fonts_main_font.ttf.ab", "lua.ab"}));
  // The plan is in rule order, and the overlap between the first two rules is a warning and not an
  // error.
  EXPECT_NE(warnings.find("ui_bag.ab"), std::string::npos);
  EXPECT_EQ((*plan)[0].AssetPaths(), (std::vector<std::string>{"Assets/AssetPackage/ui/bag/bg.png",
                                                               "Assets/AssetPackage/ui/bag/sub/icon.png"}));
  EXPECT_TRUE((*plan)[0].packaged);
  // A file lying directly in the folder of a "subfolders" rule belongs to no subfolder, so it goes
  // into a bundle named after the folder itself, ui.ab.
  EXPECT_EQ((*plan)[1].AssetPaths(), std::vector<std::string>{"Assets/AssetPackage/ui/loose.txt"});
  // The rules give the script bundle no tag; the planner adds "lua", the same tag that
  // Manifest::ScriptBundles looks for.
  EXPECT_EQ((*plan)[4].tags, std::vector<std::string>{"lua"});
  // The bundle lists the asset path set in the rule and not the source, Lua/main.lua.
  EXPECT_EQ((*plan)[4].AssetPaths(), std::vector<std::string>{"Assets/AssetPackage/lua/lua_main.bytes"});

  // Two rules whose names collide ("a-b" and "a_b" both give a_b.ab) are refused.
  Write(root / "Assets/AssetPackage/a-b/x.txt", "x");
  Write(root / "Assets/AssetPackage/a_b/y.txt", "y");
  // Each rule is fine by itself, so Parse accepts them; the clash appears only when the names are
  // worked out in PlanBundles.
  auto clash = PackRules::Parse(R"({"bundles":[{"path":"Assets/AssetPackage/a-b"},{"path":"Assets/AssetPackage/a_b"}]})", nullptr);
  EXPECT_FALSE(PlanBundles(root.string(), *clash, &err));
  EXPECT_NE(err.find("both make the bundle a_b.ab"), std::string::npos) << err;
}

// A system file lies outside the asset tree and is packed under an asset path; the bundle rules
// then treat that path as if the file were in the tree.
TEST(PackRulesTest, SystemFilesJoinTheBundleTheirRuleGivesAndMustExist) {
  ScopedTempDir dir("orvan-sysfiles");
  const auto& root = dir.path();
  Write(root / "Assets/AssetPackage/default/empty.png", "1");
  Write(root / "Assets/AssetPackage/ui/bag/bg.png", "2");
  // Placed under the temporary folder, so the test does not depend on fonts installed on the
  // machine.
  Write(dir / "system/font.ttc", "font bytes");
  const std::string font = (dir / "system/font.ttc").string();
  // The two entries meet different modes: "files" gives default.ttf a bundle of its own, while
  // "subfolders" puts title.ttf into the bundle of ui/bag. Only the first names a package, which
  // the error below must repeat.
  auto rules = PackRules::Parse(R"({"bundles":[{"path":"Assets/AssetPackage/default","mode":"files"},
                                               {"path":"Assets/AssetPackage/ui","mode":"subfolders"}],
    "systemFiles":[{"asset":"Assets/AssetPackage/default/default.ttf","file":")" + font + R"(","package":"fonts-x"},
                   {"asset":"Assets/AssetPackage/ui/bag/title.ttf","file":")" + font + R"("}]})",
                                nullptr);
  ASSERT_TRUE(rules);
  std::string err;
  auto plan = PlanBundles(root.string(), *rules, &err);
  ASSERT_TRUE(plan) << err;
  // Bundle name to its files, each an asset path mapped to the file its bytes come from.
  std::map<std::string, std::map<std::string, std::string>> files;
  for (auto& b : *plan) files[b.name] = b.files;
  EXPECT_EQ(files["default_default.ttf.ab"],
            (std::map<std::string, std::string>{{"Assets/AssetPackage/default/default.ttf", font}}));
  EXPECT_EQ(files["ui_bag.ab"].at("Assets/AssetPackage/ui/bag/title.ttf"), font);
  // The two are bg.png from the tree and title.ttf from the system file.
  EXPECT_EQ(files["ui_bag.ab"].size(), 2u);

  // Missing on this machine: the error names the asset, the file and the package to install.
  rules->systemFiles[0].file = (dir / "system/absent.ttc").string();
  EXPECT_FALSE(PlanBundles(root.string(), *rules, &err));
  EXPECT_NE(err.find("Assets/AssetPackage/default/default.ttf comes from the system file"), std::string::npos) << err;
  EXPECT_NE(err.find("fonts-x"), std::string::npos) << err;
  // Also in the tree, or covered by no rule: refused.
  rules->systemFiles[0].file = font;
  // empty.png was written into the tree above, so this asset path now has two possible sources.
  rules->systemFiles[0].asset = "Assets/AssetPackage/default/empty.png";
  EXPECT_FALSE(PlanBundles(root.string(), *rules, &err));
  EXPECT_NE(err.find("keep one"), std::string::npos) << err;
  // The rules cover only the default and ui folders, so nothing claims a path under fonts.
  rules->systemFiles[0].asset = "Assets/AssetPackage/fonts/a.ttf";
  EXPECT_FALSE(PlanBundles(root.string(), *rules, &err));
  EXPECT_NE(err.find("no bundle rule covers it"), std::string::npos) << err;
  // Refused when the rules are parsed, without looking at the disk: a relative system file path,
  // and an asset outside the root.
  for (const char* bad : {R"({"systemFiles":[{"asset":"Assets/AssetPackage/a.ttf","file":"rel/a.ttf"}]})",
                          R"({"systemFiles":[{"asset":"a.ttf","file":"/a.ttf"}]})"})
    EXPECT_FALSE(PackRules::Parse(bad, &err)) << bad;
}

TEST(BundleArchiveTest, ZipIsDeterministicAndReadsBackByExactName) {
  ScopedTempDir dir("orvan-zip");
  // The long run of one letter compresses well and the short text hardly does, so reading back
  // covers both kinds of entry.
  std::map<std::string, std::string> entries{{"Assets/AssetPackage/b.txt", std::string(5000, 'b')},
                                             {"Assets/AssetPackage/a.txt", "alpha"}};
  std::string err;
  std::string first = BuildZip(entries, &err);
  ASSERT_FALSE(first.empty()) << err;
  // Equal input must give equal bytes, or the sha256 in the manifest would change on every pack
  // with no change in content.
  EXPECT_EQ(BuildZip(entries, &err), first);
  std::ofstream(dir / "x.ab", std::ios::binary) << first;

  auto a = BundleArchive::Open((dir / "x.ab").string(), &err);
  ASSERT_TRUE(a) << err;
  EXPECT_EQ(a->EntryNames(), (std::vector<std::string>{"Assets/AssetPackage/a.txt", "Assets/AssetPackage/b.txt"}));
  EXPECT_EQ(a->Read("Assets/AssetPackage/a.txt", &err).value_or(""), "alpha");
  // Names match by exact case, like the manifest's own lookups, and the miss is an error with a
  // reason.
  EXPECT_FALSE(a->Read("Assets/AssetPackage/A.txt", &err));
  EXPECT_NE(err.find("no entry"), std::string::npos);

  std::ofstream(dir / "junk.ab", std::ios::binary) << "not a zip";
  EXPECT_FALSE(BundleArchive::Open((dir / "junk.ab").string(), &err));
  EXPECT_NE(err.find("not a readable bundle archive"), std::string::npos);
}

// A rule may keep its bundle's entries stored: the bytes lie in the file as they are, and read
// back like deflated ones. Other rules' bundles stay deflated.
TEST(PackRulesTest, AStoreRuleKeepsItsBundleUncompressed) {
  ScopedTempDir dir("orvan-store");
  const auto& root = dir.path();
  // A run of 20000 equal bytes shrinks to almost nothing when deflated, so finding it whole in the
  // archive proves that the entry was stored.
  const std::string big(20000, 'f');
  Write(root / "Assets/AssetPackage/default/big.ttf", big);
  Write(root / "Assets/AssetPackage/default/small.txt", std::string(20000, 's'));
  std::string err;
  // Both rules match big.ttf. The first one owns it, so its "store" must win over the "deflate" of
  // the folder rule.
  auto rules = PackRules::Parse(R"({"bundles":[{"path":"Assets/AssetPackage/default/big.ttf","compression":"store"},
                                               {"path":"Assets/AssetPackage/default","mode":"files","compression":"deflate"}]})",
                                &err);
  ASSERT_TRUE(rules) << err;
  auto plan = PlanBundles(root.string(), *rules, &err);
  ASSERT_TRUE(plan) << err;
  ASSERT_EQ(plan->size(), 2u);
  for (auto& b : *plan) {
    EXPECT_EQ(b.store, b.name == "default_big.ttf.ab") << b.name;
    std::map<std::string, std::string> entries;
    // Joining with `root` suits both kinds of path: a relative one is looked up in the tree, and
    // an absolute one replaces `root`.
    for (auto& [asset, file] : b.files) entries[asset] = *ReadWholeFile((root / file).string());
    const std::string zip = BuildZip(entries, &err, b.store);
    ASSERT_FALSE(zip.empty()) << err;
    EXPECT_EQ(zip.find(big) != std::string::npos, b.store) << b.name;
    // Both files hold 20000 bytes, so a stored archive must exceed that by its headers, while a
    // deflated one stays far below.
    EXPECT_EQ(zip.size() > 20000, b.store) << b.name;
    std::ofstream(dir / b.name, std::ios::binary) << zip;
    auto a = BundleArchive::Open((dir / b.name).string(), &err);
    ASSERT_TRUE(a) << err;
    // In "files" mode each bundle holds a single entry, so the first is the only one.
    EXPECT_EQ(a->Read(entries.begin()->first, &err), entries.begin()->second);
  }
  // An unknown word and a value that is not a text both give the same message.
  for (const char* bad : {R"({"bundles":[{"path":"Assets/AssetPackage/a","compression":"lz4"}]})",
                          R"({"bundles":[{"path":"Assets/AssetPackage/a","compression":true}]})"}) {
    EXPECT_FALSE(PackRules::Parse(bad, &err)) << bad;
    EXPECT_NE(err.find("\"compression\" is not \"deflate\" or \"store\""), std::string::npos) << err;
  }
}

// The package's workers read one bundle at once; a newer install renamed over its file must not
// mix the two versions into one open archive.
TEST(BundleArchiveTest, SeveralThreadsReadAtOnceAndAReplacedFileKeepsTheOpenedVersion) {
  ScopedTempDir dir("orvan-zip");
  std::map<std::string, std::string> entries;
  // Every entry has its own letter and its own length, 20000 to 20015, so bytes taken from the
  // wrong entry or offset cannot compare equal.
  for (int i = 0; i < 16; ++i)
    entries["Assets/AssetPackage/e" + std::to_string(i) + ".txt"] = std::string(20000 + i, static_cast<char>('a' + i));
  std::string err;
  std::ofstream(dir / "x.ab", std::ios::binary) << BuildZip(entries, &err);
  auto a = BundleArchive::Open((dir / "x.ab").string(), &err);
  ASSERT_TRUE(a) << err;

  // The threads only count mismatches, and the main thread checks the total after joining them;
  // the counter is atomic because all of them may raise it.
  std::atomic<int> wrong{0};
  // Captures `a` by reference, so the same lambda reads the reopened archive in the second half of
  // the test.
  auto readAll = [&] {
    for (int round = 0; round < 5; ++round)
      for (auto& [path, bytes] : entries) {
        // Each read has its own error text; one shared string would be a data race between the
        // threads.
        std::string why;
        // Read gives an optional, and an empty one is unequal to any string, so a failed read
        // counts as wrong too.
        if (a->Read(path, &why) != bytes) ++wrong;
      }
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) readers.emplace_back(readAll);
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);

  // opened, then replaced before any second handle exists
  a = BundleArchive::Open((dir / "x.ab").string(), &err);
  ASSERT_TRUE(a) << err;
  // The new file is written and closed under another name first, so x.ab is never seen half
  // written.
  std::ofstream(dir / "y.ab", std::ios::binary) << BuildZip({{"Assets/AssetPackage/e0.txt", "newer"}}, &err);
  // On POSIX, rename swaps the directory entry while the opened file keeps its old contents. A
  // reader that opened x.ab by path from now on would find "newer" for e0 and none of the other 15
  // entries.
  std::filesystem::rename(dir / "y.ab", dir / "x.ab");
  // The threads were joined above, so they can be dropped; destroying one that is still joinable
  // would end the program.
  readers.clear();
  for (int t = 0; t < 4; ++t) readers.emplace_back(readAll);
  for (auto& t : readers) t.join();
  // `entries` still holds the old contents, so zero means that every read came from the version
  // opened before the rename.
  EXPECT_EQ(wrong, 0);
}

// Found by fuzzing: an entry whose directory records claim 3.75 GB made Read allocate all of it
// before reading a byte. Now it is a damaged entry, and its neighbours still read.
TEST(BundleArchiveTest, EntryClaimingMoreBytesThanItHoldsIsDamaged) {
  ScopedTempDir dir("orvan-zip");
  std::string err;
  std::string zip = BuildZip({{"Assets/AssetPackage/a.txt", "alpha"}, {"Assets/AssetPackage/b.txt", "beta"}}, &err);
  ASSERT_FALSE(zip.empty()) << err;
  // Overwrites a size field in the first record that carries the given signature; `sizeAt` counts
  // from the start of that record.
  auto claim = [&](const char* signature, size_t sizeAt) {  // a.txt's records come first
    // The explicit length of 4 searches for exactly the signature bytes.
    const size_t at = zip.find(signature, 0, 4);
    ASSERT_NE(at, std::string::npos);
    // Zip numbers are little-endian, so these bytes read as 0xF0000000, or 4026531840, which is
    // 3.75 GiB. The count of 4 is needed because the text starts with zero bytes, and replacing 4
    // bytes by 4 keeps every later offset valid.
    zip.replace(at + sizeAt, 4, "\x00\x00\x00\xF0", 4);
  };
  // Both records get the same claim, so they agree with each other and the only contradiction is
  // with the data itself.
  claim("PK\x03\x04", 22);  // local header: uncompressed size
  claim("PK\x01\x02", 24);  // central directory: uncompressed size
  std::ofstream(dir / "big.ab", std::ios::binary) << zip;

  auto a = BundleArchive::Open((dir / "big.ab").string(), &err);
  // Opening must still succeed: the false size concerns one entry and is reported when that entry
  // is read.
  ASSERT_TRUE(a) << err;
  {
    // With 1 GiB of address space to spare, allocating the claimed size fails the test.
    long pages = 0;
    // The first number in statm is the size of the process's address space in pages, the same
    // quantity that RLIMIT_AS limits.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // Current size in bytes plus 1 GiB: plenty for normal work, far too little for a buffer of
    // 3.75 GiB.
    tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    // Keeps a lower limit that is already in force, so the test never raises it.
    if (old.rlim_cur != RLIM_INFINITY) tight.rlim_cur = std::min(tight.rlim_cur, old.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    std::optional<std::string> bytes;
    // An allocation beyond the limit would throw std::bad_alloc, which this turns into a test
    // failure.
    EXPECT_NO_THROW(bytes = a->Read("Assets/AssetPackage/a.txt", &err));
    // The old limit returns before the result is judged, so the remaining checks and later tests
    // run without the restriction.
    setrlimit(RLIMIT_AS, &old);
    EXPECT_FALSE(bytes);
  }
  EXPECT_NE(err.find("damaged entry"), std::string::npos) << err;
  // Reads through the same open archive, which shows that a damaged entry does not spoil it for
  // the others.
  EXPECT_EQ(a->Read("Assets/AssetPackage/b.txt", &err).value_or(""), "beta");
}

}  // namespace
}  // namespace engine
