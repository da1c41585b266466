#include <algorithm>
#include <cstdlib>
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

const Subcommand PACK = {
    .name = "pack",
    .summary = "the base64 gzip text for the build",
    .usage =
        "usage: kiosk-circuit pack FILE [-o OUT] [--force] [--text] [--bare] [--pad BYTES]\n"
        "                          [--image IMAGE [--unpack-at-start] [--replay-gates N]]\n"
        "\n"
        "Prints the text that the build takes as KIOSK_CIRCUIT_TEXT for the circuit\n"
        "pickle in FILE: one gzip member holding the pickle, base64-encoded, on one\n"
        "line. The build makes the same text from KIOSK_CIRCUIT_PICKLE. A circuit that\n"
        "the kiosk refuses to load is refused with the kiosk's message.\n"
        "  -o OUT        write to OUT instead of standard output\n"
        "  --force       pack it even when the kiosk refuses it (a deliberately broken kiosk)\n"
        "  --text        FILE is a ready text, taken less one trailing line break\n"
        "  --bare        leave out the line break after the text (the build's form)\n"
        "  --pad BYTES   append BYTES zero bytes after the gzip member (tests long texts)\n"
        "  --image IMAGE also write the circuit compiled as the kiosk's first attempt\n"
        "                compiles it, checked against evaluations of copies, to IMAGE;\n"
        "                the kiosk runs it in place and never reads the text, so OUT\n"
        "                is left empty. A circuit that the kiosk refuses, or beyond the\n"
        "                replay's limits, gets an IMAGE without a compiled form.\n"
        "  --unpack-at-start  IMAGE without a compiled form: the kiosk unpacks the text\n"
        "  --replay-gates N   compile only circuits of fewer than N gates (tests)\n"
        "FILE and OUT may be - for standard input and output.\n",
    .value_options = {"-o", "--pad", "--image", "--replay-gates"},
    .min_positional = 1,
    .max_positional = 1,
    .flag_options = {"--force", "--text", "--bare", "--unpack-at-start"},
};

// The largest padding taken: far beyond any test's, far below any size limit.
constexpr uint64_t MAX_PAD = uint64_t{1} << 30;

std::optional<uint64_t> parse_pad(const std::string& text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const uint64_t pad = std::strtoull(text.c_str(), nullptr, 10);
  return pad <= MAX_PAD ? std::optional<uint64_t>(pad) : std::nullopt;
}

// The circuit the kiosk loads from `text`, built in; or its fatal message
// with the authoring hint when one applies; or the refusal of a circuit too
// large to look at.
std::variant<Circuit, std::string, ConversionRefusal> load_builtin(const std::string& path,
                                                                   const std::string& text) {
  std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
  if (auto* error = std::get_if<UnpackError>(&unpacked)) return error->message() + "\n";
  const std::string& pickle = std::get<std::string>(unpacked);
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(pickle);
  if (auto* circuit = std::get_if<Circuit>(&read)) return std::move(*circuit);
  if (auto* too_large = std::get_if<ConversionRefusal>(&read)) return std::move(*too_large);
  const PickleError& error = std::get<PickleError>(read);
  std::variant<std::string, ConversionRefusal> hint = load_hint(path, pickle, error);
  if (auto* too_large = std::get_if<ConversionRefusal>(&hint)) return std::move(*too_large);
  return deserialize_failure(error) + "\n" + std::get<std::string>(hint);
}

std::optional<uint64_t> parse_gates(const std::string& text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The image for `circuit` (nullptr when the kiosk refuses it), or nullopt
// after saying on stderr why none can be written.
std::optional<std::string> image_for(const CommandArgs& parsed, const std::string& title,
                                     const Circuit* circuit, const ReplayLimits& limits) {
  if (circuit == nullptr || parsed.has("--unpack-at-start")) return write_empty_image();
  PackedImage packed = make_checked_image(*circuit, limits);
  if (packed.error.empty()) return std::move(packed.image);
  std::cerr << title
            << ": the compiled circuit disagrees with the kiosk's evaluation: " << packed.error
            << "\n";
  return std::nullopt;
}

}  // namespace

int run_pack_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(PACK, args, parsed)) return *status;
  const std::string pad_text = parsed.option("--pad", "0");
  const std::optional<uint64_t> pad = parse_pad(pad_text);
  if (!pad) {
    return usage_error(PACK, "--pad takes a number of bytes up to " + std::to_string(MAX_PAD),
                       pad_text);
  }
  if (parsed.has("--text") && *pad != 0) return usage_error(PACK, "--pad goes with a pickle only");
  ReplayLimits limits;
  if (parsed.has("--replay-gates")) {
    const std::optional<uint64_t> gates = parse_gates(parsed.option("--replay-gates", ""));
    if (!gates) return usage_error(PACK, "--replay-gates takes a number of gates");
    limits.gates = std::min(limits.gates, *gates);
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
                      byte_size_text(*pad) + " of padding)");
  std::string text =
      parsed.has("--text") ? ready_circuit_text(input) : pack_circuit_text(input, *pad);
  std::optional<ConversionRefusal> oversized;
  if (parsed.has("--text")) oversized = refuse_oversized_text(text);
  std::variant<Circuit, std::string, ConversionRefusal> loaded =
      oversized ? std::variant<Circuit, std::string, ConversionRefusal>(std::move(*oversized))
                : load_builtin(path, text);
  if (auto* too_large = std::get_if<ConversionRefusal>(&loaded)) {
    std::cerr << title << ": " << too_large->reason << "\n";
    return EXIT_FAILED;
  }
  std::optional<std::string> refused;
  if (auto* message = std::get_if<std::string>(&loaded)) refused = std::move(*message);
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
    if (!image) return EXIT_FAILED;
    loaded = std::string();  // the circuit's memory back before the writing
    // The kiosk reads no text beside a compiled form.
    if (std::get<std::optional<CompiledCircuit>>(view_compiled_image(*image))) text.clear();
    if (!write_tool_output(title, parsed.option("--image", "-"), *image)) return EXIT_FAILED;
  }
  if (!parsed.has("--bare")) text += '\n';
  return write_tool_output(title, parsed.option("-o", "-"), text) ? EXIT_SUCCEEDED : EXIT_FAILED;
}

const Subcommand& pack_subcommand() { return PACK; }

}  // namespace kiosk
