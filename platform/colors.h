#pragma once

#include <cstdint>

// Colours as 0x00BBGGRR values; the 0x80000000 bit marks a system colour by its index.
using TColor = std::uint32_t;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clBtnFace = 0x8000000F;
