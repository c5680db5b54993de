/*
 * Decides whether a text is a dotted IPv4 address by cutting it at the dots and testing the pieces
 * in turn, stopping at the first bad one.
 */
#include "app/tunnel_config/ipv4_literal.h"

namespace vx {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One part of ^(?:25[0-5]|2[0-4]\d|1?\d?\d)$
bool isPart(std::string_view p) {
    for (char c : p) {
        if (!isDigit(c)) return false;
    }
    switch (p.size()) {
        case 1:
        case 2: return true;
        case 3:
            if (p[0] == '1') return true;
            if (p[0] != '2') return false;
            return p[1] < '5' || (p[1] == '5' && p[2] <= '5');
        default: return false;
    }
}

}  // namespace

bool isDottedIpv4(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // An empty piece has size 0 and fails in isPart, so "1..2.3" ends at its second piece.
        if (!isPart(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
        ++parts;
        if (dot == std::string_view::npos) return parts == 4;
        // A dot after the fourth part announces a fifth piece, as in "1.2.3.4.5".
        if (parts == 4) return false;
        start = dot + 1;
    }
}

}  // namespace vx
