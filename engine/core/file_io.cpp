/*
 * Reads whole files and replaces them through POSIX descriptors. A replacement passes through
 * WriteAllToFd, a flush, a close and a rename, and the first step that fails decides the reported
 * cause. Because later calls may overwrite errno, its value is saved before any cleanup.
 */
#include "engine/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace engine {

namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string ParentOf(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, which open() cannot take; "." names the same folder.
  return parent.empty() ? "." : parent;
}

}  // namespace

bool WriteAllToFd(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot read " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // Zeroed so that st_size reads as 0 if fstat fails, which skips the reserve below.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetError(error, "cannot read " + path + ": it is a folder");
    return std::nullopt;
  }
  std::string out;
  // The size is only a hint: the loop reads until end of file, so a file that grows or reports
  // size 0 is still read whole.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      SetError(error, "cannot read " + path + ": " + std::strerror(e));
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool SyncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  // A name of its own per writer, so two writers of one file never share a temporary file.
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // O_EXCL makes the open fail if the name already exists, rather than write into a file left by
  // someone else.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(error, "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  // Flushed before the rename; otherwise a crash could leave the final name pointing at incomplete
  // contents.
  bool ok = WriteAllToFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int e = errno;
  // A failed close counts as a failed write, but does not replace the cause of an earlier failure.
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetError(error, "cannot write " + path + ": " + std::strerror(e));
    return false;
  }
  // The rename itself is durable only once the folder's entry is on disk.
  SyncPath(ParentOf(path), true);
  return true;
}

}  // namespace engine
