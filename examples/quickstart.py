"""ozra quick start: a cubic equation of state from records and from the bundled parameter files, and CPA.

Run from anywhere:  python examples/quickstart.py
"""

import numpy as np

import ozra_data
from ozra.consts import Consts
from ozra.cpa import CPAParameters
from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

R = Consts.ideal_gas_const()

# 1. Water as a regressed record (a0, b, c1 given directly), with the SRK equation of state.
water = CubicPureRecord.new(name="water", molar_weight=18.01528, a0=0.12277, b=0.0145e-3, c1=0.6736, tc=647.14)
print(water)
eos = EquationOfState.cubic(CubicParameters.from_records([water], cubic_model="srk"))

x = np.array([1.0])
t = 298.15  # K
print(f"\nwater (srk, regressed record) at T = {t} K")
print(f"{'rho [mol/m3]':>14} {'p [Pa]':>16} {'Z':>10} {'A_res [J/mol]':>14} {'S_res [J/mol/K]':>16} {'ln phi':>10}")
for rho in (1.0, 10.0, 100.0, 1000.0):
    print(
        f"{rho:14.1f} {eos.pressure(t, rho, x):16.6f} {eos.compressibility(t, rho, x):10.6f} "
        f"{eos.helmholtz(t, rho, x):14.6f} {eos.tv_entropy(t, rho, x):16.6f} {eos.lnphi(t, rho, x)[0]:10.6f}"
    )

# 2. Water from the bundled parameter set (critical constants and acentric factor): along the
#    1 bar isobar, the stable root switches from liquid to vapour near the normal boiling point.
water_eos = EquationOfState.cubic(
    CubicParameters.from_json(["water"], ozra_data.path("cubic", "pure"), cubic_model="srk")
)
print("\nwater (srk, critical constants) at 1 bar: the stable root")
print(f"{'T [K]':>8} {'rho [mol/m3]':>14} {'Z':>10}  phase")
for t in range(280, 421, 20):
    state = State.tpx(water_eos, float(t), 1e5, x)
    phase = "liquid" if state.compressibility() < 0.3 else "vapour"
    print(f"{t:8d} {state.density:14.3f} {state.compressibility():10.6f}  {phase}")

# 3. A natural-gas mixture with literature kij from the bundled binary file.
names = ["methane", "ethane", "propane", "nitrogen", "carbon dioxide"]
gas = CubicParameters.from_json(
    names, ozra_data.path("cubic", "pure"), ozra_data.path("cubic", "binary"), cubic_model="pr78"
)
gas_eos = EquationOfState.cubic(gas)
z = np.array([0.85, 0.06, 0.03, 0.03, 0.03])
state = State.tpx(gas_eos, 250.0, 5e6, z)
print(f"\nnatural gas (pr78) at 250 K and 50 bar\n{state}")
print(f"  Z = {state.compressibility():.6f}, mass density = {state.mass_density / 1000:.4f} kg/m3")
for name, lnphi in zip(names, state.lnphi()):
    print(f"  ln phi[{name}] = {lnphi:+.6f}")

# A binary record given by keywords: kij = a + b T.
kij = CubicBinaryRecord.new(id1="methane", id2="carbon dioxide", kij={"a": 0.0978, "b": 0.0})
print(f"\n{kij}")

# 4. CPA water (4C) from the bundled CPA parameters: association lowers the liquid's energy and most
#    sites are bonded.
cpa_water = EquationOfState.cpa(
    CPAParameters.from_json(["water"], ozra_data.path("cpa", "pure"), rdf_model="kg", cubic_model="srk")
)
state = State.tpx(cpa_water, 298.15, 1e5, x)
print(f"\nwater (CPA, srk + kg) at 298.15 K and 1 bar\n{state}")
print(f"  mass density = {state.mass_density / 1000:.2f} kg/m3, ln phi = {state.lnphi()[0]:+.6f}")
calcs = cpa_water.get_assoc_calcs(298.15, state.density, x)
print(f"  unbonded fractions X_A = {calcs['X'][0]:.4f}, X_B = {calcs['X'][1]:.4f}")
