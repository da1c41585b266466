// A kiosk's own namespaces: no other process, a read-only root holding only
// the kiosk, the libraries it loads and its directory, an empty private /tmp,
// and no capabilities. Planned here, entered in the new process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/tool_failure.h"

namespace kiosk {

// Who enters the root: inside a user namespace, the outer user and group
// mapped to themselves; the private /tmp belongs to the session's user.
struct RootEntry {
  bool user_namespace = true;
  uid_t outer_uid = 0;
  gid_t outer_gid = 0;
  uid_t session_uid = 0;
  gid_t session_gid = 0;
  int network = -1;  // a network namespace joined instead of a new one
  int mounts = -1;   // a root made once (root_template()), copied instead of built
};

// One step of building the root, at `path` inside it.
struct RootStep {
  enum Kind { Directory, Symlink, BindFile, BindDirectory } kind;
  std::string path;
  std::string target;  // a symlink's text
};

// The whole root, found on the host before any namespace is made.
class SandboxPlan {
 public:
  // The root for `kiosk` (an absolute path) run in the directory `dir`, or
  // what could not be found.
  static std::variant<SandboxPlan, ToolFailure> make(const std::string& kiosk,
                                                     const std::string& dir);
  SandboxPlan() = default;

  // In the first process of fresh namespaces, before anything else: maps
  // the user (in a user namespace), builds the root (or copies the
  // template's), enters it and changes to the kiosk's directory. What
  // failed, on failure.
  std::optional<std::string> enter(const RootEntry& entry) const;

  // The kiosk and the files the loader opens for it.
  std::vector<std::string> executables() const;
  const std::string& dir() const { return dir_; }
  // Whether anything of the root lies in /tmp, which each session's own
  // /tmp would hide in a copied template.
  bool under_tmp() const;

 private:
  std::optional<std::string> add(const std::string& path, bool directory, int depth);
  std::optional<std::string> build_root(const RootEntry& entry) const;
  std::optional<std::string> copy_template(const RootEntry& entry) const;
  bool planned(const std::string& path) const;
  std::vector<RootStep> steps_;
  std::vector<std::string> executables_;
  std::string dir_;
};

// Mount, PID, UTS, IPC and network namespaces, made at once by clone3, in
// a user namespace of their own unless the starter is root; without the
// network or mount namespace where `entry` joins or copies one made once.
uint64_t sandbox_namespaces(const RootEntry& entry);

// `plan`'s root built once, by a root server, in a mount namespace that
// outlives the process that built it: each session copies it (a handful of
// mounts) instead of copying the host's and building its own. The
// namespace's descriptor, or -1 with errno (EINVAL for a plan under_tmp(),
// whose sessions build their roots themselves).
int root_template(const SandboxPlan& plan);

// An empty network namespace (no interface up, not even loopback), made
// once by a root server for every session to join: making one per session
// costs it a fifth of its start. Its descriptor, or -1 with errno.
int empty_network_namespace();

// The namespaces' first process, made by clone3 with its process
// descriptor in `pidfd`: 0 in the child, -1 with errno on failure.
pid_t clone_into_namespaces(const RootEntry& entry, int* pidfd);

// Why clone3 refused namespaces with `error`, in words for the deployer:
// the kernel's switch that turns unprivileged user namespaces off, a
// chroot, a container's system-call filter.
std::string namespaces_refused(int error, bool user_namespace);

// Makes the namespaces and enters `plan`'s root once, in a process that
// then ends: what failed, worded for the deployer, or nullopt when
// sessions can have them.
std::optional<std::string> try_sandbox(const SandboxPlan& plan, const RootEntry& entry);

// The plan for `kiosk` in `dir` (nullptr: the current directory); nullopt,
// with a message on stderr saying what is missing, when there is none.
std::optional<SandboxPlan> plan_sandbox(const char* kiosk, const char* dir);

// In the kiosk's process, just before exec: no capabilities now or through
// exec, none to regain.
void drop_capabilities();

}  // namespace kiosk
