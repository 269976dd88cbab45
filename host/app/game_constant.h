#pragma once
// Key names under which the boot flow reads identity values from the client configuration, and
// the texts of the boot screens and the quit dialog. Fixed for the whole run; host code only.
#include <array>
#include <string>

namespace OrvanClient {

class GameConstant {
 public:
  static inline const std::string ChannelID = "ChannelID";
  static inline const std::string AuditVersion = "AuditVersion";
  static inline const std::string IMEI = "imei";
  static inline const std::string SubChannelID = "SubChannelID";
  static inline const std::string GameModeKey = "GameMode";
  static inline const std::string GameModeDev = "dev";
  static inline const std::string DitchIDKey = "DitchID";
  static inline const std::string GameName = "mpqr";

  // Boot status texts by index; "{0:N2}" is a size in megabytes with two decimals and thousands
  // separators.
  static const std::array<std::string, 11> LoadingWords;
  // The same slots in review mode: status texts that would reveal downloads become tips.
  static const std::array<std::string, 11> ShenHeLoadingWords;
  // Title, question, confirm and cancel of the quit dialog.
  static const std::array<std::string, 4> GameWords;
  static const std::array<std::string, 25> LoadingTipsWords;

  static std::string GetWebRoot() { return "../bundles/" + GameName; }
};

}  // namespace OrvanClient
