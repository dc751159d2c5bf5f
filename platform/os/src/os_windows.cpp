// The Windows bodies of os.hpp. Paths go to the system as UTF-16
// (path.c_str() is wchar_t* here); reasons are worded as on Linux, so a
// player's message and the tests read the same on both.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/os.hpp"

namespace os {

// ------------------------------------------------------------ files

namespace {

class HandleCloser {
 public:
  explicit HandleCloser(HANDLE h) : h_(h) {}
  ~HandleCloser() { ::CloseHandle(h_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  HANDLE h_;
};

constexpr const char* IS_A_DIRECTORY = "Is a directory";
constexpr const char* NOT_REGULAR = "Not a regular file";
constexpr const char* TOO_LARGE = "File too large";

// The errors a player meets in the words Linux uses for them; the rest in
// the system's own, without the trailing full stop and line end.
std::string reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    default: break;
  }
  char* text = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
                       0, nullptr);
  std::string words = n > 0 && text != nullptr ? std::string(text, n) : "Windows error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
  return words;
}

std::unexpected<std::string> failure(DWORD error) { return std::unexpected(reason(error)); }
std::unexpected<std::string> failure(const char* words) { return std::unexpected(std::string(words)); }

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(::GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return failure(IS_A_DIRECTORY);
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failure(::GetLastError());
  const HandleCloser closer(h);
  // The path may have been swapped since: the open handle's own kind
  // decides. A pipe or a device (NUL, CON) is no disk file.
  if (::GetFileType(h) != FILE_TYPE_DISK) return failure(NOT_REGULAR);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return failure(::GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failure(IS_A_DIRECTORY);
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > limit) return failure(TOO_LARGE);
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return failure(::GetLastError());
    if (got == 0) break;
    // A file that grows while it is read stops at the limit too.
    if (got > limit - text.size()) return failure(TOO_LARGE);
    text.append(buffer.data(), got);
  }
  return text;
}

// ------------------------------------------------------------ process

std::filesystem::path executable_dir() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) return std::filesystem::path(std::wstring(name.data(), n)).parent_path();
    name.resize(name.size() * 2);  // truncated: try a longer buffer
  }
}

void binary_stdio() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

void set_env_default(const char* name, const char* value) {
  if (std::getenv(name) == nullptr) ::_putenv_s(name, value);
}

// ------------------------------------------------------------ memory

// Large pages need a privilege a player's account lacks: the hint is dropped.
void* allocate_aligned(std::size_t bytes, std::size_t alignment, bool /*huge_pages*/) {
  return ::_aligned_malloc(bytes, alignment);
}

void free_aligned(void* block) noexcept { ::_aligned_free(block); }

}  // namespace os
