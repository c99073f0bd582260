#include "technic/QxFile.h"

#include "sim/PlatformSim.h"

QxFile::~QxFile() { close(); }
bool QxFile::open(const char*, int) { return false; }
INT64 QxFile::read(void*, INT64) { return 0; }
INT64 QxFile::write(const void*, INT64) { return 0; }
INT64 QxFile::getLength() { return 0; }
bool QxFile::flush() { return false; }
bool QxFile::close() { return false; }
std::string QxFile::ReadOneLine(FILE*) { return {}; }
bool QxFile::rename(const char*, const char*) { return false; }
bool QxFile::syncFolder(const char*) { return false; }
bool QxFile::exists(const char*) { return false; }
namespace platform_sim {
void failFileSteps(int) {}
}
