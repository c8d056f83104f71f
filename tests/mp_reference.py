"""Independent high-precision evaluations of the cubic and CPA residuals with mpmath, the referee where
peers disagree or stop short (teqp's association iteration stops near 1e-10).

The models are written here from their defining equations, not from ozra's code: the SRK/PR residual
F = -ln(1 - b rho) - a/(R T b (d2 - d1)) ln((1 + d2 b rho)/(1 + d1 b rho)) with the van der Waals mixing
rule, Soave's alpha, and Wertheim's association term of CPA (Kontogeorgis et al., 1996) with the mass-action
equations solved by Newton's method to the working precision. Derivatives are mpmath's own numerical
derivatives at 60 digits, accurate far beyond double precision.
"""

import mpmath as mp

R = mp.mpf("8.31446261815324")
DELTAS = {"srk": (mp.mpf(0), mp.mpf(1)), "pr": (1 - mp.sqrt(2), 1 + mp.sqrt(2))}


def cubic_alphar(comps, kij, model, t, rho, x):
    """F per mole; comps: dicts with a0 [Pa m6/mol2], b [m3/mol], c1 and tc (Soave alpha)."""
    d1, d2 = DELTAS[model]
    n = len(comps)
    s = [mp.sqrt(mp.mpf(c["a0"])) * abs(1 + mp.mpf(c["c1"]) * (1 - mp.sqrt(t / mp.mpf(c["tc"])))) for c in comps]
    a = mp.fsum(x[i] * x[j] * s[i] * s[j] * (1 - mp.mpf(kij[i][j])) for i in range(n) for j in range(n))
    b = mp.fsum(x[i] * mp.mpf(comps[i]["b"]) for i in range(n))
    return -mp.log(1 - b * rho) - a / (R * t * b * (d2 - d1)) * mp.log((1 + d2 * b * rho) / (1 + d1 * b * rho))


def _sites(comps):
    """(owner, type, multiplicity) of every site with a nonzero multiplicity."""
    out = []
    for i, c in enumerate(comps):
        for kind in ("na", "nb", "nc"):
            if c.get(kind, 0):
                out.append((i, kind[1].upper(), mp.mpf(c[kind])))
    return out


def association_alphar(comps, rdf, t, rho, x):
    """Wertheim's term of CPA with the CR1 rule: eps = (eps_i + eps_j)/2, kappa = sqrt(kappa_i kappa_j)."""
    sites = _sites(comps)
    if not sites:
        return mp.mpf(0)
    bm = mp.fsum(x[i] * mp.mpf(c["b"]) for i, c in enumerate(comps))
    eta = rho * bm / 4
    g = 1 / (1 - mp.mpf("1.9") * eta) if rdf == "kg" else (1 - eta / 2) / (1 - eta) ** 3
    ns = len(sites)

    def delta(j, l):
        (oj, tj, _), (ol, tl, _) = sites[j], sites[l]
        if not (tj == "C" or tl == "C" or tj != tl):
            return mp.mpf(0)
        cj, cl = comps[oj], comps[ol]
        if not (cj.get("epsilon") and cl.get("epsilon")):
            return mp.mpf(0)
        eps = (mp.mpf(cj["epsilon"]) + mp.mpf(cl["epsilon"])) / 2
        kappa = mp.sqrt(mp.mpf(cj["kappa"]) * mp.mpf(cl["kappa"]))
        return g * kappa * mp.expm1(eps / (R * t)) * (mp.mpf(cj["b"]) + mp.mpf(cl["b"])) / 2

    m = [[rho * delta(j, l) * x[sites[l][0]] * sites[l][2] for l in range(ns)] for j in range(ns)]
    xu = [mp.mpf("0.5")] * ns
    for _ in range(200):
        res = [1 / xu[j] - 1 - mp.fsum(m[j][l] * xu[l] for l in range(ns)) for j in range(ns)]
        jac = mp.matrix(ns, ns)
        for j in range(ns):
            for l in range(ns):
                jac[j, l] = -m[j][l] - (1 / xu[j] ** 2 if j == l else 0)
        step = mp.lu_solve(jac, mp.matrix([-r for r in res]))
        new = []
        for j in range(ns):
            v = xu[j] + step[j]
            new.append(v if 0 < v <= 1 else (xu[j] / 5 if v <= 0 else (xu[j] + 1) / 2))
        change = max(abs(a - b) for a, b in zip(new, xu))
        xu = new
        if change < mp.mpf(10) ** (-mp.mp.dps + 5):
            break
    return mp.fsum(x[o] * mul * (mp.log(xu[j]) - xu[j] / 2 + mp.mpf(1) / 2) for j, (o, _, mul) in enumerate(sites))


def cpa_alphar(comps, kij, rdf, t, rho, x):
    return cubic_alphar(comps, kij, "srk", t, rho, x) + association_alphar(comps, rdf, t, rho, x)


def reduced_derivative(alphar, t, rho, x, nt, nd):
    """A^r_{nt,nd} = tau^nt delta^nd d^(nt+nd) alphar / d tau^nt d delta^nd, tau = 1/T, delta = rho."""
    with mp.workdps(60):
        t, rho = mp.mpf(t), mp.mpf(rho)
        x = [mp.mpf(v) for v in x]
        tau = 1 / t
        value = mp.diff(lambda ta, de: alphar(1 / ta, de, x), (tau, rho), (nt, nd))
        return float(tau**nt * rho**nd * value)


def lnphi_tp(alphar, t, p, n, rho_guess):
    """ln phi_i at (T, P, n) with the density solved to the working precision, and the density."""
    n = [mp.mpf(v) for v in n]
    total = mp.fsum(n)
    x = [v / total for v in n]

    def pressure(rho):
        return rho * R * t * (1 + rho * mp.diff(lambda r: alphar(t, r, x), rho))

    rho = mp.findroot(lambda r: pressure(r) - p, mp.mpf(rho_guess))
    volume = total / rho

    def total_f(i, ni):
        amounts = list(n)
        amounts[i] = ni
        big_n = mp.fsum(amounts)
        return big_n * alphar(t, big_n / volume, [a / big_n for a in amounts])

    z = p / (rho * R * t)
    return [mp.diff(lambda ni: total_f(i, ni), n[i]) - mp.log(z) for i in range(len(n))], rho


def lnphi_derivatives(alphar, t, p, x, rho_guess):
    """d ln phi_i/dT at (P, n), d ln phi_i/dP at (T, n) and d ln phi_i/dn_j at (T, P), one mole, by mpmath's
    numerical derivatives of `lnphi_tp`."""
    with mp.workdps(40):
        t, p = mp.mpf(t), mp.mpf(p)
        x = [mp.mpf(v) for v in x]
        count = len(x)

        def at(tt, pp, amounts, i):
            return lnphi_tp(alphar, tt, pp, amounts, rho_guess)[0][i]

        dt = [float(mp.diff(lambda tt: at(tt, p, x, i), t)) for i in range(count)]
        dp = [float(mp.diff(lambda pp: at(t, pp, x, i), p)) for i in range(count)]
        dn = [[float(mp.diff(lambda nj: at(t, p, x[:j] + [nj] + x[j + 1:], i), x[j])) for j in range(count)]
              for i in range(count)]
        return dt, dp, dn
