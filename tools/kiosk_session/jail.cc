#include "jail.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "landlock.h"
#include "loaded_files.h"
#include "sandbox.h"

namespace kiosk {
namespace {

// The session users of a range, each lent to one session at a time. Lent
// and given back on the server's one thread.
class UserPool {
 public:
  explicit UserPool(const SessionUsers& users) : users_(users), lent_(users.count, false) {}

  // A free user and the lease that gives it back once the session's last
  // process is gone; nullopt when every one is lent.
  std::optional<std::pair<KioskUser, std::shared_ptr<void>>> lend(
      const std::shared_ptr<UserPool>& self) {
    for (uint32_t tried = 0; tried < users_.count; ++tried) {
      const uint32_t i = (next_ + tried) % users_.count;
      if (lent_[i]) continue;
      lent_[i] = true;
      next_ = i + 1;
      std::shared_ptr<void> lease(self.get(), [self, i](void*) { self->lent_[i] = false; });
      return std::pair{KioskUser{users_.first_uid + i, users_.gid}, std::move(lease)};
    }
    return std::nullopt;
  }

 private:
  SessionUsers users_;
  std::vector<bool> lent_;
  uint32_t next_ = 0;
};

std::string user_words(const SessionUsers& users, bool root) {
  if (!root) return "the server's own user " + std::to_string(::geteuid());
  if (users.count == 0) {
    return "user " + std::to_string(users.shared_uid) + ", shared by every session";
  }
  return "a user per session from " + std::to_string(users.first_uid) + " to " +
         std::to_string(users.first_uid + users.count - 1) + ", group " + std::to_string(users.gid);
}

}  // namespace

struct Jail::State {
  JailSettings settings;
  Isolation isolation = Isolation::Namespaces;
  bool root = false;  // the server runs as root
  SandboxPlan plan;
  std::optional<LandlockRules> rules;
  std::shared_ptr<UserPool> pool;
  // A root server's, made once: the empty network namespace its sessions
  // share, and the root each copies.
  int network = -1;
  int mounts = -1;
  std::string words;

  ~State() {
    for (int fd : {network, mounts}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

Jail::Jail(std::unique_ptr<State> state) : state_(std::move(state)) {}
Jail::Jail(Jail&&) noexcept = default;
Jail& Jail::operator=(Jail&&) noexcept = default;
Jail::~Jail() = default;

std::variant<Jail, ToolFailure> Jail::make(const JailSettings& settings) {
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->root = ::geteuid() == 0;
  if (settings.kiosk.empty() || settings.kiosk[0] != '/' || settings.dir.empty() ||
      settings.dir[0] != '/') {
    return ToolFailure{"the kiosk and its directory must be absolute paths"};
  }
  if (!state->root && settings.users.count > 0) {
    return ToolFailure{"only a server running as root can run sessions as other users"};
  }
  if ((settings.users.count > 0 && settings.users.first_uid == 0) ||
      (state->root && settings.users.count == 0 && settings.users.shared_uid == 0)) {
    return ToolFailure{"sessions never run as root: their users start above 0"};
  }
  if (state->root && settings.users.count > 0) {
    state->pool = std::make_shared<UserPool>(settings.users);
  }
  auto plan = SandboxPlan::make(settings.kiosk, settings.dir);
  if (auto* failure = std::get_if<ToolFailure>(&plan)) {
    return ToolFailure{"cannot plan a session's root: " + failure->message};
  }
  state->plan = std::move(std::get<SandboxPlan>(plan));
  if (settings.unconfined) {
    if (!SANITIZED_BUILD) {
      return ToolFailure{"only a sanitized build's tests run kiosks unconfined"};
    }
    state->isolation = Isolation::Landlock;
    state->words =
        "unconfined: a sanitized build's test kiosks, no namespaces, filter or "
        "Landlock, " +
        user_words(settings.users, state->root);
    return Jail(std::move(state));
  }
  std::string refused = "namespaces were not tried";
  if (settings.try_namespaces) {
    RootEntry entry;
    entry.user_namespace = !state->root;
    entry.outer_uid = ::geteuid();
    entry.outer_gid = ::getegid();
    entry.session_uid = state->root ? settings.users.shared_uid : entry.outer_uid;
    entry.session_gid = state->root ? settings.users.shared_gid : entry.outer_gid;
    if (state->root) {
      state->network = empty_network_namespace();
      state->mounts = root_template(state->plan);
    }
    entry.network = state->network;
    entry.mounts = state->mounts;
    auto problem = try_sandbox(state->plan, entry);
    if (!problem) {
      state->words = std::string("namespaces (mount, PID, UTS, IPC") +
                     (state->root ? ", an empty network one shared" : ", network, user") + "), " +
                     user_words(settings.users, state->root);
      return Jail(std::move(state));
    }
    refused = *problem;
    if (!settings.allow_landlock) {
      return ToolFailure{refused + "; allowing Landlock alone serves without namespaces"};
    }
  }
  auto rules = LandlockRules::make(state->plan.executables(), settings.dir);
  if (auto* failure = std::get_if<ToolFailure>(&rules)) {
    return ToolFailure{refused + ", and no Landlock either: " + failure->message};
  }
  state->rules.emplace(std::move(std::get<LandlockRules>(rules)));
  state->isolation = Isolation::Landlock;
  state->words = "Landlock ABI " + std::to_string(landlock_abi()) + " without namespaces (" +
                 refused + "), " + user_words(settings.users, state->root);
  return Jail(std::move(state));
}

std::optional<KioskChild> Jail::start(int in, int out, int err, const SessionLimits& limits) const {
  Confinement confinement;
  const bool namespaces = state_->isolation == Isolation::Namespaces;
  if (namespaces) confinement.root = &state_->plan;
  confinement.user_namespace = !state_->root;
  confinement.network = state_->network;
  confinement.mounts = state_->mounts;
  if (state_->rules) confinement.landlock = state_->rules->fd();
  confinement.filter = !state_->settings.unconfined;
  // The caller may run other sessions' kiosks at once.
  confinement.reap_leftovers = false;
  if (state_->pool) {
    auto lent = state_->pool->lend(state_->pool);
    if (!lent) {
      std::fprintf(stderr, "kiosk-session: every session user is in use (%u)\n",
                   state_->settings.users.count);
      return std::nullopt;
    }
    confinement.user = lent->first;
    confinement.lease = std::move(lent->second);
  } else if (state_->root) {
    confinement.user =
        KioskUser{state_->settings.users.shared_uid, state_->settings.users.shared_gid};
  }
  const std::string& kiosk = state_->settings.kiosk;
  const char* dir = namespaces ? nullptr : state_->settings.dir.c_str();
  return KioskChild::start(kiosk.c_str(), dir, in, out, err, limits, confinement);
}

Isolation Jail::isolation() const { return state_->isolation; }

std::string Jail::words() const { return state_->words; }

}  // namespace kiosk
