/*
 * Turns a double into its shortest round-trip digits with a decimal exponent, and writes those out
 * in exponent or plain form. shortestDecimal takes the scientific text of std::to_chars apart;
 * both append functions read only the resulting Decimal and add to the end of out.
 */
#include "format/float_text.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vk::format {

Decimal shortestDecimal(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    // 1234.5 arrives as 1.2345e+03 and gives the digits "12345" and exponent 3. Infinities and NaN
    // have no 'e' to find, so callers must sort them out first.
    const size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    std::string_view exp = text.substr(e + 1);
    const bool expNegative = exp.front() == '-';
    // The sign goes because from_chars does not take a leading '+'.
    exp.remove_prefix(1);
    int magnitude = 0;
    std::from_chars(exp.data(), exp.data() + exp.size(), magnitude);
    d.exponent = expNegative ? -magnitude : magnitude;
    return d;
}

void appendExponentForm(std::string& out, const Decimal& d) {
    if (d.negative) out.push_back('-');
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('e');
    out.push_back(d.exponent < 0 ? '-' : '+');
    const int magnitude = std::abs(d.exponent);
    if (magnitude < 10) out.push_back('0');
    out.append(std::to_string(magnitude));
}

void appendPlainForm(std::string& out, const Decimal& d) {
    if (d.negative) out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    const int point = d.exponent + 1;  // digits before the decimal point
    // Digits "15" with exponent -3 have point -2 and give 0.0015; with exponent 3, point 4 gives
    // 1500; with exponent 0, point 1 gives 1.5.
    if (point <= 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-point), '0');
        out.append(d.digits);
    } else if (point >= n) {
        out.append(d.digits);
        out.append(static_cast<size_t>(point - n), '0');
    } else {
        out.append(d.digits, 0, static_cast<size_t>(point));
        out.push_back('.');
        out.append(d.digits, static_cast<size_t>(point));
    }
}

}  // namespace vk::format
