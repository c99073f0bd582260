// Appending logger with rotation by size. It writes host files directly (not through QxFile),
// so its entries never count as steps of the simulated power cut.
#include "technic/QxLogger.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// One writer at a time in the process: loggers of several objects share the error log.
std::mutex g_logMutex;

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

long long fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// path.(files-2) -> path.(files-1), ..., path -> path.1; with one file only, the file goes.
void rotate(const std::string& path, u32 files) {
    if (files <= 1) {
        std::remove(path.c_str());
        return;
    }
    for (u32 i = files - 1; i > 1; --i) {
        std::rename((path + "." + std::to_string(i - 1)).c_str(),
                    (path + "." + std::to_string(i)).c_str());
    }
    std::rename(path.c_str(), (path + ".1").c_str());
}

}  // namespace

bool QxLogger::init(const char* path, u32 maxBytes, u32 files) {
    std::lock_guard<std::mutex> guard(g_logMutex);
    m_path = path != nullptr ? path : "";
    m_maxBytes = maxBytes;
    m_files = files > 0 ? files : 1;
    return !m_path.empty();
}

bool QxLogger::writeLog(const char* tag, const char* text) {
    std::string entry =
        timeStamp() + " " + (tag != nullptr ? tag : "") + " " + (text != nullptr ? text : "");
    if (entry.back() != '\n') entry += '\n';

    std::lock_guard<std::mutex> guard(g_logMutex);
    if (m_path.empty()) return false;
    const std::string& path = m_path;
    const long long size = fileSize(path);
    if (m_maxBytes > 0 && size > 0 &&
        size + static_cast<long long>(entry.size()) > static_cast<long long>(m_maxBytes)) {
        rotate(path, m_files);
    }
    FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) return false;
    const bool written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
    return std::fclose(file) == 0 && written;
}
