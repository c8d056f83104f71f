/*
 * Groups sites into classes that share one unbonded fraction. mirror checks whether exchanging
 * each component's A and B site maps the sites and their interactions onto themselves; from then
 * puts each site with its image in one class, or gives every site its own class when no mirror
 * exists. It sums multiplicities per class and emits an entry for each interaction end whose site
 * represents its class; the classes and entries then select the closed form. weights combines the
 * class multiplicities with mole fractions at each evaluation.
 */
#include "models/associative/site_classes.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

namespace ozra::associative {
namespace {

// Marks an unset index: a component without a site of that type, a site not yet in a class, or a
// pair with no interaction.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

/// The site that exchanging A and B on every component maps each site to, where that exchange maps
/// the sites and their interactions onto themselves; nothing otherwise.
std::optional<std::vector<std::size_t>> mirror(const AssociativeParameters& p) {
    const std::size_t ns = p.size();
    std::size_t components = 0;
    for (const Site& site : p.sites) components = std::max(components, site.owner + 1);
    // The index of each component's A and B site; from_raw gives a component at most one entry of
    // each type.
    std::vector<std::size_t> a_site(components, none), b_site(components, none);
    for (const Site& site : p.sites) {
        if (site.type == SiteType::A) a_site[site.owner] = site.idx;
        if (site.type == SiteType::B) b_site[site.owner] = site.idx;
    }
    std::vector<std::size_t> image(ns);
    for (std::size_t j = 0; j < ns; ++j) {
        const Site& site = p.sites[j];
        // C sites are their own image.
        if (site.type == SiteType::C) {
            image[j] = j;
            continue;
        }
        // An A site without a B partner, or with one that differs in multiplicity, energy or
        // volume, has no mirror; a component with na=2 and nb=1 thus gives every site a class of
        // its own.
        const std::size_t other = site.type == SiteType::A ? b_site[site.owner] : a_site[site.owner];
        if (other == none || p.sites[other].mul != site.mul || p.sites[other].epsilon != site.epsilon ||
            p.sites[other].kappa != site.kappa)
            return std::nullopt;
        image[j] = other;
    }
    // Maps an ordered pair (j, l), j <= l as new_interactions stores them, to its interaction
    // index.
    std::vector<std::size_t> pair_index(ns * ns, none);
    for (std::size_t k = 0; k < p.interactions.size(); ++k)
        pair_index[p.interactions[k].j * ns + p.interactions[k].l] = k;
    for (const SitesInteraction& pair : p.interactions) {
        // The image is sorted to j <= l so that it can be looked up: A0-B1 maps to B0-A1, found
        // under (A1, B0) with the lower index first; it must exist with the same parameters.
        const std::size_t j = std::min(image[pair.j], image[pair.l]);
        const std::size_t l = std::max(image[pair.j], image[pair.l]);
        const std::size_t k = pair_index[j * ns + l];
        if (k == none || !same_parameters(pair.params, p.interactions[k].params)) return std::nullopt;
    }
    return image;
}

}  // namespace

SiteClasses SiteClasses::from(const AssociativeParameters& p) {
    const std::size_t ns = p.size();
    SiteClasses classes;
    classes.class_of.assign(ns, none);
    const auto image = mirror(p);
    for (std::size_t j = 0; j < ns; ++j) {
        // A site already taken in as an earlier site's image is skipped; otherwise it opens a
        // class with its image and represents it, so A0 (site 0) and B0 (site 1) form class 0 with
        // representative 0.
        if (classes.class_of[j] != none) continue;
        classes.class_of[j] = classes.representative.size();
        if (image) classes.class_of[(*image)[j]] = classes.representative.size();
        classes.representative.push_back(j);
    }
    classes.owner.assign(classes.size(), 0);
    classes.multiplicity.assign(classes.size(), 0.0);
    // Mirror images share a component, so every site of a class writes the same owner; an A and a
    // B site of multiplicity 2 give the class multiplicity 4.
    for (std::size_t j = 0; j < ns; ++j) {
        classes.owner[classes.class_of[j]] = p.sites[j].owner;
        classes.multiplicity[classes.class_of[j]] += p.sites[j].mul;
    }
    // Only representatives get rows: the equations of the other members are their mirror images
    // and have the same solution.
    const auto is_representative = [&](std::size_t j) { return classes.representative[classes.class_of[j]] == j; };
    for (std::size_t k = 0; k < p.interactions.size(); ++k) {
        const SitesInteraction& pair = p.interactions[k];
        const Site& first = p.sites[pair.j];
        const Site& second = p.sites[pair.l];
        // Each end that represents its class gets a row with the other end as partner; a self-pair
        // (j == l) adds a single entry.
        if (is_representative(pair.j))
            classes.entries.push_back(
                {k, classes.class_of[pair.j], classes.class_of[pair.l], second.owner, second.mul});
        if (pair.l != pair.j && is_representative(pair.l))
            classes.entries.push_back({k, classes.class_of[pair.l], classes.class_of[pair.j], first.owner, first.mul});
    }
    // A diagonal entry means a class bonds with itself, for instance a C site or a merged A and B
    // site of one component, which rules out the Pair form.
    const bool diagonal = std::ranges::any_of(classes.entries, [](const Entry& e) { return e.row == e.col; });
    // One class is One even with a diagonal entry; everything else keeps General.
    if (classes.size() == 1) classes.form = Form::One;
    if (classes.size() == 2 && !diagonal) classes.form = Form::Pair;
    return classes;
}

// w_c = x[owner] times the summed multiplicity: x = 0.3 for a class of an A and a B site of
// multiplicity 2 gives 0.3 * 4 = 1.2.
DVec SiteClasses::weights(std::span<const double> x) const {
    DVec w(size(), for_overwrite);
    for (std::size_t c = 0; c < size(); ++c) w[c] = x[owner[c]] * multiplicity[c];
    return w;
}

}  // namespace ozra::associative
