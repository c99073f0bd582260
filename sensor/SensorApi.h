/// \file
/// What libsensordll.so exports. The library is built with hidden visibility by default
/// (-fvisibility=hidden), so only declarations marked SENSOR_API are visible to a host; the
/// list of exported symbols is kept in sensor/libsensordll.exports.
#pragma once

/// Marks a declaration exported from libsensordll.so.
#define SENSOR_API __attribute__((visibility("default")))
/// Marks a member of an exported class that libsensordll.so keeps to itself: the library's own
/// steps, which a host has no use for (the test suites reach them through the static library).
#define SENSOR_INTERNAL __attribute__((visibility("hidden")))
