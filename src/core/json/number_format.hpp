#pragma once

#include <string>

namespace orvane::core::json {

// A double the way JSON output carries it: the shortest text that reads back
// to the same value, with ".0" on whole numbers in plain notation ("1.0",
// "0.001", "1e20", "1.5e-7"); "null" for NaN and infinities.
void append_float(std::string& out, double v);

// A double the way read errors quote it: shortest digits in plain notation,
// never an exponent, ".0" when there is no decimal point ("1.0",
// "100000000000000000000.0").
std::string display_float(double v);

}  // namespace orvane::core::json
