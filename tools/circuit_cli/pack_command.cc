#include <algorithm>
#include <iostream>
#include <optional>
#include <variant>

#include "circuit/builtin_circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit_cli/commands.h"
#include "circuit_cli/pack_image.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "eval/compiled_image.h"
#include "pickle/circuit_expansion.h"
#include "pickle/circuit_text.h"
#include "pickle/load_hint.h"

namespace kiosk {
namespace {

// The largest padding taken: far beyond any test's, far below any size limit.
constexpr uint64_t MAX_PAD = uint64_t{1} << 30;

struct PackOptions {
  std::string output = "-";
  bool force = false;
  bool text = false;
  bool bare = false;
  uint64_t pad = 0;
  std::optional<std::string> image;
  bool unpack_at_start = false;
  std::optional<uint64_t> replay_gates;
};

CommandResult run_pack(const ParsedCommand<PackOptions>& call);

const Subcommand<PackOptions> PACK = {
    .page = {.name = "pack",
             .summary = "the base64 gzip text for the build",
             .operands = "FILE",
             .about =
                 "Prints the text that the build takes as KIOSK_CIRCUIT_TEXT for the circuit\n"
                 "pickle in FILE: one gzip member holding the pickle, base64-encoded, on one\n"
                 "line. The build makes the same text from KIOSK_CIRCUIT_PICKLE. A circuit that\n"
                 "the kiosk refuses to load is refused with the kiosk's message.\n",
             .notes = "FILE and OUT may be - for standard input and output.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options =
        {{&PackOptions::output, output_option("OUT", "write to OUT instead of standard output")},
         {&PackOptions::force,
          {.name = "--force",
           .help = "pack it even when the kiosk refuses it (a deliberately broken kiosk)"}},
         {&PackOptions::text,
          {.name = "--text", .help = "FILE is a ready text, taken less one trailing line break"}},
         {&PackOptions::bare,
          {.name = "--bare", .help = "leave out the line break after the text (the build's form)"}},
         {&PackOptions::pad,
          {.name = "--pad",
           .kind = ValueKind::Number,
           .value = "BYTES",
           .max = MAX_PAD,
           .unit = "bytes",
           .help = "append BYTES zero bytes after the gzip member, for tests of long "
                   "texts"}},
         {&PackOptions::image,
          {.name = "--image",
           .kind = ValueKind::Text,
           .value = "IMAGE",
           .help = "also write the circuit compiled as the kiosk's first attempt "
                   "compiles it, checked against evaluations of copies, to IMAGE; the "
                   "kiosk runs it in place and never reads the text, so OUT is left "
                   "empty. A circuit that the kiosk refuses, or beyond the replay's "
                   "limits, gets an IMAGE without a compiled form"}},
         {&PackOptions::unpack_at_start,
          {.name = "--unpack-at-start",
           .help = "with --image: an IMAGE without a compiled form, so that the kiosk "
                   "unpacks the text (for tests and benchmarks)"}},
         {&PackOptions::replay_gates,
          {.name = "--replay-gates",
           .kind = ValueKind::Number,
           .value = "N",
           .min = 1,
           .max = UINT32_MAX,
           .help = "with --image: compile only circuits of fewer than N gates (for "
                   "tests)"}}},
    .run = run_pack,
};

// What the kiosk makes of a circuit text: the circuit it loads, or its
// fatal message with the authoring hint when one applies.
struct BuiltinLoad {
  std::optional<Circuit> circuit;
  std::string refusal;  // its lines, each ending in a line feed; "" with a circuit
};

// The load of `text`, or the failure for a circuit too large to look at.
std::variant<BuiltinLoad, ToolFailure> load_builtin(const std::string& title,
                                                    const std::string& path,
                                                    const std::string& text) {
  std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
  if (auto* error = std::get_if<UnpackError>(&unpacked)) {
    return BuiltinLoad{std::nullopt, error->message() + "\n"};
  }
  const std::string& pickle = std::get<std::string>(unpacked);
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(pickle);
  if (auto* circuit = std::get_if<Circuit>(&read)) return BuiltinLoad{std::move(*circuit), ""};
  if (auto* too_large = std::get_if<ConversionRefusal>(&read)) {
    return ToolFailure{title + ": " + too_large->reason};
  }
  const PickleError& error = std::get<PickleError>(read);
  std::variant<std::string, ConversionRefusal> hint = load_hint(path, pickle, error);
  if (auto* too_large = std::get_if<ConversionRefusal>(&hint)) {
    return ToolFailure{title + ": " + too_large->reason};
  }
  return BuiltinLoad{std::nullopt, deserialize_failure(error) + "\n" + std::get<std::string>(hint)};
}

// The image for `circuit` (nullptr when the kiosk refuses it), or the
// failure of a compiled form that disagrees with the kiosk.
std::variant<std::string, ToolFailure> image_for(const PackOptions& options,
                                                 const std::string& title, const Circuit* circuit,
                                                 const ReplayLimits& limits) {
  if (circuit == nullptr || options.unpack_at_start) return write_empty_image();
  std::variant<PackedImage, ToolFailure> packed = make_checked_image(*circuit, limits);
  if (auto* failure = std::get_if<ToolFailure>(&packed)) return titled(title, std::move(*failure));
  return std::move(std::get<PackedImage>(packed).image);
}

// The text to pack: the file's as it is, or its pickle packed.
std::variant<std::string, ToolFailure> circuit_text(const PackOptions& options,
                                                    const std::string& title,
                                                    const std::string& path,
                                                    const std::string& input) {
  if (options.text) {
    std::string text = ready_circuit_text(input);
    if (std::optional<ConversionRefusal> oversized = refuse_oversized_text(text)) {
      return ToolFailure{title + ": " + oversized->reason};
    }
    return text;
  }
  if (input.size() > MAX_GZIP_INPUT) {
    return ToolFailure{title + ": " + path + ": more than " + byte_size_text(MAX_GZIP_INPUT) +
                       ", too large to pack into one gzip member"};
  }
  return pack_circuit_text(input, options.pad);
}

CommandResult run_pack(const ParsedCommand<PackOptions>& call) {
  const PackOptions& options = call.options;
  if (options.text && options.pad != 0) {
    return usage_failure(PACK.page, "--pad goes with a pickle only");
  }
  ReplayLimits limits;
  if (options.replay_gates) limits.gates = std::min<uint64_t>(limits.gates, *options.replay_gates);
  const std::string title = command_title(PACK.page);
  const std::string& path = call.positional[0];
  std::variant<std::string, ToolFailure> input_read = read_tool_input(title, path);
  if (auto* failure = std::get_if<ToolFailure>(&input_read)) return std::move(*failure);
  std::string& input = std::get<std::string>(input_read);
  BuildingScope scope("packing " + path + " (" + byte_size_text(input.size()) + " and " +
                      byte_size_text(options.pad) + " of padding)");
  std::variant<std::string, ToolFailure> packed = circuit_text(options, title, path, input);
  if (auto* failure = std::get_if<ToolFailure>(&packed)) return std::move(*failure);
  std::string& text = std::get<std::string>(packed);
  std::variant<BuiltinLoad, ToolFailure> load = load_builtin(title, path, text);
  if (auto* failure = std::get_if<ToolFailure>(&load)) return std::move(*failure);
  BuiltinLoad& loaded = std::get<BuiltinLoad>(load);
  std::optional<std::string> refused;
  if (!loaded.circuit) {
    refused = loaded.refusal;
    std::cerr << title << ": " << path << ": the kiosk refuses it: " << *refused;
  } else if ((refused = zlib_member_refusal(text))) {
    std::cerr << title << ": " << path << ": zlib refuses its gzip member (" << *refused
              << "), which the kiosk's inflater takes only by leniency\n";
  }
  if (refused) {
    if (!options.force) return ToolFailure{title + ": nothing written; --force packs it anyway"};
    std::cerr << title << ": packed anyway (--force)\n";
  }
  if (options.image) {
    std::variant<std::string, ToolFailure> image =
        image_for(options, title, loaded.circuit ? &*loaded.circuit : nullptr, limits);
    if (auto* failure = std::get_if<ToolFailure>(&image)) return std::move(*failure);
    loaded.circuit.reset();  // the circuit's memory back before the writing
    const std::string& bytes = std::get<std::string>(image);
    // The kiosk reads no text beside a compiled form.
    if (std::get<std::optional<CompiledCircuit>>(view_compiled_image(bytes))) text.clear();
    if (auto failure = write_tool_output(title, *options.image, bytes)) return std::move(*failure);
  }
  if (!options.bare) text += '\n';
  if (auto failure = write_tool_output(title, options.output, text)) return std::move(*failure);
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& pack_command() {
  static const Command row = command_row(PACK);
  return row;
}

}  // namespace kiosk
