#pragma once
// The audio asset kinds (".wav", ".ogg") register themselves; this is what their tests reach.
#include <cstdint>
#include <string_view>

namespace engine {

// CRC-32 of Ogg pages (polynomial 0x04C11DB7, no reflection, initial 0), over `data` with the
// page's checksum field read as zero by the caller.
uint32_t OggCrc(std::string_view data);

}  // namespace engine
