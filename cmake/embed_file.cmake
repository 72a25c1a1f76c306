# Writes a C++ source that defines `std::string_view morvane::embedded::<SYMBOL>()` returning the
# bytes of INPUT. Run in script mode: cmake -DINPUT=… -DOUTPUT=… -DSYMBOL=… -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// Generated from ${INPUT}; do not edit.
#include <string_view>

namespace morvane::embedded {
namespace {
const char data[] = {
${bytes} '\\0'};
} // namespace

std::string_view ${SYMBOL}() { return {data, ${size}}; }
} // namespace morvane::embedded
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
