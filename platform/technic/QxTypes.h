/// \file
/// Fixed-width integer names used across the platform and the controller.
#pragma once
#include <cstdint>

/// Unsigned 8 bits.
typedef uint8_t u8;
/// Unsigned 16 bits.
typedef uint16_t u16;
/// Unsigned 32 bits (keys, counts).
typedef uint32_t u32;
/// Signed 32 bits (values).
typedef int32_t s32;
/// Signed 64 bits (file lengths).
typedef int64_t INT64;
