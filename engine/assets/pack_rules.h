#pragma once
// Pack rules: which folders and files of a content source tree become which bundles, and which
// script folders become script archives. orvan-pack builds bundles from them; simulation mode
// reads the same file so that scripts are found under the same asset paths without packing.
// The file is "pack_rules.json" at the root of the source tree; docs/formats.md describes it.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

inline constexpr const char* kAssetRoot = "Assets/AssetPackage/";
inline constexpr const char* kPackRulesFile = "pack_rules.json";

// Bundle file name of an asset path or folder: remove every "Assets/AssetPackage/", "/" and "-"
// become "_", lower case, then ".ab" (Assets/AssetPackage/UI/Main-Panel/bg.png gives
// ui_main_panel_bg.png.ab). The same rule maps a configured preload path onto its bundle.
std::string BundleNameOf(const std::string& assetPath);

struct PackRule {
  enum class Mode { Folder, Files, Subfolders };
  std::string path;  // full asset path of a folder or a file, "Assets/AssetPackage/..."
  Mode mode = Mode::Folder;
  std::vector<std::string> tags;
  bool packaged = false;  // also shipped inside the packaged data directory
  // Entries stored rather than deflated: for large assets that are read whole at every boot (a
  // font), where inflating costs more time than the bigger download once.
  bool store = false;
};

struct ScriptRule {
  std::string source;  // script root folder, relative to the source tree
  std::string asset;   // full asset path of the archive, "Assets/AssetPackage/lua/lua_main.bytes"
  std::string bundle;  // bundle folder the name derives from; default: the asset's folder
  bool packaged = false;
};

// A file the tree does not hold but takes from the system at pack time (a font from a Debian
// font package, so that its bytes are not kept in the repository). It joins the bundle that the
// bundle rules give its asset path.
struct SystemFileRule {
  std::string asset;    // full asset path, "Assets/AssetPackage/default/default.ttf"
  std::string file;     // absolute path on the packing machine
  std::string package;  // the Debian package that installs it, for the error when it is missing
};

struct PackRules {
  std::string data = "data";  // packaged data folder, relative to the source tree
  // Other source trees (relative to this one, ".." allowed) whose "Assets/AssetPackage/" files
  // join this tree's as if they were its own: content shared by several trees. Their own rules,
  // scripts and data are not used. A file that two of the trees both have is refused.
  std::vector<std::string> include;

  // The folders asset files are read from: the tree itself, then each included tree.
  std::vector<std::string> AssetRoots(const std::string& sourceRoot) const;
  std::vector<PackRule> bundles;
  std::vector<ScriptRule> scripts;
  std::vector<SystemFileRule> systemFiles;

  // The system file behind an asset path, or null.
  const SystemFileRule* SystemFileOf(const std::string& asset) const;

  // Paths are checked: relative, "/" separated, no "." or ".." segment; asset paths under the root.
  static std::optional<PackRules> Parse(const std::string& json, std::string* error);
  static std::optional<PackRules> Load(const std::string& file, std::string* error);

  // Full asset paths of the script archives, in rule order.
  std::vector<std::string> ScriptAssetPaths() const;
};

// Whether a system file exists; false and `error` naming the asset, the file and the package.
bool CheckSystemFile(const SystemFileRule& rule, std::string* error);

struct PlannedBundle {
  std::string name;
  std::vector<std::string> tags;
  bool packaged = false;
  bool store = false;  // entries stored, not deflated
  std::map<std::string, std::string> files;    // asset path -> source file (relative to the tree, or a system file's absolute path)
  std::vector<std::string> scriptAssets;        // asset paths of script archives, rule order
  std::map<std::string, std::string> scripts;   // script archive asset path -> script root folder
  std::vector<std::string> AssetPaths() const;  // files in name order, then script archives
};

// Walks the tree: the first rule that covers a file owns it. Hidden files and "*.meta" are
// skipped. Bundles come in rule order (script bundles after the others); within a rule, by name.
// Two rules that make the same bundle name are refused. Bundles left empty are dropped with a
// line in `warnings`. A system file that is missing, that no bundle rule covers, or whose asset
// the tree holds as well, is refused.
std::optional<std::vector<PlannedBundle>> PlanBundles(const std::string& sourceRoot, const PackRules& rules,
                                                      std::string* error, std::string* warnings = nullptr);

// The script archive of one folder: its files (hidden ones skipped) under names relative to the
// folder with "/" separators, in a deterministic zip. Empty and `error` on failure.
std::string ZipScriptFolder(const std::string& folder, std::string* error);

}  // namespace engine
