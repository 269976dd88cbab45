/*
 * Builds the complete output in a staging folder next to OUT and swaps it in only after every step
 * has succeeded. The pack rules become a plan of bundles, whose file maps are then rewritten in
 * memory: navigation sources take their baked names, and atlas pictures give way to generated
 * pages. Each planned bundle is then zipped and described by name, size and hash in one manifest,
 * which is serialized once and signed before anything reaches the stage. Failures travel up as
 * false with the cause in `error`, and the outermost call removes the stage.
 */
#include "tools/orvan-pack/build_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_archive.h"
#include "engine/assets/manifest.h"
#include "engine/assets/pack_rules.h"
#include "engine/core/digest.h"
#include "engine/core/file_io.h"
#include "tools/orvan-pack/bake_navigation.h"
#include "host/assets/ui_atlas_pack.h"

namespace orvan_pack {
namespace fs = std::filesystem;
using OrvanClient::AtlasSource;
using OrvanClient::IsAtlasPicture;
using OrvanClient::kAtlasSourceFile;
using OrvanClient::PackAtlas;
namespace {

// Creates missing parent folders and replaces an existing file. A failure to create the folder is
// not reported by itself, because opening the file then fails and the write check catches it. The
// flush is tested too, since buffered bytes may only meet a full disk at that point.
bool WriteFile(const fs::path& path, const std::string& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !(out.flush())) {
    error = path.string() + ": cannot write";
    return false;
  }
  return true;
}

// An explicit option wins, even when it is 0. The environment value counts only when it parses to
// its end as a positive number: "1700000000" is taken, while "17x", "0" and "-5" fall through to
// the clock.
int64_t ChooseTimestamp(const BuildOptions& o) {
  if (o.timestamp) return *o.timestamp;
  if (const char* e = std::getenv("SOURCE_DATE_EPOCH"); e && *e) {
    char* end = nullptr;
    long long v = std::strtoll(e, &end, 10);
    if (end && *end == '\0' && v > 0) return v;
  }
  return static_cast<int64_t>(std::time(nullptr));
}

// An earlier build (or nothing) may be replaced; anything else in OUT is the user's.
bool Replaceable(const fs::path& out) {
  std::error_code ec;
  if (!fs::exists(out, ec)) return true;
  if (!fs::is_directory(out, ec)) return false;
  if (fs::is_empty(out, ec)) return true;
  // Both files must be present, one from each half of the output, so a folder that merely has a
  // bundles/ or a data/ of its own does not pass.
  return fs::exists(out / "bundles" / "manifest.json", ec) && fs::exists(out / "data" / "manifest.pub", ec);
}

// A finished bundle kept in memory until the manifest is signed. `info` describes exactly `bytes`,
// so the two must change together; `packaged` asks for a second copy under data/bundles.
struct Built {
  engine::BundleInfo info;
  std::string bytes;
  bool packaged = false;
};

// Gathers every entry of one bundle as asset path to bytes, then zips them. The sorted map hands
// the entries to the zip in the same order each time, whatever order they were found in.
bool BuildBundle(const fs::path& src, const engine::PlannedBundle& plan, const std::map<std::string, std::string>& generated,
                 const TreeReader& readTree, Built& out, std::string& error) {
  std::map<std::string, std::string> entries = generated;
  for (auto& [asset, file] : plan.files) {
    auto bytes = engine::ReadWholeFile((src / file).string());
    if (!bytes) {
      error = (src / file).string() + ": cannot read";
      return false;
    }
    // The source file's extension is tested, not the asset path: by now Build has renamed the key
    // to ".navmesh", while `file` still ends in ".navsource".
    if (std::string_view(file).ends_with(kNavSourceExt)) {
      std::string why;
      std::string baked = BakeNavSource(*bytes, why, readTree);
      if (baked.empty()) {
        error = (src / file).string() + ": " + why;
        return false;
      }
      bytes = std::move(baked);
    }
    entries[asset] = std::move(*bytes);
  }
  for (auto& [asset, folder] : plan.scripts) {
    std::string why;
    std::string zipped = engine::ZipScriptFolder((src / folder).string(), &why);
    if (zipped.empty()) {
      error = "script folder " + (src / folder).string() + ": " + why;
      return false;
    }
    entries[asset] = std::move(zipped);
  }
  std::string why;
  out.bytes = engine::BuildZip(entries, &why, plan.store);
  if (out.bytes.empty()) {
    error = "bundle " + plan.name + ": " + why;
    return false;
  }
  out.info.name = plan.name;
  out.info.size = static_cast<int64_t>(out.bytes.size());
  out.info.sha256 = engine::Sha256Hex(out.bytes);
  out.info.tags = plan.tags;
  // Script archives are entries of the zip but are left out here; the plan's own list of script
  // assets is appended after the sorted file paths instead.
  for (auto& [asset, bytes] : entries)
    if (!plan.scripts.count(asset)) out.info.assets.push_back(asset);
  out.info.assets.insert(out.info.assets.end(), plan.scriptAssets.begin(), plan.scriptAssets.end());
  out.packaged = plan.packaged;
  return true;
}

// "a/b/c.png" gives "a/b". A path without a slash comes back whole, because rfind then yields
// npos.
std::string FolderOf(const std::string& asset) { return asset.substr(0, asset.rfind('/')); }

// Folders with an atlas.json ship their pictures packed: the pictures and the settings leave the
// bundle, the pages and the atlas descriptor join it.
bool PackAtlases(const fs::path& src, std::vector<engine::PlannedBundle>& plan,
                 std::map<std::string, std::map<std::string, std::string>>& generated, std::string& error) {
  const std::string settingsName = std::string("/") + kAtlasSourceFile;
  for (auto& p : plan) {
    std::vector<std::string> folders;
    // The folders are collected first because the work below erases entries from this same map.
    for (auto& [asset, file] : p.files)
      if (std::string_view(asset).ends_with(settingsName)) folders.push_back(FolderOf(asset));
    for (const std::string& folder : folders) {
      AtlasSource source{folder, {}, {}};
      const std::string settingsFile = p.files[folder + settingsName];
      auto settings = engine::ReadWholeFile((src / settingsFile).string());
      if (!settings) {
        error = (src / settingsFile).string() + ": cannot read";
        return false;
      }
      source.settings = std::move(*settings);
      p.files.erase(folder + settingsName);
      // All bundles are searched, not just this one, so a picture that the rules put elsewhere
      // stops the build instead of shipping loose. The folder must match exactly: a picture in
      // "ui/bag/more" is not part of the atlas of "ui/bag".
      for (auto& other : plan)
        for (auto it = other.files.begin(); it != other.files.end();) {
          if (FolderOf(it->first) != folder || !IsAtlasPicture(it->first)) {
            ++it;
            continue;
          }
          if (&other != &p) {
            error = folder + ": the atlas's pictures must be in its bundle, " + p.name + ", not in " + other.name +
                    " (pack the atlas folder as one bundle)";
            return false;
          }
          auto bytes = engine::ReadWholeFile((src / it->second).string());
          if (!bytes) {
            error = (src / it->second).string() + ": cannot read";
            return false;
          }
          // Pictures are keyed by bare file name; the extra 1 skips the slash, so "ui/bag/red.png"
          // in folder "ui/bag" becomes "red.png".
          source.pictures[it->first.substr(folder.size() + 1)] = std::move(*bytes);
          it = other.files.erase(it);
        }
      std::map<std::string, std::string> packed;
      if (!PackAtlas(source, packed, error)) return false;
      for (auto& [asset, bytes] : packed) {
        // Checked after the pictures have left the map, so a page may take the name of a picture
        // that was just packed, but not that of a file still shipping.
        if (p.files.count(asset)) {
          error = (src / p.files[asset]).string() + ": the atlas of " + folder + " writes this file; remove it from the tree";
          return false;
        }
        generated[p.name][asset] = std::move(bytes);
      }
    }
  }
  return true;
}

// Fills `stage` with the whole output. The key is resolved and read first, so a missing one fails
// before any content is planned or baked.
bool Build(const BuildOptions& o, const fs::path& stage, std::string& error, std::string& warnings) {
  const fs::path src(o.source);
  std::string keyFile = SigningKeyFile(o.keyFile);
  if (keyFile.empty()) {
    error = "no signing key: pass --key FILE or set ORVAN_PACK_SIGNING_KEY to a PEM Ed25519 private key "
            "(orvan-pack keygen makes one)";
    return false;
  }
  auto key = engine::ReadWholeFile(keyFile);
  if (!key) {
    error = keyFile + ": cannot read the signing key";
    return false;
  }
  std::string publicKey, why;
  // The public key is derived from the private one, so the manifest.pub written below matches the
  // signature without a second input.
  if (!engine::PublicKeyOf(*key, &publicKey, &why)) {
    error = keyFile + ": " + why;
    return false;
  }
  auto rules = engine::PackRules::Load((src / engine::kPackRulesFile).string(), &why);
  if (!rules) {
    error = why;
    return false;
  }
  auto plan = engine::PlanBundles(src.string(), *rules, &why, &warnings);
  if (!plan) {
    error = why;
    return false;
  }

  // Navigation sources ship baked, under the data's own extension.
  for (auto& p : *plan) {
    // The map is rebuilt because its keys change. "level.navmesh" sorts before "level.navsource",
    // so with both in one bundle the emplace fails at the source and the error names that file.
    std::map<std::string, std::string> files;
    for (auto& [asset, file] : p.files) {
      std::string name = std::string_view(asset).ends_with(kNavSourceExt) ? BakedNavAssetPath(asset) : asset;
      if (!files.emplace(name, file).second) {
        error = (src / file).string() + ": bakes to " + name + ", which the tree already has";
        return false;
      }
    }
    p.files = std::move(files);
  }

  std::map<std::string, std::map<std::string, std::string>> generated;  // bundle -> asset path -> bytes
  if (!PackAtlases(src, *plan, generated, error)) return false;

  // Navigation sources name the meshes they are baked from by asset path: files of the planned
  // bundles, or other files of the tree under "Assets/" (meshes only the bake needs).
  std::map<std::string, std::string> treeFiles;  // asset path -> file
  // Filled after the atlases are packed, so it reflects the final plan. Where two bundles hold the
  // same asset path, insert keeps the first.
  for (auto& p : *plan) treeFiles.insert(p.files.begin(), p.files.end());
  const TreeReader readTree = [&](const std::string& asset) -> std::optional<std::string> {
    auto it = treeFiles.find(asset);
    if (it != treeFiles.end()) return engine::ReadWholeFile((src / it->second).string());
    // Only inside the tree's own asset folder, whatever dots the path holds.
    const fs::path rel = fs::path(asset).lexically_normal();
    // The path is normalized before the test, so "Assets/../pack_rules.json" turns into
    // "pack_rules.json" and is refused.
    if (!rel.generic_string().starts_with("Assets/")) return std::nullopt;
    return engine::ReadWholeFile((src / rel).string());
  };

  engine::Manifest manifest;
  manifest.versionsTimestamp = ChooseTimestamp(o);
  std::vector<Built> built;
  for (auto& p : *plan) {
    Built b;
    if (!BuildBundle(src, p, generated[p.name], readTree, b, error)) return false;
    manifest.bundles.push_back(b.info);
    built.push_back(std::move(b));
  }
  manifest.Index();
  // The signature covers this exact string, and the same string is written to both manifest files.
  // Any change to the manifest has to come before this line.
  const std::string manifestText = manifest.Serialize();
  std::string signature;
  if (!engine::SignManifest(manifestText, *key, &signature, &why)) {
    error = keyFile + ": " + why;
    return false;
  }
  signature += "\n";
  const std::string versions = std::to_string(manifest.versionsTimestamp) + "\n";

  const fs::path bundles = stage / "bundles", data = stage / "data";
  for (auto& b : built)
    if (!WriteFile(bundles / b.info.name, b.bytes, error)) return false;
  if (!WriteFile(bundles / "manifest.json", manifestText, error) ||
      !WriteFile(bundles / "manifest.sig", signature, error) || !WriteFile(bundles / "versions", versions, error))
    return false;

  std::error_code ec;
  const fs::path dataSrc = src / rules->data;
  if (fs::is_directory(dataSrc, ec)) {
    // The data folder is copied before the build's own files are written, so a manifest.pub or
    // versions file in the source is replaced by the new one.
    fs::copy(dataSrc, data, fs::copy_options::recursive, ec);
    if (ec) {
      error = dataSrc.string() + ": cannot copy the data folder: " + ec.message();
      return false;
    }
  } else {
    warnings += "no data folder " + dataSrc.string() + "; the packaged data directory holds only the key\n";
    fs::create_directories(data, ec);
  }
  if (!WriteFile(data / "manifest.pub", publicKey, error) || !WriteFile(data / "versions", versions, error))
    return false;
  bool anyPackaged = false;
  for (auto& b : built)
    if (b.packaged) {
      anyPackaged = true;
      if (!WriteFile(data / "bundles" / b.info.name, b.bytes, error)) return false;
    }
  // The packaged data gets the full manifest, including bundles it does not hold, because the
  // signature is valid only for the whole text.
  if (anyPackaged && (!WriteFile(data / "bundles" / "manifest.json", manifestText, error) ||
                      !WriteFile(data / "bundles" / "manifest.sig", signature, error)))
    return false;
  return true;
}

}  // namespace

// Returns an empty string when neither source is set, which Build reports as a missing key.
std::string SigningKeyFile(const std::string& option) {
  if (!option.empty()) return option;
  const char* e = std::getenv("ORVAN_PACK_SIGNING_KEY");
  return e ? e : "";
}

bool BuildContent(const BuildOptions& options, std::string& error, std::string& warnings) {
  const fs::path out = fs::absolute(options.out);
  if (!Replaceable(out)) {
    error = out.string() + " exists and is not an earlier orvan-pack build; choose an empty or new folder";
    return false;
  }
  std::error_code ec;
  fs::path stage = out;
  // For "/x/out" and process 42 the stage is "/x/out.partial-42". Being a sibling of OUT, it can
  // be moved into place by a rename, and the process number keeps parallel runs apart.
  stage += ".partial-" + std::to_string(::getpid());
  fs::remove_all(stage, ec);
  if (!fs::create_directories(stage, ec)) {
    error = stage.string() + ": cannot create: " + ec.message();
    return false;
  }
  if (!Build(options, stage, error, warnings)) {
    fs::remove_all(stage, ec);
    return false;
  }
  // A rename cannot replace a folder that still has content, so the earlier build is removed
  // first, and only now that the new one is complete.
  fs::remove_all(out, ec);
  fs::rename(stage, out, ec);
  if (ec) {
    error = out.string() + ": cannot move the build into place: " + ec.message();
    fs::remove_all(stage, ec);
    return false;
  }
  return true;
}

bool KeyGen(const std::string& privateKeyFile, const std::string& publicKeyFile, std::string& error) {
  std::string priv, pub, why;
  if (!engine::GenerateSigningKeyPair(&priv, &pub, &why)) {
    error = why;
    return false;
  }
  std::error_code ec;
  if (fs::exists(privateKeyFile, ec)) {
    error = privateKeyFile + " exists; a signing key is never overwritten";
    return false;
  }
  // The private key is created readable by its owner only, before any byte is written.
  int fd = ::open(privateKeyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  // O_EXCL makes the open fail if the file has appeared since the check above. A short write or a
  // failed close also counts as failure, so a truncated key is not reported as written.
  bool written = fd >= 0 && ::write(fd, priv.data(), priv.size()) == static_cast<ssize_t>(priv.size());
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    error = privateKeyFile + ": cannot write the private key";
    return false;
  }
  return WriteFile(publicKeyFile, pub, error);
}

}  // namespace orvan_pack
