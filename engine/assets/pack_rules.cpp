/*
 * Reads the JSON pack rules and plans which asset goes into which bundle, without writing bundles
 * itself. Load and Parse turn the text into checked PackRules; PlanBundles merges the source tree
 * with its included trees and applies bundle rules, then system files, then scripts. These stages
 * share the set of assets already taken and the index of bundle names, so both their order and the
 * order of the rules affect the result. Failures return an empty result and fill the optional
 * error text, while rules that match nothing only add warnings.
 */
#include "engine/assets/pack_rules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/assets/bundle_archive.h"
#include "engine/core/file_io.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::json;

// Returns false so that a check can report and leave in one statement. The error pointer may be
// null.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// The tree's own relative paths only: outside input must not reach files beside the tree.
bool IsSafeRelative(const std::string& p) {
  // Accepts "a/b" and refuses "/a", "a//b", "a/../b" and backslashes. An empty string is refused
  // too, which is how callers catch a missing key read through Text.
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos) return false;
  std::stringstream ss(p);
  std::string seg;
  while (std::getline(ss, seg, '/'))
    if (seg.empty() || seg == "." || seg == "..") return false;
  // getline yields no empty last segment for "a/", so the trailing slash needs its own test.
  return p.back() != '/';
}

// The root alone does not count; something must follow it.
bool UnderRoot(const std::string& p) { return p.rfind(kAssetRoot, 0) == 0 && p.size() > std::string(kAssetRoot).size(); }

// Leaves out names starting with a dot and names ending in ".meta", for files and folders alike.
bool Skipped(const fs::path& p) {
  std::string n = p.filename().string();
  return n.empty() || n.front() == '.' || (n.size() > 5 && n.compare(n.size() - 5, 5, ".meta") == 0);
}

std::string Slashed(const fs::path& rel) { return rel.generic_string(); }

// Regular files below `dir` (recursively), as tree-relative "/" paths, sorted.
std::vector<std::string> FilesUnder(const fs::path& root, const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (Skipped(it->path())) {
      // Without this the walk would still descend into the skipped folder and pick up its files.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back(Slashed(fs::relative(it->path(), root)));
  }
  // Directory iteration has no defined order; sorting makes the result independent of the file
  // system.
  std::sort(out.begin(), out.end());
  return out;
}

// Missing keys leave the outputs as they were, so the caller's defaults stand. Tags are appended
// to what the list already holds.
bool ReadTags(const Json& j, const std::string& where, std::vector<std::string>* tags, bool* packaged,
              std::string* error) {
  if (auto t = j.find("tags"); t != j.end()) {
    if (!t->is_array()) return Fail(error, where + ": \"tags\" is not an array");
    for (auto& v : *t) {
      if (!v.is_string()) return Fail(error, where + ": a tag is not a text");
      tags->push_back(v.get<std::string>());
    }
  }
  if (auto p = j.find("packaged"); p != j.end()) {
    if (!p->is_boolean()) return Fail(error, where + ": \"packaged\" is not true or false");
    *packaged = p->get<bool>();
  }
  return true;
}

// A missing key and a value of another type both give an empty string, so callers that require the
// key must test for that.
std::string Text(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ParseBundleRule(const Json& b, const std::string& where, PackRule* rule, std::string* error) {
  if (!b.is_object()) return Fail(error, where + " is not an object");
  rule->path = Text(b, "path");
  if (!IsSafeRelative(rule->path) || !UnderRoot(rule->path))
    return Fail(error, where + ": \"path\" must be a path under " + std::string(kAssetRoot) + " without . or ..");
  // Only an absent mode means "folder". A mode that is not a string becomes empty text and ends in
  // the unknown mode error below.
  std::string mode = b.contains("mode") ? Text(b, "mode") : "folder";
  if (mode == "folder") rule->mode = PackRule::Mode::Folder;
  else if (mode == "files") rule->mode = PackRule::Mode::Files;
  else if (mode == "subfolders") rule->mode = PackRule::Mode::Subfolders;
  else return Fail(error, where + ": unknown mode \"" + mode + "\" (folder, files or subfolders)");
  if (auto c = b.find("compression"); c != b.end()) {
    // A value that is not a string becomes empty here and fails the next check, so it cannot pass
    // for a default.
    const std::string how = c->is_string() ? c->get<std::string>() : std::string();
    if (how != "deflate" && how != "store")
      return Fail(error, where + ": \"compression\" is not \"deflate\" or \"store\"");
    rule->store = how == "store";
  }
  return ReadTags(b, where, &rule->tags, &rule->packaged, error);
}

bool ParseScriptRule(const Json& s, const std::string& where, ScriptRule* rule, std::string* error) {
  if (!s.is_object()) return Fail(error, where + " is not an object");
  rule->source = Text(s, "source");
  rule->asset = Text(s, "asset");
  rule->bundle = Text(s, "bundle");
  if (!IsSafeRelative(rule->source))
    return Fail(error, where + ": \"source\" must be a relative folder without . or ..");
  if (!IsSafeRelative(rule->asset) || !UnderRoot(rule->asset))
    return Fail(error, where + ": \"asset\" must be a file path under " + std::string(kAssetRoot));
  // The default bundle is the folder holding the asset: "Assets/lua/main.zip" gives "Assets/lua".
  // For an asset directly under the root this would be the root itself, which the next check
  // refuses.
  if (rule->bundle.empty()) rule->bundle = rule->asset.substr(0, rule->asset.rfind('/'));
  if (!IsSafeRelative(rule->bundle) || !UnderRoot(rule->bundle))
    return Fail(error, where + ": \"bundle\" must be a path under " + std::string(kAssetRoot));
  std::vector<std::string> tags;  // script bundles are tagged "lua" by the planner
  return ReadTags(s, where, &tags, &rule->packaged, error);
}

// The file is an absolute path, unlike the other paths in the rules. The package is optional and
// serves only the message of CheckSystemFile; whether the file exists is tested when planning.
bool ParseSystemFileRule(const Json& s, const std::string& where, SystemFileRule* rule, std::string* error) {
  if (!s.is_object()) return Fail(error, where + " is not an object");
  rule->asset = Text(s, "asset");
  rule->file = Text(s, "file");
  rule->package = Text(s, "package");
  if (!IsSafeRelative(rule->asset) || !UnderRoot(rule->asset))
    return Fail(error, where + ": \"asset\" must be a file path under " + std::string(kAssetRoot));
  if (rule->file.empty() || rule->file.front() != '/' || rule->file.find("/../") != std::string::npos)
    return Fail(error, where + ": \"file\" must be an absolute path on the packing machine");
  return true;
}

// The bundle folder a rule gives to one of its asset paths, as the walk of the tree would.
std::string BundlePathIn(const PackRule& rule, const std::string& asset) {
  // Needs an asset that Covers accepts, since the substr below skips the rule path and its slash.
  // For a subfolders rule on "Assets/ui", "Assets/ui/icons/a.png" gives "Assets/ui/icons" and
  // "Assets/ui/a.png" gives "Assets/ui". This must match the grouping in PlanBundles, or a system
  // file would land in a different bundle from its neighbours.
  if (asset == rule.path || rule.mode == PackRule::Mode::Folder) return rule.path;
  if (rule.mode == PackRule::Mode::Files) return asset;
  std::string rest = asset.substr(rule.path.size() + 1);
  size_t slash = rest.find('/');
  return slash == std::string::npos ? rule.path : rule.path + "/" + rest.substr(0, slash);
}

bool Covers(const PackRule& rule, const std::string& asset) {
  // The added slash keeps a rule for "Assets/ui" from covering "Assets/ui2/a.png".
  return asset == rule.path || asset.rfind(rule.path + "/", 0) == 0;
}

}  // namespace

bool CheckSystemFile(const SystemFileRule& rule, std::string* error) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as missing instead of
  // throwing.
  if (fs::is_regular_file(rule.file, ec)) return true;
  std::string from = rule.package.empty() ? "" : " (Debian package " + rule.package + ", which scripts/setup-deps installs)";
  return Fail(error, rule.asset + " comes from the system file " + rule.file + from + ", which is missing here");
}

// The pointer leads into systemFiles and holds only until that vector changes. Parse uses the null
// result to detect repeated assets.
const SystemFileRule* PackRules::SystemFileOf(const std::string& asset) const {
  for (auto& f : systemFiles)
    if (f.asset == asset) return &f;
  return nullptr;
}

// Removes the asset root wherever it occurs, not just at the front, and lowers the case:
// "UI/Main-Menu" becomes "ui_main_menu.ab". Different paths can share a name, as "a-b" and "a/b"
// do; PlanBundles reports such a clash between rules.
std::string BundleNameOf(const std::string& assetPath) {
  std::string name;
  const std::string root = kAssetRoot;
  for (size_t i = 0; i < assetPath.size();) {
    if (assetPath.compare(i, root.size(), root) == 0) {
      i += root.size();
      continue;
    }
    char c = assetPath[i++];
    if (c == '/' || c == '-') c = '_';
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name + ".ab";
}

std::optional<PackRules> PackRules::Parse(const std::string& json, std::string* error) {
  // The false argument turns exceptions off, so malformed text comes back as a discarded value.
  Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Fail(error, "the pack rules are not a JSON object");
    return std::nullopt;
  }
  PackRules r;
  if (j.contains("data")) {
    if (!j["data"].is_string() || !IsSafeRelative(j["data"].get<std::string>())) {
      Fail(error, "\"data\" is not a relative folder inside the source tree");
      return std::nullopt;
    }
    r.data = j["data"].get<std::string>();
  }
  if (j.contains("include")) {
    const Json& inc = j["include"];
    bool ok = inc.is_array();
    for (size_t i = 0; ok && i < inc.size(); ++i) {
      // Relative, so that the same tree works wherever it is checked out; ".." is what reaches
      // a sibling tree.
      std::string p = inc[i].is_string() ? inc[i].get<std::string>() : "";
      // Looser than IsSafeRelative: ".." is allowed because an included tree may lie beside this
      // one.
      ok = !p.empty() && p.front() != '/' && p.find('\\') == std::string::npos;
      if (ok) r.include.push_back(p);
    }
    if (!ok) {
      Fail(error, "\"include\" must be an array of relative folders");
      return std::nullopt;
    }
  }
  // A named value, so that the references below have something to bind to until the function ends.
  // The contains tests matter as well: operator[] on a non-const object would insert a null for a
  // missing key.
  const Json empty = Json::array();
  const Json& bundles = j.contains("bundles") ? j["bundles"] : empty;
  const Json& scripts = j.contains("scripts") ? j["scripts"] : empty;
  if (!bundles.is_array() || !scripts.is_array()) {
    Fail(error, "\"bundles\" and \"scripts\" must be arrays");
    return std::nullopt;
  }
  for (size_t i = 0; i < bundles.size(); ++i) {
    PackRule rule;
    if (!ParseBundleRule(bundles[i], "bundle rule " + std::to_string(i), &rule, error)) return std::nullopt;
    r.bundles.push_back(std::move(rule));
  }
  for (size_t i = 0; i < scripts.size(); ++i) {
    ScriptRule rule;
    if (!ParseScriptRule(scripts[i], "script rule " + std::to_string(i), &rule, error)) return std::nullopt;
    r.scripts.push_back(std::move(rule));
  }
  if (j.contains("systemFiles")) {
    if (!j["systemFiles"].is_array()) {
      Fail(error, "\"systemFiles\" must be an array");
      return std::nullopt;
    }
    for (size_t i = 0; i < j["systemFiles"].size(); ++i) {
      SystemFileRule rule;
      if (!ParseSystemFileRule(j["systemFiles"][i], "system file " + std::to_string(i), &rule, error)) return std::nullopt;
      // Checked before the rule is added, as it would otherwise find itself.
      if (r.SystemFileOf(rule.asset)) {
        Fail(error, "system file " + std::to_string(i) + ": " + rule.asset + " is named twice");
        return std::nullopt;
      }
      r.systemFiles.push_back(std::move(rule));
    }
  }
  return r;
}

std::optional<PackRules> PackRules::Load(const std::string& file, std::string* error) {
  auto text = ReadWholeFile(file);
  if (!text) {
    Fail(error, file + ": cannot read the pack rules");
    return std::nullopt;
  }
  auto r = Parse(*text, error);
  // Puts the file name in front of the message from Parse, which sees only the text.
  if (!r && error) *error = file + ": " + *error;
  return r;
}

// The source root comes first and the includes follow in order. PlanBundles depends on this when
// it pairs root r with include[r - 1].
std::vector<std::string> PackRules::AssetRoots(const std::string& sourceRoot) const {
  std::vector<std::string> out{sourceRoot};
  for (auto& inc : include) out.push_back((fs::path(sourceRoot) / inc).lexically_normal().string());
  return out;
}

std::vector<std::string> PackRules::ScriptAssetPaths() const {
  std::vector<std::string> out;
  for (auto& s : scripts) out.push_back(s.asset);
  return out;
}

std::vector<std::string> PlannedBundle::AssetPaths() const {
  std::vector<std::string> out;
  for (auto& [asset, file] : files) out.push_back(asset);
  out.insert(out.end(), scriptAssets.begin(), scriptAssets.end());
  return out;
}

// Bundles come out in the order in which they are first made. The first bundle rule to reach a
// file keeps it, so a narrow rule has to stand before a broad one that also matches.
std::optional<std::vector<PlannedBundle>> PlanBundles(const std::string& sourceRoot, const PackRules& rules,
                                                      std::string* error, std::string* warnings) {
  const fs::path root(sourceRoot);
  std::vector<PlannedBundle> out;
  // Holds positions instead of pointers, because out may reallocate as it grows. For the same
  // reason a pointer from bundleFor is good only until the next bundle is added.
  std::map<std::string, size_t> byName;
  std::map<std::string, std::string> ruleOfName;  // bundle name -> the rule path that made it
  // Asset paths already placed. A later bundle rule silently passes over them, but a system file
  // or script archive that meets one is an error.
  std::set<std::string> owned;
  auto warn = [&](const std::string& w) {
    if (warnings) *warnings += w + "\n";
  };
  // Returns a new bundle, or an existing one when a script rule may join it; otherwise null with
  // the error set.
  auto bundleFor = [&](const std::string& name, const std::string& rulePath, bool script) -> PlannedBundle* {
    auto it = byName.find(name);
    if (it != byName.end()) {
      PlannedBundle& b = out[it->second];
      // Script rules may share a bundle; anything else sharing a name is two rules colliding.
      if (script && b.files.empty()) return &b;
      Fail(error, "rules " + ruleOfName[name] + " and " + rulePath + " both make the bundle " + name);
      return nullptr;
    }
    byName[name] = out.size();
    ruleOfName[name] = rulePath;
    out.push_back(PlannedBundle{name, {}, false, false, {}, {}, {}});
    return &out.back();
  };

  // Asset path -> the file it is read from, relative to this tree, over all the asset roots.
  std::map<std::string, std::string> sourceOf;
  {
    const std::vector<std::string> roots = rules.AssetRoots(sourceRoot);
    for (size_t r = 0; r < roots.size(); ++r) {
      std::error_code ec;
      const fs::path assets = fs::path(roots[r]) / "Assets";
      // An included folder must exist, but neither it nor the source root needs an Assets folder;
      // a root without one adds nothing.
      if (r > 0 && !fs::is_directory(roots[r], ec)) {
        Fail(error, "included tree " + rules.include[r - 1] + ": no such folder");
        return std::nullopt;
      }
      if (!fs::is_directory(assets, ec)) continue;
      for (auto& f : FilesUnder(roots[r], assets)) {
        // The key stays the plain asset path while the value says where to read it: "Assets/a.png"
        // from the include "../shared" is stored as "../shared/Assets/a.png".
        const std::string file = r == 0 ? f : Slashed(fs::path(rules.include[r - 1]) / f);
        auto [it, added] = sourceOf.emplace(f, file);
        if (!added) {
          Fail(error, f + " is in two trees (" + it->second + " and " + file + "); shared content has one place");
          return std::nullopt;
        }
      }
    }
  }
  // The files of a folder (or the one file) of the merged trees, sorted.
  auto filesIn = [&](const std::string& dir) {
    std::vector<std::string> out;
    const std::string prefix = dir + "/";
    // Keys with a common prefix are neighbours in the sorted map, so the run starts at lower_bound
    // and ends at the first key without it.
    for (auto it = sourceOf.lower_bound(prefix); it != sourceOf.end() && it->first.rfind(prefix, 0) == 0; ++it)
      out.push_back(it->first);
    return out;
  };

  for (auto& rule : rules.bundles) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;  // bundle path -> files
    const std::vector<std::string> below = filesIn(rule.path);
    // A rule that names a file makes one bundle of it, whatever its mode.
    if (sourceOf.count(rule.path)) {
      groups.push_back({rule.path, {rule.path}});
    } else if (below.empty()) {
      warn("pack rule " + rule.path + ": no such file or folder; skipped");
      continue;
    } else if (rule.mode == PackRule::Mode::Folder) {
      groups.push_back({rule.path, below});
    } else if (rule.mode == PackRule::Mode::Files) {
      for (auto& f : below) groups.push_back({f, {f}});
    } else {
      // Loose files of the folder make one bundle, each direct subfolder another.
      std::vector<std::string> loose;
      std::map<std::string, std::vector<std::string>> subdirs;
      for (auto& f : below) {
        // Searching starts after the rule path and its slash. For the rule "Assets/ui",
        // "Assets/ui/a.png" has no further slash and is loose, while "Assets/ui/icons/b.png" goes
        // to the group "Assets/ui/icons".
        auto slash = f.find('/', rule.path.size() + 1);
        if (slash == std::string::npos) loose.push_back(f);
        else subdirs[f.substr(0, slash)].push_back(f);
      }
      if (!loose.empty()) groups.push_back({rule.path, loose});
      for (auto& [d, files] : subdirs) groups.push_back({d, files});
    }
    for (auto& [bundlePath, files] : groups) {
      std::vector<std::string> mine;
      for (auto& f : files)
        if (owned.insert(f).second) mine.push_back(f);
      std::string name = BundleNameOf(bundlePath);
      // Tested before bundleFor, so a group whose files were all taken earlier neither makes an
      // empty bundle nor claims its name.
      if (mine.empty()) {
        warn("bundle " + name + " (" + bundlePath + "): no files left for it; skipped");
        continue;
      }
      PlannedBundle* b = bundleFor(name, bundlePath, false);
      if (!b) return std::nullopt;
      b->tags = rule.tags;
      b->packaged = rule.packaged;
      b->store = rule.store;
      for (auto& f : mine) b->files[f] = sourceOf[f];
    }
  }
  // Handled after the bundle rules so that a system file can join a bundle they have made.
  for (auto& sf : rules.systemFiles) {
    if (!CheckSystemFile(sf, error)) return std::nullopt;
    if (!owned.insert(sf.asset).second) {
      Fail(error, sf.asset + " is both a file of the tree and a system file (" + sf.file + "): keep one");
      return std::nullopt;
    }
    // Takes the first covering rule, in the same order of precedence as files of the tree.
    auto rule = std::find_if(rules.bundles.begin(), rules.bundles.end(), [&](auto& r) { return Covers(r, sf.asset); });
    if (rule == rules.bundles.end()) {
      Fail(error, "system file " + sf.asset + ": no bundle rule covers it");
      return std::nullopt;
    }
    std::string bundlePath = BundlePathIn(*rule, sf.asset), name = BundleNameOf(bundlePath);
    PlannedBundle* b = nullptr;
    // Looks the bundle up directly, because bundleFor would report the existing name as a clash.
    // In the other branch the name is known to be new, so bundleFor cannot return null.
    if (auto it = byName.find(name); it != byName.end()) b = &out[it->second];
    else {
      b = bundleFor(name, bundlePath, false);
      b->tags = rule->tags;
      b->packaged = rule->packaged;
      b->store = rule->store;
    }
    // This value is an absolute path, whereas files of the tree are stored relative to the source
    // root.
    b->files[sf.asset] = sf.file;
  }
  for (auto& s : rules.scripts) {
    std::error_code ec;
    // Script folders are looked up under the source root only, not in the included trees.
    if (!fs::is_directory(root / s.source, ec)) {
      Fail(error, "script rule " + s.asset + ": no script folder " + s.source);
      return std::nullopt;
    }
    if (!owned.insert(s.asset).second) {
      Fail(error, "script archive " + s.asset + " is also a file of another bundle or script rule");
      return std::nullopt;
    }
    PlannedBundle* b = bundleFor(BundleNameOf(s.bundle), s.bundle, true);
    if (!b) return std::nullopt;
    // Script rules may share a bundle, so the tag is added only once.
    if (std::find(b->tags.begin(), b->tags.end(), "lua") == b->tags.end()) b->tags.push_back("lua");
    // One packaged rule is enough to make the shared bundle packaged; a later rule cannot undo it.
    b->packaged = b->packaged || s.packaged;
    b->scriptAssets.push_back(s.asset);
    b->scripts[s.asset] = s.source;
  }
  return out;
}

// Entry names are relative to the folder, and the names that Skipped leaves out are left out here
// too. One unreadable file abandons the archive and returns an empty string with the error set.
std::string ZipScriptFolder(const std::string& folder, std::string* error) {
  std::map<std::string, std::string> entries;
  const fs::path dir(folder);
  for (auto& rel : FilesUnder(dir, dir)) {
    auto bytes = ReadWholeFile((dir / rel).string());
    if (!bytes) {
      Fail(error, "cannot read " + (dir / rel).string());
      return {};
    }
    entries[rel] = std::move(*bytes);
  }
  return BuildZip(entries, error);
}

}  // namespace engine
