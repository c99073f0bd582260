// --version: the tool's release and the library it runs, found by where its code was loaded
// from (the path and the GNU build id say which build of libsensordll.so it is).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdio>
#include <string>

#include "Commands.h"
#include "ISensorController.h"
#include "Output.h"

#ifndef SENSORCTL_VERSION
#define SENSORCTL_VERSION ""
#endif

namespace sensorctl {

namespace {

struct LoadedLibrary {
    const void* address;  // any address inside the library
    std::string path;
    std::string buildId;
};

std::string hex(const unsigned char* bytes, size_t size) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

// The build id note of the object that holds `wanted->address`.
int findBuildId(dl_phdr_info* info, size_t, void* data) {
    auto* wanted = static_cast<LoadedLibrary*>(data);
    const auto address = reinterpret_cast<ElfW(Addr)>(wanted->address);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const ElfW(Addr) begin = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= begin && address < begin + segment.p_memsz)
            holds = true;
    }
    if (!holds) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the ELF headers give addresses as numbers
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        const unsigned char* end = at + segment.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const unsigned char* name = at + sizeof(ElfW(Nhdr));
            const unsigned char* desc = name + ((note->n_namesz + 3) & ~3U);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4)
                wanted->buildId = hex(desc, note->n_descsz);
            at = desc + ((note->n_descsz + 3) & ~3U);
        }
    }
    return 1;
}

}  // namespace

void printVersion() {
    LoadedLibrary library{reinterpret_cast<const void*>(&getshowBeawayFalg), "", ""};
    Dl_info info{};
    if (dladdr(library.address, &info) != 0 && info.dli_fname != nullptr)
        library.path = info.dli_fname;
    dl_iterate_phdr(findBuildId, &library);
    say("sensorctl %s\n", SENSORCTL_VERSION);
    say("libsensordll.so %s%s%s\n", library.path.empty() ? "(path unknown)" : library.path.c_str(),
        library.buildId.empty() ? "" : ", build id ", library.buildId.c_str());
}

}  // namespace sensorctl
