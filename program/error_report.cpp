/*
 * Joins code and location into one line; a number that formatNumber gives no text for is left out,
 * the words around it stay.
 */
#include "program/error_report.h"

#include <cstdint>

#include "number_text/number_text.h"

namespace autocor {

std::string errorReport(ErrorCode code, Location location) {
    std::string report = "Error";
    if (auto text = formatNumber(static_cast<std::uint32_t>(code))) report += text->view();
    report += " at pgm-ctr:";
    if (auto text = formatNumber(static_cast<std::uint32_t>(location))) report += text->view();
    return report;
}

}  // namespace autocor
