#include "kiosk_server/session_jail.h"

#include "kiosk_session/session_probe.h"

namespace kiosk {

std::variant<SessionJail, ToolFailure> SessionJail::make(const std::string& kiosk,
                                                         const std::string& dir,
                                                         const SessionLimits& limits,
                                                         const SessionUser& user,
                                                         const JailChoice& choice) {
  JailSettings settings;
  settings.kiosk = kiosk;
  settings.dir = dir;
  settings.users = choice.range;
  if (user.switched) {
    settings.users.shared_uid = user.uid;
    settings.users.shared_gid = user.gid;
  }
  settings.try_namespaces = !choice.no_namespaces;
  settings.allow_landlock = choice.allow_landlock;
  settings.unconfined = choice.unconfined;
  auto made = Jail::make(settings);
  if (auto* failure = std::get_if<ToolFailure>(&made)) {
    const bool told = choice.allow_landlock || choice.no_namespaces;
    failure->message =
        "cannot jail the sessions: " + failure->message + (told ? "" : " (--allow-landlock)");
    return std::move(*failure);
  }
  return SessionJail(std::move(std::get<Jail>(made)), kiosk, limits);
}

std::optional<RunningKiosk> SessionJail::start(int in, int out, int err) const {
  auto child = jail_.start(in, out, err, limits_);
  if (!child) return std::nullopt;
  return RunningKiosk(std::move(*child));
}

int SessionJail::probe() const { return probe_command(kiosk_.c_str(), limits_, nullptr, &jail_); }

}  // namespace kiosk
