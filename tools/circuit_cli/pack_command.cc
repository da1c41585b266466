/*
 * Produces the base64 gzip text of a circuit pickle and, on request, an image that can hold the
 * circuit compiled. The input is packed, or taken as a ready text, and the resulting text is then
 * unpacked and loaded again, so the check covers what would be built in and not just the input
 * file. --force overrides the kiosk's refusal or zlib's, but not the refusal of a circuit too
 * large to look at. The image is made and written before the text, because a compiled form in it
 * means that the text is emptied.
 */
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

const Subcommand PACK = {
    .name = "pack",
    .summary = "the base64 gzip text for the build",
    .operands = "FILE",
    .about =
        "Prints the text that the build takes as KIOSK_CIRCUIT_TEXT for the circuit\n"
        "pickle in FILE: one gzip member holding the pickle, base64-encoded, on one\n"
        "line. The build makes the same text from KIOSK_CIRCUIT_PICKLE. A circuit that\n"
        "the kiosk refuses to load is refused with the kiosk's message.\n",
    .options = {output_option("OUT", "write to OUT instead of standard output"),
                {.name = "--force",
                 .help = "pack it even when the kiosk refuses it (a deliberately broken kiosk)"},
                {.name = "--text",
                 .help = "FILE is a ready text, taken less one trailing line break"},
                {.name = "--bare",
                 .help = "leave out the line break after the text (the build's form)"},
                {.name = "--pad",
                 .kind = OptionKind::Count,
                 .value = "BYTES",
                 .max = MAX_PAD,
                 .unit = "bytes",
                 .help = "append BYTES zero bytes after the gzip member, for tests of long texts"},
                {.name = "--image",
                 .kind = OptionKind::Text,
                 .value = "IMAGE",
                 .help = "also write the circuit compiled as the kiosk's first attempt compiles "
                         "it, checked against evaluations of copies, to IMAGE; the kiosk runs "
                         "it in place and never reads the text, so OUT is left empty. A circuit "
                         "that the kiosk refuses, or beyond the replay's limits, gets an IMAGE "
                         "without a compiled form"},
                {.name = "--unpack-at-start",
                 .help = "with --image: an IMAGE without a compiled form, so that the kiosk "
                         "unpacks the text (for tests and benchmarks)"},
                {.name = "--replay-gates",
                 .kind = OptionKind::Count,
                 .value = "N",
                 .min = 1,
                 .max = UINT32_MAX,
                 .help = "with --image: compile only circuits of fewer than N gates (for tests)"}},
    .notes = "FILE and OUT may be - for standard input and output.\n",
    .min_positional = 1,
    .max_positional = 1,
};

// The circuit the kiosk loads from `text`, built in; or its fatal message
// with the authoring hint when one applies; or the refusal of a circuit too
// large to look at.
std::variant<Circuit, std::string, ConversionRefusal> load_builtin(const std::string& path,
                                                                   const std::string& text) {
  std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
  // The line feed is added here because run_pack_command prints the message without one.
  if (auto* error = std::get_if<UnpackError>(&unpacked)) return error->message() + "\n";
  const std::string& pickle = std::get<std::string>(unpacked);
  // `pickle` refers into `unpacked` and is needed again for the hint, so it must not be moved away
  // here.
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(pickle);
  if (auto* circuit = std::get_if<Circuit>(&read)) return std::move(*circuit);
  if (auto* too_large = std::get_if<ConversionRefusal>(&read)) return std::move(*too_large);
  const PickleError& error = std::get<PickleError>(read);
  // Looking for a hint can itself end in a size refusal, which then replaces the kiosk's message.
  std::variant<std::string, ConversionRefusal> hint = load_hint(path, pickle, error);
  if (auto* too_large = std::get_if<ConversionRefusal>(&hint)) return std::move(*too_large);
  return deserialize_failure(error) + "\n" + std::get<std::string>(hint);
}

// The image for `circuit` (nullptr when the kiosk refuses it), or nullopt
// after saying on stderr why none can be written.
std::optional<std::string> image_for(const CommandArgs& parsed, const std::string& title,
                                     const Circuit* circuit, const ReplayLimits& limits) {
  // `circuit` is null when the load was refused and --force went on regardless. The image then has
  // no compiled form, and the kiosk goes by the text.
  if (circuit == nullptr || parsed.has("--unpack-at-start")) return write_empty_image();
  PackedImage packed = make_checked_image(*circuit, limits);
  if (packed.error.empty()) return std::move(packed.image);
  std::cerr << title
            << ": the compiled circuit disagrees with the kiosk's evaluation: " << packed.error
            << "\n";
  // The command fails on this even with --force, which is consulted only for refusals of the text.
  return std::nullopt;
}

}  // namespace

int run_pack_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(PACK, args, parsed))
    return print_stop(PACK, *stop);
  const uint64_t pad = parsed.number("--pad");
  // Only a padding other than zero clashes with --text, as a ready text is not packed again and
  // has no place to add it.
  if (parsed.has("--text") && pad != 0) return usage_error(PACK, "--pad goes with a pickle only");
  ReplayLimits limits;
  if (parsed.has("--replay-gates")) {
    // The option can only lower the limit: were the default 1000, --replay-gates 10 would give 10
    // and --replay-gates 5000 would leave 1000.
    limits.gates = std::min<uint64_t>(limits.gates, parsed.number("--replay-gates"));
  }
  const std::string title = command_title(PACK);
  const std::string& path = parsed.positional[0];
  std::variant<std::string, ToolInputError> input_read = read_tool_input(path);
  if (auto* error = std::get_if<ToolInputError>(&input_read)) {
    std::cerr << title << ": " << error->message << "\n";
    return EXIT_FAILED;
  }
  std::string& input = std::get<std::string>(input_read);
  BuildingScope scope("packing " + path + " (" + byte_size_text(input.size()) + " and " +
                      byte_size_text(pad) + " of padding)");
  std::string text =
      parsed.has("--text") ? ready_circuit_text(input) : pack_circuit_text(input, pad);
  std::optional<ConversionRefusal> oversized;
  // A ready text is measured before load_builtin unpacks it. A text packed here needs no such
  // test, as its pickle is already in memory.
  if (parsed.has("--text")) oversized = refuse_oversized_text(text);
  // Lifts an early refusal into the type that load_builtin returns, so that both sources of a size
  // refusal leave by the one exit below.
  std::variant<Circuit, std::string, ConversionRefusal> loaded =
      oversized ? std::variant<Circuit, std::string, ConversionRefusal>(std::move(*oversized))
                : load_builtin(path, text);
  if (auto* too_large = std::get_if<ConversionRefusal>(&loaded)) {
    std::cerr << title << ": " << too_large->reason << "\n";
    return EXIT_FAILED;
  }
  std::optional<std::string> refused;
  // Moving the message out leaves `loaded` holding its string alternative, so the later
  // get_if<Circuit> yields null and image_for writes an image without a compiled form.
  if (auto* message = std::get_if<std::string>(&loaded)) refused = std::move(*message);
  // The else branch assigns within its condition: zlib's refusal lands in the same `refused`, so
  // --force governs both cases. After a refusal by zlib alone `loaded` still holds the circuit,
  // and --image can still compile it.
  if (refused) {
    std::cerr << title << ": " << path << ": the kiosk refuses it: " << *refused;
  } else if ((refused = zlib_member_refusal(text))) {
    std::cerr << title << ": " << path << ": zlib refuses its gzip member (" << *refused
              << "), which the kiosk's inflater takes only by leniency\n";
  }
  if (refused) {
    if (!parsed.has("--force")) {
      std::cerr << title << ": nothing written; --force packs it anyway\n";
      return EXIT_FAILED;
    }
    std::cerr << title << ": packed anyway (--force)\n";
  }
  if (parsed.has("--image")) {
    std::optional<std::string> image =
        image_for(parsed, title, std::get_if<Circuit>(&loaded), limits);
    // image_for has already printed the reason. Neither the image nor the text is written.
    if (!image) return EXIT_FAILED;
    // image_for was given a pointer into `loaded`, so this may come only after it has returned.
    loaded = std::string();  // the circuit's memory back before the writing
    // The kiosk reads no text beside a compiled form.
    if (std::get<std::optional<CompiledCircuit>>(view_compiled_image(*image))) text.clear();
    // A failure here returns before the text is written, so a new text is not left beside an image
    // that could not be written.
    if (auto failure = write_tool_output(title, parsed.text("--image"), *image)) {
      return print_failure(failure->message);
    }
  }
  // Added only now, so the load and the zlib check above saw the text without it.
  if (!parsed.has("--bare")) text += '\n';
  if (auto failure = write_tool_output(title, output_path(parsed), text)) {
    return print_failure(failure->message);
  }
  return EXIT_SUCCEEDED;
}

const Subcommand& pack_subcommand() { return PACK; }

}  // namespace kiosk
