#include "eval/evaluator.h"

#include "base/fatal.h"

namespace kiosk {

bool do_eval(uint64_t, Circuit) { fatal_stop("Never evaluated the output gate!"); }

}  // namespace kiosk
