// The cubic's derivatives along a line of compositions, for the criteria of a critical point.

#include <cstddef>
#include <span>

#include "autodiff/dual.hpp"
#include "models/cubic/mod.hpp"
#include "models/cubic/residual.hpp"

namespace ozra::cubic {
namespace {

/// The mixture along n = x + s dn for one mole of x (Michelsen, 1984): N(s) = 1 + s sum dn, N^2 a quadratic
/// in s, N^2 a = q0 + 2 q1 s + q2 s^2, each q with its temperature derivative, and N b and N c linear in s
/// (the co-volume and the shift mix as arithmetic means).
struct LineMixture {
    double dn_sum = 0.0;
    double q[3] = {0.0, 0.0, 0.0};
    double q_t[3] = {0.0, 0.0, 0.0};  // [Pa m6/(mol2 K)]
    double b[2] = {0.0, 0.0};
    double c[2] = {0.0, 0.0};
};

/// N F(T, N/V, n/N) at the point s of the line, with T entering the q's to first order about t0: the same
/// F as the plain mixing rule gives, through the same `cubic_helmholtz`.
template <class S>
S along_line(const LineMixture& line, Deltas deltas, const S& s, const S& t, double t0, const S& v) {
    const S dt = t - t0;
    const S total = S(1.0) + line.dn_sum * s;
    const S q0 = line.q[0] + line.q_t[0] * dt, q1 = line.q[1] + line.q_t[1] * dt, q2 = line.q[2] + line.q_t[2] * dt;
    const S n2a = q0 + s * (2.0 * q1 + s * q2);
    const S nb = line.b[0] + line.b[1] * s, nc = line.c[0] + line.c[1] * s;
    return total * cubic_helmholtz(n2a / (total * total), nb / total, nc / total, deltas, t, total / v);
}

}  // namespace

void Cubic::Tx::directional_derivatives(double rho, std::span<const double> dn, DirectionalDerivatives& out) const {
    const MixedParameters& m = mixture_.mixed;
    const CubicParameters& p = model_->parameters_;
    const std::size_t n = x_.size();
    const DVec& s = mixture_.s;
    const DVec& w = mixture_.w;
    const DVec ds = Quadratic::ds_dt(t_, mixture_, p);
    LineMixture line;
    line.q[0] = m.a;
    line.b[0] = m.b;
    line.c[0] = m.c;
    for (std::size_t i = 0; i < n; ++i) {
        // rows along dn: sum_j dn_j s_j (1 - k_ij) and sum_j dn_j s_j k'_ij; along x: w_i'
        double row = 0.0, row_k = 0.0, w_t = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double not_k = p.kij.one_minus_k(i, j, t_);
            const double k_t = p.kij.slope(i, j);
            row += dn[j] * s[j] * not_k;
            row_k += dn[j] * s[j] * k_t;
            w_t += x_[j] * (ds[j] * not_k - s[j] * k_t);
        }
        const double sw_t = ds[i] * w[i] + s[i] * w_t;  // (s_i w_i)'
        line.q_t[0] += x_[i] * sw_t;
        line.q[1] += dn[i] * s[i] * w[i];
        line.q_t[1] += dn[i] * sw_t;
        line.q[2] += dn[i] * s[i] * row;
        line.q_t[2] += dn[i] * (2.0 * ds[i] * row - s[i] * row_k);
        line.b[1] += dn[i] * p.b[i];
        line.c[1] += dn[i] * p.c[i];
        line.dn_sum += dn[i];
    }
    using Third = autodiff::Dual<autodiff::Dual<autodiff::Dual<double>>>;
    using autodiff::variable;
    const Deltas deltas{m.delta1, m.delta2};
    const double v = 1.0 / rho;
    const Third along_s = variable<Third>(0.0, 7u), twice_s = variable<Third>(0.0, 3u);
    const Third cubic = along_line(line, deltas, along_s, Third(t_), t_, Third(v));
    out.f_ss = autodiff::part(cubic, 3u);
    out.f_sss = autodiff::top(cubic);
    out.f_sst = autodiff::top(along_line(line, deltas, twice_s, variable<Third>(t_, 4u), t_, Third(v)));
    out.f_ssv = autodiff::top(along_line(line, deltas, twice_s, Third(t_), t_, variable<Third>(v, 4u)));
}

}  // namespace ozra::cubic
