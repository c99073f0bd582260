/// \file
/// What libsensordll.so exports. The library is built with hidden visibility by default
/// (-fvisibility=hidden), so only declarations marked SENSOR_API are visible to a host; the
/// list of exported symbols is kept in sensor/libsensordll.exports.
#pragma once

/// Marks a declaration exported from libsensordll.so.
#define SENSOR_API __attribute__((visibility("default")))
