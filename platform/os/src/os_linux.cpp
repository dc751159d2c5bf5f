// The Linux bodies of os.hpp.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "os/os.hpp"

namespace os {

// ------------------------------------------------------------ files

namespace {

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

std::unexpected<std::string> failure(int error) { return std::unexpected(std::string(std::strerror(error))); }

// "Is a directory" for a directory, as a read of one says; an empty string
// for a regular file within the limit.
std::string kind_error(const struct stat& st, std::size_t limit) {
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "Not a regular file";
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::strerror(EFBIG);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure(errno);
  if (std::string e = kind_error(st, limit); !e.empty()) return std::unexpected(std::move(e));
  // The path may have been swapped since: O_NONBLOCK keeps a FIFO from
  // blocking the open, and the open file's own kind is checked again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  const FdCloser closer(fd);
  if (::fstat(fd, &st) != 0) return failure(errno);
  if (std::string e = kind_error(st, limit); !e.empty()) return std::unexpected(std::move(e));
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(errno);
    if (got == 0) break;
    // A file that grows while it is read stops at the limit too.
    if (static_cast<std::size_t>(got) > limit - text.size()) return failure(EFBIG);
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

// ------------------------------------------------------------ process

std::filesystem::path executable_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

void binary_stdio() {}  // no line-end translation to turn off

void set_env_default(const char* name, const char* value) { ::setenv(name, value, 0); }

// ------------------------------------------------------------ memory

void* allocate_aligned(std::size_t bytes, std::size_t alignment, bool huge_pages) {
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  // aligned_alloc wants a whole number of alignments.
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* block = std::aligned_alloc(alignment, rounded);
#ifdef MADV_HUGEPAGE
  if (block != nullptr && huge_pages) ::madvise(block, rounded, MADV_HUGEPAGE);  // failure changes nothing
#else
  (void)huge_pages;
#endif
  return block;
}

void free_aligned(void* block) noexcept { std::free(block); }

}  // namespace os
