# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -P EmbedBytes.cmake
# Writes a C++ source that defines `extern const std::span<const unsigned char> <ns>::<name>`
# over the bytes of <file>, so a file of the tree becomes constant data of the executable.
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " _bytes "${_bytes}")
get_filename_component(_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${_name} by cmake/EmbedBytes.cmake.\n"
  "#include <span>\n\n"
  "namespace ${NAMESPACE} {\n"
  "namespace {\n"
  "constexpr unsigned char kBytes[] = {\n    ${_bytes}\n};\n"
  "}  // namespace\n"
  "extern const std::span<const unsigned char> ${SYMBOL};\n"
  "const std::span<const unsigned char> ${SYMBOL}(kBytes);\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
