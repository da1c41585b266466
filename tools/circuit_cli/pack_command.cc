#include <iostream>
#include <optional>
#include <variant>

#include "circuit/builtin_circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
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
                 .help = "append BYTES zero bytes after the gzip member, for tests of long texts"}},
    .notes = "FILE and OUT may be - for standard input and output.\n",
    .min_positional = 1,
    .max_positional = 1,
};

// The kiosk's fatal message when it would refuse to start on `text`, built
// in, and the authoring hint when one applies; nullopt when it loads it; or
// the refusal of a circuit too large to look at.
std::variant<std::optional<std::string>, ConversionRefusal> refusal(const std::string& path,
                                                                    const std::string& text) {
  std::variant<std::string, UnpackError> unpacked = try_unpack_circuit_text(text);
  if (auto* error = std::get_if<UnpackError>(&unpacked)) return error->message() + "\n";
  const std::string& pickle = std::get<std::string>(unpacked);
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(pickle);
  if (auto* too_large = std::get_if<ConversionRefusal>(&read)) return std::move(*too_large);
  const auto* error = std::get_if<PickleError>(&read);
  if (error == nullptr) return std::nullopt;
  std::variant<std::string, ConversionRefusal> hint = load_hint(path, pickle, *error);
  if (auto* too_large = std::get_if<ConversionRefusal>(&hint)) return std::move(*too_large);
  return deserialize_failure(*error) + "\n" + std::get<std::string>(hint);
}

}  // namespace

int run_pack_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(PACK, args, parsed)) return *status;
  const uint64_t pad = parsed.number("--pad");
  if (parsed.has("--text") && pad != 0) return usage_error(PACK, "--pad goes with a pickle only");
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
  if (parsed.has("--text")) oversized = refuse_oversized_text(text);
  std::variant<std::optional<std::string>, ConversionRefusal> judged =
      oversized ? std::variant<std::optional<std::string>, ConversionRefusal>(*oversized)
                : refusal(path, text);
  if (auto* too_large = std::get_if<ConversionRefusal>(&judged)) {
    std::cerr << title << ": " << too_large->reason << "\n";
    return EXIT_FAILED;
  }
  std::optional<std::string> refused = std::get<std::optional<std::string>>(std::move(judged));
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
  if (!parsed.has("--bare")) text += '\n';
  return write_tool_output(title, output_path(parsed), text) ? EXIT_SUCCEEDED : EXIT_FAILED;
}

const Subcommand& pack_subcommand() { return PACK; }

}  // namespace kiosk
