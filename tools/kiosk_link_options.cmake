# Writes the link options of a kiosk around one circuit library, from the
# image the build wrote:
#   cmake -DIMAGE=<image> -DOUTPUT=<file> -DSTATIC=<ON|OFF>
#         -DNO_INFLATER=<object> -DINFLATER=<libraries> -P kiosk_link_options.cmake
# An image with a compiled form (a kind other than NONE) means a kiosk that
# reads no text: linked statically, the inflater's entry points stubbed.
# Otherwise, or where STATIC is off (the sanitizers' builds), dynamically
# with the inflater. One option a line, as the compiler reads @OUTPUT.
file(READ "${IMAGE}" kind OFFSET 12 LIMIT 4 HEX)
if(STATIC AND NOT kind STREQUAL "00000000")
  set(options "-static\n${NO_INFLATER}\n")
else()
  # Named before the objects that need it, so kept whatever the linker's
  # default for unneeded libraries.
  string(REPLACE ";" "\n" options "${INFLATER}")
  set(options "-Wl,--no-as-needed\n${options}\n")
endif()
# Rewritten only when it changes, so that an unchanged kiosk is not relinked.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL options)
  file(WRITE "${OUTPUT}" "${options}")
endif()
