// orvan-pack: the content packer's command line. One subcommand per job.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "tools/orvan-pack/encrypt_config.h"

int main(int argc, char** argv) {
  // Settings that GameTool rejects (a DES key of the wrong length) are reported through the log.
  engine::Log::AddSink(std::make_shared<engine::TerminalSink>(engine::LogLevel::Warning));

  CLI::App app{"orvan-pack: builds the packaged content of the Orvan client"};
  app.require_subcommand(1);

  std::string in, out;
  CLI::App* encrypt = app.add_subcommand(
      "encrypt-config",
      "Encrypt a plain JSON client configuration into configx.game (DES key and IV from "
      "ORVAN_CONFIG_DES_KEY and ORVAN_CONFIG_DES_IV, or the build's defaults)");
  encrypt->add_option("IN", in, "plain JSON configuration (config.game)")->required();
  encrypt->add_option("OUT", out, "encrypted output (configx.game)")->required();

  CLI11_PARSE(app, argc, argv);

  if (*encrypt) {
    std::string error, warnings;
    const bool ok = orvan_pack::EncryptConfig(in, out, error, warnings);
    if (!warnings.empty()) std::cerr << "orvan-pack: warning: " << warnings;
    if (!ok) {
      std::cerr << "orvan-pack: encrypt-config: " << error << "\n";
      return 1;
    }
    std::cout << "orvan-pack: wrote " << out << "\n";
  }
  return 0;
}
