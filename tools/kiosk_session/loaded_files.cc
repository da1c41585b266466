#include "loaded_files.h"

#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>

namespace kiosk {
namespace {

#if defined(__x86_64__)
constexpr std::string_view TRIPLET = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr std::string_view TRIPLET = "aarch64-linux-gnu";
#else
// Empty makes search_path() leave out the per-architecture directories.
constexpr std::string_view TRIPLET = "";
#endif

// No program-header table or dynamic section of a sane object is larger.
constexpr size_t LARGEST_TABLE = size_t{1} << 20;
// Bounds the walk: a 257th distinct path ends it with a message.
constexpr size_t MOST_OBJECTS = 256;

// Owns one descriptor and cannot be copied, so it is closed once. A negative number from a failed
// open may be held too.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// All or nothing: pread may return fewer bytes than asked, hence the loop, and a file that ends
// early counts as failure. The size cap keeps a damaged header from asking for a huge read.
bool read_at(int fd, void* into, size_t size, uint64_t offset) {
  if (size > LARGEST_TABLE) return false;
  auto* bytes = static_cast<char*>(into);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct Needs {
  std::string interpreter;
  std::vector<std::string> libraries;
  std::vector<std::string> run_path;
};

// The file offset of virtual address `address`, through the loadable segments.
std::optional<uint64_t> file_offset(const std::vector<Elf64_Phdr>& headers, uint64_t address) {
  for (const Elf64_Phdr& h : headers) {
    // Subtracting after the lower-bound test avoids the overflow that p_vaddr + p_filesz could
    // have. With p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x500, address 0x2100 gives 0x1100,
    // while 0x2600 has no bytes in the file.
    if (h.p_type == PT_LOAD && address >= h.p_vaddr && address - h.p_vaddr < h.p_filesz) {
      return h.p_offset + (address - h.p_vaddr);
    }
  }
  return std::nullopt;
}

// The string at `offset` in the string table at `table` of `size` bytes,
// read alone: a library's table holds every symbol's name and can be large.
std::optional<std::string> string_at(int fd, uint64_t table, uint64_t size, uint64_t offset) {
  if (offset >= size) return std::nullopt;
  std::string text(std::min<uint64_t>(PATH_MAX, size - offset), '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), static_cast<off_t>(table + offset));
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  const size_t end = text.find('\0');
  // No terminator within the bytes read means a string cut short or too long for a path, so it is
  // refused.
  if (end == std::string::npos) return std::nullopt;
  text.resize(end);
  return text;
}

// nullopt means a file that is not 64-bit ELF or has damaged tables. The entry size must equal
// Elf64_Phdr's because the table is read straight into an array of them.
std::optional<Needs> read_needs(int fd) {
  Elf64_Ehdr header;
  if (!read_at(fd, &header, sizeof header, 0) ||
      std::string_view(reinterpret_cast<const char*>(header.e_ident), 4) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  std::vector<Elf64_Phdr> headers(header.e_phnum);
  if (!read_at(fd, headers.data(), headers.size() * sizeof(Elf64_Phdr), header.e_phoff)) {
    return std::nullopt;
  }
  Needs needs;
  for (const Elf64_Phdr& h : headers) {
    if (h.p_type == PT_INTERP && h.p_filesz > 1) {
      needs.interpreter.resize(h.p_filesz);
      if (!read_at(fd, needs.interpreter.data(), h.p_filesz, h.p_offset)) return std::nullopt;
      needs.interpreter.resize(needs.interpreter.find('\0'));
    }
  }
  const auto dynamic = std::find_if(headers.begin(), headers.end(),
                                    [](const Elf64_Phdr& h) { return h.p_type == PT_DYNAMIC; });
  // No dynamic section means no libraries to look for, as in a statically linked program.
  if (dynamic == headers.end()) return needs;
  std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
  if (!read_at(fd, entries.data(), entries.size() * sizeof(Elf64_Dyn), dynamic->p_offset)) {
    return std::nullopt;
  }
  // A pass of its own, because needed names may come before the string table's entries, and they
  // are only offsets into that table.
  uint64_t table_address = 0;
  uint64_t table_size = 0;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag == DT_STRTAB) table_address = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) table_size = entry.d_un.d_val;
  }
  const auto table = file_offset(headers, table_address);
  if (!table) return std::nullopt;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) {
      continue;
    }
    const auto text = string_at(fd, *table, table_size, entry.d_un.d_val);
    if (!text) return std::nullopt;
    if (entry.d_tag == DT_NEEDED) needs.libraries.push_back(*text);
    if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) {
      std::string_view list = *text;
      while (!list.empty()) {
        // Without a further colon this is the list's length, so the last piece is taken whole:
        // "/a:/b" gives "/a", then "/b".
        const size_t colon = std::min(list.find(':'), list.size());
        needs.run_path.emplace_back(list.substr(0, colon));
        list.remove_prefix(std::min(colon + 1, list.size()));
      }
    }
  }
  return needs;
}

// stat follows symbolic links, so the usual versioned link to a library counts as the file it
// leads to.
bool is_regular_file(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::vector<std::string> search_path(const Needs& needs, const std::string& object) {
  std::vector<std::string> dirs;
  for (std::string dir : needs.run_path) {
    const size_t origin = dir.find("$ORIGIN");
    // 7 is the length of "$ORIGIN". For object /opt/app/bin/x, "$ORIGIN/../lib" becomes
    // "/opt/app/bin/../lib"; the dots are left for the kernel to resolve.
    if (origin != std::string::npos) dir.replace(origin, 7, directory_of(object));
    dirs.push_back(dir);
  }
  if (!TRIPLET.empty()) {
    dirs.push_back("/lib/" + std::string(TRIPLET));
    dirs.push_back("/usr/lib/" + std::string(TRIPLET));
  }
  // Order matters, since the caller takes the first directory that has the file.
  for (const char* dir : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"}) dirs.emplace_back(dir);
  return dirs;
}

}  // namespace

std::variant<std::vector<std::string>, ToolFailure> loaded_files(const std::string& program) {
  std::vector<std::string> files;
  std::deque<std::string> waiting{program};
  std::vector<std::string> names_seen;
  while (!waiting.empty()) {
    const std::string object = waiting.front();
    waiting.pop_front();
    if (std::find(files.begin(), files.end(), object) != files.end()) continue;
    if (files.size() == MOST_OBJECTS) {
      return ToolFailure{"more than " + std::to_string(MOST_OBJECTS) + " libraries"};
    }
    files.push_back(object);
    const Fd fd(::open(object.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const auto needs = fd.get() >= 0 ? read_needs(fd.get()) : std::nullopt;
    if (!needs) return ToolFailure{"cannot read " + object + " as a 64-bit ELF object"};
    if (!needs->interpreter.empty()) waiting.push_back(needs->interpreter);
    for (const std::string& name : needs->libraries) {
      if (std::find(names_seen.begin(), names_seen.end(), name) != names_seen.end()) continue;
      names_seen.push_back(name);
      std::string found = name.find('/') != std::string::npos ? name : "";
      for (const std::string& dir : search_path(*needs, object)) {
        if (!found.empty()) break;
        if (is_regular_file(dir + "/" + name)) found = dir + "/" + name;
      }
      if (found.empty()) return ToolFailure{"cannot find " + name + ", which " + object + " needs"};
      waiting.push_back(found);
    }
  }
  return files;
}

}  // namespace kiosk
