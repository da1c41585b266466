// Hostile pickle streams and the error each must end in: a million levels of
// nesting, and counted lengths far beyond a short input. The circuit tests
// run them in process, the kiosk's tests as debug.pkl.
#pragma once

#include <string>
#include <vector>

namespace kiosk::testing {

struct HostileStream {
  const char* name;
  std::string stream;
  std::string description;  // of the PickleError it ends in
};

const std::vector<HostileStream>& hostile_streams();

}  // namespace kiosk::testing
