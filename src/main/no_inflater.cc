// The inflater's entry points for a kiosk whose built-in circuit is
// compiled: it reads no text, so these are never called, and the kiosk
// links statically without the inflater's shared library. Any call fails.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

extern "C" {

void isal_inflate_init(inflate_state*) {}

int isal_inflate(inflate_state*) { return ISAL_INVALID_BLOCK; }

uint32_t crc32_gzip_refl(uint32_t crc, const unsigned char*, uint64_t) { return ~crc; }

}  // extern "C"
