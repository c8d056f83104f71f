"""CPA records shared by the CPA tests.

The water, methanol and ethanol records are those of parameters/cpa/pure.json (Kontogeorgis et al.
and Oliveira et al., see parameters/README.md). ``ACID`` (one C site, the usual scheme of carboxylic
acids) and ``ABC`` (one site of each type) are test components with plausible magnitudes, not
literature sets; they exercise the one-site closed form and the iteration over all site types.
"""

WATER = dict(name="water", molar_weight=18.01528, tc=647.3, a0=0.12277, b=1.4515e-5, c1=0.67359,
             epsilon=16655.0, kappa=0.0692, na=2, nb=2)
METHANOL = dict(name="methanol", molar_weight=32.04186, tc=512.6, a0=0.40531, b=3.0978e-5, c1=0.43102,
                epsilon=24591.0, kappa=0.0161, na=1, nb=1)
ETHANOL = dict(name="ethanol", molar_weight=46.06844, tc=514.71, a0=0.68415, b=4.7508e-5, c1=0.93923,
               epsilon=21336.0, kappa=0.019212, na=1, nb=1)
ACID = dict(name="acid", molar_weight=60.05, tc=594.45, a0=0.91196, b=4.68e-5, c1=0.4644,
            epsilon=40323.0, kappa=0.0045, nc=1)
ABC = dict(name="abc", molar_weight=50.0, tc=550.0, a0=0.6, b=4.0e-5, c1=0.7, epsilon=18000.0, kappa=0.02,
           na=1, nb=1, nc=1)
HEXANE = dict(name="n-hexane", molar_weight=86.17536, tc=507.6, pc=3025000.0, w=0.297)
CO2 = dict(name="carbon dioxide", molar_weight=44.0095, tc=304.21, pc=7383000.0, w=0.223621, nb=1)
