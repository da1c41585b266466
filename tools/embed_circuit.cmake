# Building a circuit text into an executable.
#
#   kiosk_circuit_data(<library> PICKLE <file> [PAD <bytes>] [FORCE]
#                      [UNPACK_AT_START] [REPLAY_GATES <n>])
#   kiosk_circuit_data(<library> TEXT <file> [FORCE] [UNPACK_AT_START] [REPLAY_GATES <n>])
# makes a small static library that defines BUILTIN_CIRCUIT(_LENGTH) and
# BUILTIN_CIRCUIT_IMAGE(_LENGTH): `kiosk-pack` (the same as `kiosk-circuit
# pack`) turns the pickle, or the ready text, into the text and compiles the
# circuit with the kiosk's own code into the image, which it checks against
# the kiosk's evaluation of copies; the assembler takes both in whole, the
# image read-only in .rodata, where every session maps the same pages. When
# the image holds a compiled form, the kiosk reads no text and none is built
# in. The build fails on a circuit that the kiosk refuses to load, unless
# FORCE asks for such a kiosk, which then unpacks its text at start; so do
# kiosks with UNPACK_AT_START, and circuits of REPLAY_GATES gates or more
# (both for tests). Changes of <file> rebuild the library.
#
# kiosk_executable(<name> <library>) of src/main/CMakeLists.txt makes a kiosk
# around such a library, linked by the options the library's build writes
# (kiosk_link_options.cmake): statically when the image holds a compiled
# form, dynamically with the inflater otherwise.

function(kiosk_circuit_data library mode input)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "FORCE;UNPACK_AT_START" "PAD;REPLAY_GATES" "")
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(pack_arguments "${input}" --bare)
  if(ARG_FORCE)
    list(APPEND pack_arguments --force)
  endif()
  if(ARG_UNPACK_AT_START)
    list(APPEND pack_arguments --unpack-at-start)
  endif()
  if(ARG_REPLAY_GATES)
    list(APPEND pack_arguments --replay-gates ${ARG_REPLAY_GATES})
  endif()
  if(mode STREQUAL "PICKLE")
    if(ARG_PAD)
      list(APPEND pack_arguments --pad ${ARG_PAD})
    endif()
  elseif(mode STREQUAL "TEXT")
    list(APPEND pack_arguments --text)
  else()
    message(FATAL_ERROR "kiosk_circuit_data: mode must be PICKLE or TEXT, not '${mode}'")
  endif()

  set(directory "${CMAKE_CURRENT_BINARY_DIR}/${library}")
  set(text "${directory}/circuit.b64")
  set(image "${directory}/circuit.image")
  set(source "${directory}/circuit_data.cc")
  set(link_options "${directory}/link.options")
  if(KIOSK_SANITIZE)
    set(static OFF)
  else()
    set(static ON)
  endif()
  # kiosk-pack's own words name its options; a build's deployer sets CMake's.
  set(hint "the build cannot pack ${input} (above): -DKIOSK_CIRCUIT_FORCE=ON builds in a"
           " kiosk that refuses it anyway, and scripts/tools builds build/kiosk-circuit, whose"
           " check says why and whose convert rewrites a pickle with memo references")
  string(JOIN "" hint ${hint})
  add_custom_command(
    OUTPUT "${text}" "${image}" "${link_options}"
    COMMAND sh -c "\"$0\" \"$@\" || { echo \"${hint}\" >&2; exit 1; }"
            $<TARGET_FILE:kiosk-pack> ${pack_arguments} -o "${text}" --image "${image}"
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DOUTPUT=${link_options} -DSTATIC=${static}
            -DNO_INFLATER=$<TARGET_OBJECTS:kiosk_no_inflater> "-DINFLATER=${ISAL_LINK_LIBRARIES}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kiosk_link_options.cmake"
    DEPENDS kiosk-pack "${input}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kiosk_link_options.cmake"
    COMMENT "Making the circuit text of ${library}"
    VERBATIM)

  # The paths stand inside assembler strings.
  foreach(kind TEXT IMAGE)
    string(TOLOWER ${kind} file)
    string(REPLACE "\\" "\\\\" KIOSK_CIRCUIT_${kind}_PATH "${${file}}")
    string(REPLACE "\"" "\\\"" KIOSK_CIRCUIT_${kind}_PATH "${KIOSK_CIRCUIT_${kind}_PATH}")
  endforeach()
  set(KIOSK_CIRCUIT_ORIGIN "${input}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/builtin_circuit_data.cc.in" "${source}" @ONLY)
  # .incbin is invisible to the dependency scanner.
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${text};${image}")
  add_library(${library} STATIC "${source}" "${text}" "${image}" "${link_options}")
  # kiosk_executable() links by these options.
  set_target_properties(${library} PROPERTIES KIOSK_LINK_OPTIONS "${link_options}")
endfunction()
