#include "models/cpa/association.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <tuple>

#include "residual/model_failure.hpp"

namespace ozra::cpa {

using associative::StrengthPoint;

DVec AssociativeCPA::effective_b(double g) const {
    DVec b(b_.size(), for_overwrite);
    for (std::size_t i = 0; i < b_.size(); ++i) b[i] = g * b_[i];
    return b;
}

AssociativeCPA::Tx::Tx(const AssociativeCPA& model, double t, std::span<const double> x)
    : model_(&model), t_(t), x_(x), mixed_b_(model.rdf().mixed_b(x)), factors_(model.factor_plan_.at(t)),
      form_(model.form_),
      // the closed forms of one A and one B site, or one C site, work on the sites' mole fractions, the
      // iteration on the classes (each member made in place: the pressure of one point makes one object)
      sites_(form_ != associative::ClosedForm::None ? associative::sites_mole_frac(model.assoc_, x) : DVec()),
      weights_(form_ == associative::ClosedForm::None ? model.classes_.weights(x) : DVec()),
      // set_unit writes every cell that has a term; the others stay 0
      unit_(form_ != associative::ClosedForm::None ? Matrix(0, 0.0)
            : model.unit_terms_.all_cells          ? Matrix(model.classes_.size(), for_overwrite)
                                                   : Matrix(model.classes_.size(), 0.0)),
      // written by the first solve before they are read (a cold start sets every fraction)
      last_classes_(form_ == associative::ClosedForm::None ? DVec(model.classes_.size(), for_overwrite) : DVec()),
      last_slope_(form_ == associative::ClosedForm::None ? DVec(model.classes_.size(), for_overwrite) : DVec()),
      classes_ready_(form_ == associative::ClosedForm::None) {
    if (classes_ready_) set_unit();
}

void AssociativeCPA::Tx::prepare_classes() const {
    if (classes_ready_) return;
    const std::size_t nc = model_->classes_.size();
    weights_ = model_->classes_.weights(x_);
    last_classes_ = DVec(nc, 1.0);
    last_slope_ = DVec(nc, 0.0);
    unit_ = Matrix(nc, 0.0);
    set_unit();
    classes_ready_ = true;
}

std::vector<double> AssociativeCPA::pair_volumes(const associative::AssociativeParameters& assoc,
                                                 const std::vector<double>& b) {
    std::vector<double> volumes;
    for (const auto& pair : assoc.interactions) {
        const double b_a = b[assoc.sites[pair.j].owner], b_b = b[assoc.sites[pair.l].owner];
        volumes.push_back(std::holds_alternative<associative::Explicit>(pair.params) ? (b_a + b_b) * 0.5
                                                                                   : std::sqrt(b_a * b_b));
    }
    return volumes;
}

AssociativeCPA::UnitTerms AssociativeCPA::unit_terms(const associative::SiteClasses& classes,
                                                    const std::vector<double>& volumes) {
    const std::size_t nc = classes.size();
    UnitTerms out;
    for (const auto& entry : classes.entries)
        out.terms.push_back({entry.row * nc + entry.col, entry.interaction, entry.owner, entry.mul,
                             volumes[entry.interaction], false});
    // cell by cell, each cell's terms in the order of the entries (the order of its sum)
    std::ranges::stable_sort(out.terms, {}, &UnitTerm::cell);
    std::size_t cells = 0;
    for (std::size_t k = 0; k < out.terms.size(); ++k) {
        out.terms[k].first = k == 0 || out.terms[k].cell != out.terms[k - 1].cell;
        cells += out.terms[k].first;
    }
    out.all_cells = cells == nc * nc;
    return out;
}

void AssociativeCPA::Tx::set_unit() const {
    double* unit = unit_.row(0);
    for (const auto& term : model_->unit_terms_.terms) {
        const double value = factors_[term.interaction] * term.volume * (x_[term.owner] * term.mul);
        unit[term.cell] = term.first ? value : unit[term.cell] + value;
    }
}

void AssociativeCPA::Tx::set_temperature(double t) {
    t_ = t;
    factors_ = model_->factor_plan_.at(t);
    if (classes_ready_) set_unit();
    last_rho_ = -1.0;  // the fractions stay as the start of the next solve, without their slope
}

void AssociativeCPA::Tx::set_composition(std::span<const double> x) {
    x_ = x;
    mixed_b_ = model_->rdf().mixed_b(x);
    if (form_ != associative::ClosedForm::None) sites_ = associative::sites_mole_frac(model_->assoc_, x);
    if (classes_ready_) {
        weights_ = model_->classes_.weights(x);
        set_unit();
    }
    // The fractions of another composition can lie far from these (a trial phase that moved from
    // the vapour to the aqueous liquid): the next solve starts cold, as a residual made here would.
    last_rho_ = -1.0;
    warm_ = false;
}

const DVec& AssociativeCPA::Tx::class_fractions(double rho) const {
    if (rho == last_rho_) return last_classes_;
    const auto [g, dlngdrho] = model_->rdf().g_at(rho, mixed_b_);
    return class_fractions(rho, g, dlngdrho);
}

const DVec& AssociativeCPA::Tx::class_fractions(double rho, double g, double dlngdrho) const {
    if (rho == last_rho_) return last_classes_;
    prepare_classes();
    const auto& classes = model_->classes_;
    const std::size_t nc = classes.size();
    if (nc == 0) {
        last_rho_ = rho;
        return last_classes_;
    }
    const double scale = rho * g;
    DVec& x = last_classes_;
    if (classes.form == associative::SiteClasses::Form::One) {
        x[0] = associative::one_site_fraction(unit_(0, 0) * scale, 1.0);
    } else if (classes.form == associative::SiteClasses::Form::Pair) {
        std::tie(x[0], x[1]) = associative::two_site_fractions(unit_(0, 1) * scale, unit_(1, 0) * scale, 1.0, 1.0);
    } else {
        // the start: the last fractions moved along their slope, where that stays in (0, 1]
        if (last_rho_ > 0.0) {
            const double moved = rho - last_rho_;
            for (std::size_t c = 0; c < nc; ++c) {
                const double predicted = x[c] + last_slope_[c] * moved;
                if (predicted > 0.0 && predicted <= 1.0) x[c] = predicted;
            }
        }
        const std::span<double> fractions(x.data(), nc), slope(last_slope_.data(), nc);
        if (!associative::class_fractions(unit_, scale, 1.0 / rho + dlngdrho, warm_, fractions, slope)) {
            warm_ = false;
            last_rho_ = -1.0;
            throw ModelFailure("Unbonded fraction");
        }
        warm_ = true;
    }
    last_rho_ = rho;
    return last_classes_;
}

DVec AssociativeCPA::Tx::unbonded(double rho) const {
    const DVec& classes = class_fractions(rho);
    const auto& class_of = model_->classes_.class_of;
    DVec x_unbonded(class_of.size(), for_overwrite);
    for (std::size_t j = 0; j < class_of.size(); ++j) x_unbonded[j] = classes[class_of[j]];
    return x_unbonded;
}

AssociativeCPA::Solution AssociativeCPA::Tx::solve(double rho) const {
    const double g = model_->rdf().g_at(rho, mixed_b_).first;
    const DVec b = model_->effective_b(g);
    Matrix k = associative::association_constants(model_->assoc_, x_, factors_, point(b, rho));
    return {std::move(k), unbonded(rho)};
}

DVec AssociativeCPA::Tx::prepare(double rho) const { return class_fractions(rho); }

double AssociativeCPA::Tx::helmholtz(double rho) const {
    // ln X - X/2 + 1/2 cancels where X is near 1 (a gas): a rounding of X there shows in F a
    // thousandfold. At the solution 1/X_c = 1 + s_c with s_c = sum_e M_ce X_e, a sum of positive terms
    // known to rounding, so ln X_c - X_c/2 + 1/2 = X_c s_c/2 - ln(1 + s_c) without the cancellation.
    const DVec& x_unbonded = class_fractions(rho);
    const std::size_t nc = x_unbonded.size();
    const double scale = rho * model_->rdf().g_at(rho, mixed_b_).first;
    double f = 0.0;
    for (std::size_t c = 0; c < nc; ++c) {
        const double* row = unit_.row(c);
        double s = 0.0;
        for (std::size_t e = 0; e < nc; ++e) s += row[e] * x_unbonded[e];
        s *= scale;
        f += weights_[c] * (0.5 * x_unbonded[c] * s - std::log1p(s));
    }
    return f;
}

double AssociativeCPA::Tx::df_dt(double rho) const {
    // g does not depend on T: the same effective co-volumes serve X and dK/dT.
    const auto& assoc = model_->assoc_;
    const double g = model_->rdf().g_at(rho, mixed_b_).first;
    const DVec b = model_->effective_b(g);
    return associative::df_dt(assoc, unbonded(rho), associative::dk_dt(assoc, x_, point(b, rho)));
}

double AssociativeCPA::closed_form_df_dv(double factor, double rho, double g, double dlngdrho, double x0,
                                         double x1) const noexcept {
    // dF_assoc/dv = sum_j (1 - X_j) x_(j) n_j times this (Michelsen & Hendriks, 2001)
    const double scale = (rho * dlngdrho + 1.0) * rho * 0.5;
    // What does not depend on T (the pair's volume, the sites' amounts and density) is formed beside the
    // strength's temperature factor, so that one product follows it before the root:
    // D_jl x_(l) n_l rho = factor (volume x_(l) n_l rho).
    const auto& pair = assoc_.interactions[0];
    const double volume = pair.strength(1.0, g * b_[assoc_.sites[pair.j].owner], g * b_[assoc_.sites[pair.l].owner]);
    const double w0 = x0 * assoc_.sites[0].mul;  // x_(j) n_j
    if (form_ == associative::ClosedForm::OneSite)
        return associative::one_site_bonded(factor * (volume * (w0 * rho)), w0 * scale);
    const double w1 = x1 * assoc_.sites[1].mul;
    // an A and a B site of equal amounts (a 2B or 4C component alone or with inert ones) bond alike
    if (w0 == w1) return associative::one_site_bonded(factor * (volume * (w0 * rho)), (w0 + w1) * scale);
    const auto [u0, u1] = associative::two_site_fractions(factor * (volume * (w1 * rho)),
                                                          factor * (volume * (w0 * rho)), 1.0, 1.0);
    return ((1.0 - u0) * w0 + (1.0 - u1) * w1) * scale;
}

double AssociativeCPA::Tx::df_dv(double rho) const {
    // the hot path of the density solver: g and d ln g / d rho from one evaluation of the RDF
    const auto [g, dlngdrho] = model_->rdf().g_at(rho, mixed_b_);
    if (form_ != associative::ClosedForm::None)
        return model_->closed_form_df_dv(factors_[0], rho, g, dlngdrho, sites_[0],
                                         form_ == associative::ClosedForm::TwoSites ? sites_[1] : 0.0);
    // dF_assoc/dv = sum_j (1 - X_j) x_(j) n_j times this (Michelsen & Hendriks, 2001)
    const double scale = (rho * dlngdrho + 1.0) * rho * 0.5;
    return bonded_classes(class_fractions(rho, g, dlngdrho).span()) * scale;
}

DVec AssociativeCPA::Tx::df_dn(double rho) const {
    const auto& assoc = model_->assoc_;
    const DVec& x_unbonded = class_fractions(rho);
    const double sum = bonded_classes(x_unbonded.span());
    DVec log_x(x_unbonded.size(), for_overwrite);
    for (std::size_t c = 0; c < x_unbonded.size(); ++c) log_x[c] = std::log(x_unbonded[c]);
    DVec result = model_->rdf().ndlngdni_at(rho, mixed_b_);
    for (double& v : result) v = -0.5 * sum * v;
    for (std::size_t j = 0; j < assoc.size(); ++j) {
        const auto& site = assoc.sites[j];
        result[site.owner] += site.mul * log_x[model_->classes_.class_of[j]];
    }
    return result;
}

DVec AssociativeCPA::prepare(double t, double rho, std::span<const double> x) const {
    return at(t, x).prepare(rho);
}

Matrix AssociativeCPA::assoc_consts(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    return associative::association_constants(assoc_, x, StrengthPoint{b, t, rho});
}

Matrix AssociativeCPA::delta_assoc(double t, double rho, std::span<const double> x) const {
    const DVec b = effective_b(rdf().g(rho, x));
    Matrix delta(assoc_.size(), 0.0);
    for (const auto& pair : assoc_.interactions) {
        const double v = pair.association_strength_jl(assoc_.sites, t, b[assoc_.sites[pair.j].owner],
                                                      b[assoc_.sites[pair.l].owner]);
        delta(pair.j, pair.l) = v;
        delta(pair.l, pair.j) = v;
    }
    return delta;
}

}  // namespace ozra::cpa
