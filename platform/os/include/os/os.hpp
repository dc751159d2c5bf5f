#pragma once
// What the game asks of the operating system beyond the C++ library, one
// function each. src/os_linux.cpp and src/os_windows.cpp hold the bodies;
// the build compiles the one of its system. Nothing else in the game may
// ask the system directly.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace os {

// The whole of the regular file at `path`, byte for byte (no line-end
// translation), if it holds at most `limit` bytes. The error is the reason
// alone, without the path: "No such file or directory", "Is a directory",
// "Not a regular file" (a FIFO would block the open, a device may never
// end), "File too large" (also for a file that grows past `limit` while it
// is read), "Permission denied", or else the system's own words.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit);

// The directory holding the running executable, absolute; empty when the
// system will not say.
std::filesystem::path executable_dir();

// From now on standard output and standard error receive bytes exactly as
// written: a line feed stays one byte on every system.
void binary_stdio();

// Sets the environment variable `name` to `value` unless it is set already.
void set_env_default(const char* name, const char* value);

// At least `bytes` (> 0) of memory at a multiple of `alignment` (a power of
// two), or nullptr; `huge_pages` asks the system to back it by large pages
// where it can without privileges (a hint only). Freed by free_aligned only.
void* allocate_aligned(std::size_t bytes, std::size_t alignment, bool huge_pages);
void free_aligned(void* block) noexcept;

}  // namespace os
