#pragma once
// Whole-file reads and crash-safe replacement of a file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The bytes of a whole file; nullopt when it cannot be opened or read (a folder included). With
// `error`, the reason is written there.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr);

// Replaces `path` with `bytes` so that a reader, or the file after a crash, shows either the old
// contents or the new ones, never a mix: written to a temporary file beside it, flushed to disk,
// renamed over it, and the folder flushed. The folder must exist. On failure the old file is
// untouched, the temporary one is removed and `error` (when given) names the cause.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Writes all `size` bytes to an open file, again after interrupted and short writes; false (with
// errno set) when the file refuses them.
bool WriteAllToFd(int fd, const char* data, size_t size);

// Flushes a file's (or a folder's) data to disk; false when it cannot be opened or flushed.
bool SyncPath(const std::string& path, bool directory = false);

}  // namespace engine
