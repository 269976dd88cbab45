// orvan-pack: the content packer's command line. One subcommand per job.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "tools/orvan-pack/build_content.h"
#include "tools/orvan-pack/encrypt_config.h"

// Parsing fills the variables bound below, then the block of the chosen subcommand runs. A failed
// job prints its error to stderr and returns 1; success names the output on stdout and returns 0.
int main(int argc, char** argv) {
  // Settings that GameTool rejects (a DES key of the wrong length) are reported through the log.
  engine::Log::AddSink(std::make_shared<engine::TerminalSink>(engine::LogLevel::Warning));

  CLI::App app{"orvan-pack: builds the packaged content of the Orvan client"};
  // Exactly one subcommand is needed, so a bare orvan-pack is a parse error and just one of the
  // blocks after parsing runs.
  app.require_subcommand(1);

  // CLI11 keeps references to the bound variables and writes them during parsing, so they must
  // outlive the parse call.
  std::string in, out;
  CLI::App* encrypt = app.add_subcommand(
      "encrypt-config",
      "Encrypt a plain JSON client configuration into configx.game (DES key and IV from "
      "ORVAN_CONFIG_DES_KEY and ORVAN_CONFIG_DES_IV, or the build's defaults)");
  encrypt->add_option("IN", in, "plain JSON configuration (config.game)")->required();
  encrypt->add_option("OUT", out, "encrypted output (configx.game)")->required();

  orvan_pack::BuildOptions build;
  int64_t timestamp = 0;
  CLI::App* buildCmd = app.add_subcommand(
      "build", "Build the packaged data directory (OUT/data) and the content server's bundles, signed "
               "manifest and versions (OUT/bundles) from a content source tree");
  buildCmd->add_option("SRC", build.source, "source tree holding pack_rules.json")->required();
  buildCmd->add_option("OUT", build.out, "output folder (new, empty, or an earlier build)")->required();
  buildCmd->add_option("--key", build.keyFile,
                       "PEM Ed25519 private key that signs the manifest (default: ORVAN_PACK_SIGNING_KEY)");
  auto* tsOpt = buildCmd->add_option("--timestamp", timestamp,
                                     "versions timestamp, seconds since 1970 (default: SOURCE_DATE_EPOCH or now)");

  std::string privOut, pubOut;
  CLI::App* keygen = app.add_subcommand("keygen", "Make an Ed25519 key pair for signing manifests");
  keygen->add_option("PRIVATE", privOut, "private key file to create (kept secret, never committed)")->required();
  keygen->add_option("PUBLIC", pubOut, "public key file")->required();

  // On a parse error or a help request this macro returns from main with CLI11's own exit code, so
  // nothing below runs.
  CLI11_PARSE(app, argc, argv);

  if (*buildCmd) {
    // Tests whether the option was given, not its value: --timestamp 0 is copied, while without
    // the option build.timestamp keeps its initial value.
    if (*tsOpt) build.timestamp = timestamp;
    std::string error, warnings;
    const bool ok = orvan_pack::BuildContent(build, error, warnings);
    if (!warnings.empty()) std::cerr << "orvan-pack: warning: " << warnings;
    if (!ok) {
      std::cerr << "orvan-pack: build: " << error << "\n";
      return 1;
    }
    std::cout << "orvan-pack: wrote " << build.out << "/data and " << build.out << "/bundles\n";
  }
  if (*keygen) {
    std::string error;
    if (!orvan_pack::KeyGen(privOut, pubOut, error)) {
      std::cerr << "orvan-pack: keygen: " << error << "\n";
      return 1;
    }
    std::cout << "orvan-pack: wrote " << privOut << " and " << pubOut << "\n";
  }

  if (*encrypt) {
    std::string error, warnings;
    const bool ok = orvan_pack::EncryptConfig(in, out, error, warnings);
    // Printed before the result is checked, so a run that fails later still shows them.
    // EncryptConfig ends each warning with a newline, so none is added here; a missing
    // PreloadAssets alone warns and still exits 0.
    if (!warnings.empty()) std::cerr << "orvan-pack: warning: " << warnings;
    if (!ok) {
      std::cerr << "orvan-pack: encrypt-config: " << error << "\n";
      return 1;
    }
    std::cout << "orvan-pack: wrote " << out << "\n";
  }
  return 0;
}
