// Kiosks that run the compiled form their build wrote: the same sessions as
// with the same circuit in debug.pkl, byte for byte, and the form in the
// program is the one the build checked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "eval/compiled_image.h"
#include "eval/kiosk_image_file.h"
#include "main/startup.h"
#include "support/random_circuits.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

struct ComparedKiosk {
  const char* binary;
  const char* pickle;
  const char* image;  // as the build wrote it
};

// random, faulty, stalling; then beyond, whose build wrote no compiled form.
const ComparedKiosk COMPARED[] = {
#include "compared_kiosks.inc"
};
const ComparedKiosk& BEYOND = COMPARED[3];

std::string pin_line(uint64_t pin) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llu\n", static_cast<unsigned long long>(pin));
  return text;
}

// Well-formed PINs between lines the dialogue refuses, without an end: the
// session ends at a reveal, a fault or the last attempt.
std::string session_script() {
  std::mt19937_64 rng(2024);
  std::string script = "12345\n  0000000000000000  \n00000000000000x0\n";
  for (int k = 0; k < 110; ++k) script += pin_line(random_pin(rng));
  return script;
}

RunResult session(const std::string& binary, const std::string& debug_pickle, bool with_flag) {
  TempDir dir;
  if (with_flag) dir.write("flag.txt", "flag{the same either way}\n");
  if (!debug_pickle.empty()) dir.write("debug.pkl", read_file_or_die(debug_pickle));
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = session_script();
  return run_program(binary, options);
}

void expect_same_session(const std::string& binary, const std::string& pickle, bool with_flag) {
  const RunResult built_in = session(binary, "", with_flag);
  const RunResult debug = session(binary, pickle, with_flag);
  EXPECT_EQ(debug.out, std::string(DEBUG_BANNER) + built_in.out) << binary;
  EXPECT_EQ(debug.err, built_in.err) << binary;
  EXPECT_EQ(debug.exit_status, built_in.exit_status) << binary;
}

TEST(BuiltinImageTest, SessionsMatchDebugMode) {
  for (const ComparedKiosk& kiosk : COMPARED) {
    for (bool with_flag : {true, false}) expect_same_session(kiosk.binary, kiosk.pickle, with_flag);
  }
}

// Where the image the build wrote lies in `program`, checked whole.
size_t image_offset(const std::string& program, const std::string& image) {
  const size_t at = program.find(image);
  EXPECT_NE(at, std::string::npos) << "the program lacks the image the build wrote";
  EXPECT_EQ(program.find(image, at + 1), std::string::npos);
  return at;
}

TEST(BuiltinImageTest, ProgramHoldsTheImageTheBuildWrote) {
  struct Case {
    std::string binary, image;
    bool compiled;
  };
  const Case cases[] = {
      {KIOSK_BINARY, KIOSK_BUILTIN_IMAGE, true},
      {COMPARED[0].binary, COMPARED[0].image, true},
      {COMPARED[1].binary, COMPARED[1].image, true},
      {BEYOND.binary, BEYOND.image, false},
  };
  for (const Case& c : cases) {
    const std::string image = read_file_or_die(c.image);
    const std::string program = read_file_or_die(c.binary);
    const size_t at = image_offset(program, image);
    if (at == std::string::npos) continue;
    CompiledImageHeader header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.version, COMPILED_IMAGE_VERSION) << c.binary;
    ImageRead read = read_compiled_image(std::string_view(program).substr(at, image.size()));
    ASSERT_TRUE(std::holds_alternative<std::optional<CompiledCircuit>>(read)) << c.binary;
    EXPECT_EQ(std::get<std::optional<CompiledCircuit>>(read).has_value(), c.compiled) << c.binary;
  }
}

void set_image_field(std::string& program, size_t at, size_t offset, uint32_t value) {
  std::memcpy(program.data() + at + offset, &value, sizeof value);
}

struct AlteredCase {
  const char* name;
  void (*alter)(std::string& program, size_t at);
  const char* refused_at_start;  // nullptr: it starts, but the whole check refuses it
  const char* whole_check;
};

// An altered image in a copy of the program: a kiosk whose output slot is
// no step's refuses to start (as on any damaged header), and the check a
// server makes before serving finds every alteration.
TEST(BuiltinImageTest, AlteredImageIsCaught) {
  const AlteredCase cases[] = {
      {"output read from the constant true",
       [](std::string& program, size_t at) {
         set_image_field(program, at, offsetof(CompiledImageHeader, output_slot),
                         CompiledCircuit::TRUE_SLOT);
       },
       "the compiled image's output is no step's", "the compiled image's output is no step's"},
      {"output read from a PIN bit",
       [](std::string& program, size_t at) {
         set_image_field(program, at, offsetof(CompiledImageHeader, output_slot), 5);
       },
       "the compiled image's output is no step's", "the compiled image's output is no step's"},
      {"output past the last step",
       [](std::string& program, size_t at) {
         set_image_field(program, at, offsetof(CompiledImageHeader, output_slot), 0xfffffff0);
       },
       "the compiled image's output is no step's", "the compiled image's output is no step's"},
      {"a step's byte flipped",
       [](std::string& program, size_t at) { program[at + sizeof(CompiledImageHeader)] ^= 1; },
       nullptr, "the compiled image's checksum disagrees with its bytes"},
  };
  const ComparedKiosk& kiosk = COMPARED[0];
  EXPECT_EQ(verify_kiosk_image(kiosk.binary), std::nullopt);
  const std::string image = read_file_or_die(kiosk.image);
  const std::string original = read_file_or_die(kiosk.binary);
  const size_t at = image_offset(original, image);
  ASSERT_NE(at, std::string::npos);
  for (const AlteredCase& c : cases) {
    std::string program = original;
    c.alter(program, at);
    TempDir dir;
    const std::string altered = dir.file("kiosk");
    dir.write("kiosk", program);
    ASSERT_EQ(::chmod(altered.c_str(), 0755), 0);
    const std::optional<std::string> problem = verify_kiosk_image(altered);
    ASSERT_TRUE(problem.has_value()) << c.name;
    EXPECT_EQ(*problem, altered + ": " + c.whole_check) << c.name;
    const RunResult run = session(altered, "", true);
    if (c.refused_at_start != nullptr) {
      EXPECT_EQ(run.exit_status, 101) << c.name;
      EXPECT_NE(run.err.find(c.refused_at_start), std::string::npos) << c.name << ": " << run.err;
      EXPECT_EQ(run.out.find("flag{"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiosk
