# Pads the self-decryptor to its fixed image size and writes it as a C++ array.
# Run with -DINPUT=stub.exe -DSOURCE=out.cpp -DSIZE=12288.
file(SIZE "${INPUT}" actual)
if(actual GREATER SIZE)
    message(FATAL_ERROR "The self-decryptor is ${actual} bytes, over its ${SIZE}-byte limit.")
endif()

file(READ "${INPUT}" hex HEX)
math(EXPR padding "${SIZE} - ${actual}")
string(REPEAT "00" ${padding} zeros)
string(APPEND hex "${zeros}")

string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")

file(WRITE "${SOURCE}.tmp"
"// Generated from the self-decryptor build; do not edit.
#include \"SelfDecryptorImage.h\"

namespace obscurion {

namespace {
const uint8_t image[${SIZE}] = {
${bytes}
};
} // namespace

std::span<const uint8_t> selfDecryptorImage()
{
    return image;
}

} // namespace obscurion
")
file(RENAME "${SOURCE}.tmp" "${SOURCE}")
