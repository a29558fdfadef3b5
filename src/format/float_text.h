// Shortest round-trip decimal digits of a double and the two ways of
// writing them out (plain decimal and exponent form).
#pragma once

#include <string>

namespace vk::format {

struct Decimal {
    bool negative = false;
    std::string digits;  // significant digits, "0" for zero
    int exponent = 0;    // decimal exponent of the first digit
};

// The shortest digits that read back to the same finite double.
Decimal shortestDecimal(double value);

// d.ddde±XX with at least two exponent digits.
void appendExponentForm(std::string& out, const Decimal& d);
// Plain decimal, padded with zeros as needed (1e+20 -> 100000000000000000000).
void appendPlainForm(std::string& out, const Decimal& d);

}  // namespace vk::format
