// The style merge: a style text and a diversity text, cut apart at the first NUL byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "ISensorController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::prepareDevice(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string style = input.substr(0, cut);
    std::string diversity = cut == std::string::npos ? "" : input.substr(cut + 1);
    diversity = diversity.substr(0, diversity.find('\0'));

    ModuleConfig module = {};
    std::strcpy(module.szDetail, "(max_scheme=4)(isInfrared=1)(lens=zoom)");
    char* styleText = static_cast<char*>(malloc(style.size() + 1));
    std::memcpy(styleText, style.c_str(), style.size() + 1);
    mergeStyle(&module, &styleText, diversity.data());
    free(styleText);
    return 0;
}
