/*
 * Renders site types as letters and sites as text for display.
 */
#include "models/associative/sites.hpp"

#include "util/text.hpp"

namespace ozra::associative {

char letter(SiteType type) noexcept {
    switch (type) {
        case SiteType::A: return 'A';
        case SiteType::B: return 'B';
        // C is the only enumerator left after A and B, so default covers exactly it.
        default: return 'C';
    }
}

std::string Site::display() const {
    return std::string("Site(type=") + letter(type) + ", owner=" + std::to_string(owner) + ", idx=" +
           std::to_string(idx) + ", mul=" + text::plain(mul) + ", epsilon=" + text::plain(epsilon) +
           ", kappa=" + text::plain(kappa) + ")";
}

}  // namespace ozra::associative
