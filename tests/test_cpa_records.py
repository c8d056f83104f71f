"""CPA records, options and parameters: reading, text forms, sites and interactions, messages."""

import json
import math
import warnings

import numpy as np
import pytest

from cpa_systems import CO2, ETHANOL, WATER
from ozra.cpa import CPABinaryRecord, CPAParameters, CPAPureRecord
from ozra.cubic import CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState


def pure(**kw):
    return CPAPureRecord.new(**kw)


def binary(**kw):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return CPABinaryRecord.new(**kw)


INERT = dict(name="inert", molar_weight=10.0, tc=300.0, a0=0.5, b=3e-5, c1=0.6, nb=1)


def test_pure_record_text():
    assert repr(pure(**WATER)) == (
        "PureRecord(name=water, molar_weight=18.01528, model_record=CPAPureRecord(cubic=CubicPureRecord("
        "tc=647.3 K, a=0.12277, b=0.000014515, c1=0.67359), assoc=AssociationPureRecord(epsilon=16655, "
        "kappa=0.0692, na=2, nb=2, nc=0)))"
    )
    assert repr(pure(name="co2", tc=304.21, pc=7383000.0, w=0.2236, nb=1)).endswith(
        "model_record=CPAPureRecord(cubic=CubicPureRecord(tc=304.21 K, 7383000 Pa, w=0.2236), "
        "assoc=AssociationPureRecord(epsilon=0, kappa=0, na=0, nb=1, nc=0)))"
    )


@pytest.mark.parametrize(
    "entries, model_record",
    [
        ({"kij": {"a": 0.1}}, "CPABinaryRecord(\ncubic=kij(0.1,0)\n assoc=None\n)"),
        ({"assoc_rule": "ecr"}, "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(ecr)\n)"),
        ({"assoc_rule": "cr1", "kij": [0.01, 0.0002]},
         "CPABinaryRecord(\ncubic=kij(0.01,0.0002)\n assoc=AssociationBinaryRecord(cr1)\n)"),
        ({"assoc_rule": {"mcr1": {"kappa": 0.05}}},
         "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(mcr1(kappa=0.05))\n)"),
        ({"assoc_rule": {"mcr1": [0.05]}},
         "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(mcr1(kappa=0.05))\n)"),
        ({"set": {"epsilon": 15000.0, "kappa": 0.01}},
         "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(epsilon=15000, kappa=0.01)\n)"),
        ({"set": [15000, 0.01]},
         "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(epsilon=15000, kappa=0.01)\n)"),
        ({}, "CPABinaryRecord(\ncubic=None\n assoc=None\n)"),
    ],
)
def test_binary_record_text(entries, model_record):
    record = binary(id1="water", id2="ethanol", **entries)
    assert repr(record) == f"BinaryRecord(id1=water, id2=ethanol, model_record={model_record})"


# Malformed entries are ignored, as stored files expect, but never silently.
LENIENT = [
    ({"kij": 0.05}, "CPABinaryRecord(\ncubic=None\n assoc=None\n)",
     ["`kij` ignored: invalid type: floating point `0.05`, expected struct Kij"]),
    ({"kij": {"c": 1.0}, "assoc_rule": "ecr"}, "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(ecr)\n)",
     ["`kij` ignored: unknown field `c`, expected `a` or `b`"]),
    ({"assoc_rule": "ECR", "kij": {"a": 0.1}}, "CPABinaryRecord(\ncubic=kij(0.1,0)\n assoc=None\n)",
     ["`assoc_rule` ignored: unknown variant `ECR`, expected one of `cr1`, `ecr`, `mcr1`"]),
    ({"assoc_rule": "mcr1"}, "CPABinaryRecord(\ncubic=None\n assoc=None\n)", ["`assoc_rule` ignored: the rule `mcr1`"]),
    ({"set": {"epsilon": 1.0}}, "CPABinaryRecord(\ncubic=None\n assoc=None\n)",
     ["`set` ignored: missing field `kappa`"]),
    ({"set": [1.0, 2.0, 3.0]}, "CPABinaryRecord(\ncubic=None\n assoc=None\n)", ["`set` ignored: invalid length 3"]),
    ({"assoc_rule": "ecr", "set": [1.0, 2.0]}, "CPABinaryRecord(\ncubic=None\n assoc=AssociationBinaryRecord(ecr)\n)",
     ["`set` ignored: `assoc_rule` comes first and is used"]),
]


@pytest.mark.parametrize("entries, model_record, messages", LENIENT)
def test_malformed_binary_entries_are_ignored_with_a_warning(entries, model_record, messages):
    with pytest.warns(UserWarning) as caught:
        record = CPABinaryRecord.new(id1="water", id2="ethanol", **entries)
    assert repr(record).endswith(f"model_record={model_record})")
    texts = [str(w.message) for w in caught]
    assert len(texts) == len(messages)
    for text, message in zip(texts, messages):
        assert text.startswith("binary record (water, ethanol): " + message)


def test_files_with_malformed_binary_entries_load_and_warn(tmp_path):
    ppath, bpath = tmp_path / "pure.json", tmp_path / "binary.json"
    ppath.write_text(json.dumps([WATER, ETHANOL]))
    bpath.write_text(json.dumps([{"id1": "ethanol", "id2": "water", "kij": 0.05, "assoc_rule": "ECR"}]))
    with pytest.warns(UserWarning) as caught:
        p = CPAParameters.from_json(["water", "ethanol"], str(ppath), str(bpath), rdf_model="kg", cubic_model="srk")
    assert sorted(str(w.message) for w in caught) == [
        "binary record (water, ethanol): `assoc_rule` ignored: unknown variant `ECR`, expected one of `cr1`, `ecr`, "
        "`mcr1`",
        "binary record (water, ethanol): `kij` ignored: invalid type: floating point `0.05`, expected struct Kij",
    ]
    # the pair falls back to kij = 0 and the default rule
    assert "kij=[[(0,0), (0,0)],\n\t    [(0,0), (0,0)]]" in repr(p)
    with pytest.warns(UserWarning):
        CPAParameters.from_multiple_jsons([["water"], ["ethanol"]], [str(ppath)] * 2, [str(bpath)],
                                          {"rdf_model": "cs", "cubic_model": "srk"})


def test_parameters_text_one_component():
    p = CPAParameters.from_records([pure(**WATER)], rdf_model="kg", cubic_model="srk")
    assert repr(p) == (
        "CPAParameters(\n  rdf_model='KG',\n  CubicParameters(\n\tmodel=\"SRK\",\n\ta=0.12277,\n\tb=1.4515e-5,"
        "\n\ttc=647.3,\n\tkappa=[0.67359]),\n  AssociativeParameters(\n\tna=1, nb=1, nc=0,\n\tsites=[\n\t   "
        "Site(type=A, owner=0, idx=0, mul=2, epsilon=16655, kappa=0.0692),\n\t   "
        "Site(type=B, owner=0, idx=1, mul=2, epsilon=16655, kappa=0.0692)],\n\tinteractions=[\n\t   "
        "SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))])\n)"
    )


def test_parameters_text_without_sites():
    p = CPAParameters.from_records(
        [pure(name="a", tc=300.0, a0=0.5, b=3e-5, c1=0.6), pure(name="b", tc=400.0, a0=1.0, b=4e-5, c1=0.7)],
        rdf_model="cs", cubic_model="pr78",
    )
    text = repr(p)
    assert text.startswith("CPAParameters(\n  rdf_model='CS',\n  CubicParameters(\n\tmodel=\"PR78\", mixing_rule=")
    assert text.endswith("]\n),\n  AssociativeParameters(\n\tna=0, nb=0, nc=0,\n\tsites=[\n\t   ],"
                         "\n\tinteractions=[\n\t   ])\n)")
    assert p.get_sites() == []


def interactions(p):
    text = repr(p)
    return text[text.index("interactions=[") :]


@pytest.mark.parametrize(
    "binary_entries, expected",
    [
        # no record: only water's own A-B pair; the inert B site has no partner
        ({}, ["SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))"]),
        # mcr1: water A with the inert B site, half water's energy and the record's volume; B-B never
        ({"assoc_rule": {"mcr1": {"kappa": 0.05}}},
         ["SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))",
          "SitesInteraction(j=0, l=2, params=(epsilon=8327.5, kappa=0.05))"]),
        ({"set": {"epsilon": 1000.0, "kappa": 0.01}},
         ["SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))",
          "SitesInteraction(j=0, l=2, params=(epsilon=1000, kappa=0.01))"]),
        ({"assoc_rule": "ecr"},
         ["SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))",
          "SitesInteraction(j=0, l=2, params=ECR)"]),
        ({"assoc_rule": "cr1"},
         ["SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692))",
          "SitesInteraction(j=0, l=2, params=(epsilon=8327.5, kappa=0))"]),
    ],
)
def test_interactions_with_a_solvating_component(binary_entries, expected):
    records = [pure(**WATER), pure(**INERT)]
    bs = [binary(id1="water", id2="inert", **binary_entries)] if binary_entries else []
    p = CPAParameters.from_records(records, bs, rdf_model="cs", cubic_model="srk")
    assert interactions(p) == "interactions=[\n\t   " + ",\n\t   ".join(expected) + "])\n)"


def test_ecr_and_self_pairs_between_active_components():
    acid = dict(name="acid", tc=594.45, a0=0.9, b=4.7e-5, c1=0.46, epsilon=40000.0, kappa=0.0045, nc=1)
    p = CPAParameters.from_records(
        [pure(**WATER), pure(**acid)], [binary(id1="acid", id2="water", assoc_rule="ecr")],
        rdf_model="cs", cubic_model="srk",
    )
    assert interactions(p) == (
        "interactions=[\n\t   SitesInteraction(j=0, l=1, params=(epsilon=16655, kappa=0.0692)),\n\t   "
        "SitesInteraction(j=0, l=2, params=ECR),\n\t   SitesInteraction(j=1, l=2, params=ECR),\n\t   "
        "SitesInteraction(j=2, l=2, params=(epsilon=40000, kappa=0.0045))])\n)"
    )


def test_a_binary_record_between_inert_components_creates_no_interaction():
    records = [pure(**INERT), pure(**dict(INERT, name="other", na=1))]
    p = CPAParameters.from_records(records, [binary(id1="inert", id2="other", assoc_rule="cr1")],
                                   rdf_model="cs", cubic_model="srk")
    assert interactions(p) == "interactions=[\n\t   ])\n)"


def test_get_sites():
    p = CPAParameters.from_records([pure(**WATER), pure(**CO2)], rdf_model="kg", cubic_model="srk")
    assert p.get_sites() == [
        {"type": "A", "idx": 0, "owner": 0, "mul": 2.0, "epsilon": 16655.0, "kappa": 0.0692},
        {"type": "B", "idx": 1, "owner": 0, "mul": 2.0, "epsilon": 16655.0, "kappa": 0.0692},
        {"type": "B", "idx": 2, "owner": 1, "mul": 1.0, "epsilon": 0.0, "kappa": 0.0},
    ]
    assert [list(s) for s in p.get_sites()][0] == ["type", "idx", "owner", "mul", "epsilon", "kappa"]


@pytest.mark.parametrize("key, value, shown, expected", [
    ("tc", math.nan, "NaN", "> 0 and finite"),
    ("tc", 0.0, "0.0", "> 0 and finite"),
    ("tc", -647.3, "-647.3", "> 0 and finite"),
    ("epsilon", math.nan, "NaN", ">= 0 and finite"),
    ("epsilon", math.inf, "inf", ">= 0 and finite"),
    ("epsilon", -16655.0, "-16655.0", ">= 0 and finite"),
    ("kappa", math.nan, "NaN", ">= 0 and finite"),
    ("kappa", -math.inf, "-inf", ">= 0 and finite"),
    ("kappa", -0.0692, "-0.0692", ">= 0 and finite"),
])
def test_values_that_leave_no_fluid_are_refused_naming_the_field(key, value, shown, expected):
    # accepted, they failed only later in the density solver as "nan at it=1"
    with pytest.raises(Exception) as error:
        CPAPureRecord.new(**dict(WATER, **{key: value}))
    assert str(error.value) == f"invalid value: floating point `{shown}`, expected `{key}` {expected}"


@pytest.mark.parametrize(
    "kwargs, exception, message",
    [
        ({}, TypeError, "empty data"),
        (dict(WATER, na=-1), Exception, "invalid value: integer `-1`, expected a non-negative integer"),
        (dict(WATER, nb=1.5), Exception, "invalid type: floating point `1.5`, expected a non-negative integer"),
        (dict(WATER, epsilon="strong"), Exception, 'invalid type: string "strong", expected f64'),
        ({k: v for k, v in WATER.items() if k != "tc"}, Exception, "missing field `tc`"),
        ({k: v for k, v in WATER.items() if k != "c1"}, Exception,
         "data did not match any variant of untagged enum AlphaRecord"),
    ],
)
def test_pure_record_errors(kwargs, exception, message):
    with pytest.raises(exception) as error:
        CPAPureRecord.new(**kwargs)
    assert str(error.value) == message


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"id1": "a"}, "missing field `id2`"),
        ({"id2": "a", "kij": {"a": 0.1}}, "missing field `id1`"),
    ],
)
def test_binary_record_errors(kwargs, message):
    with pytest.raises(Exception, match=message):
        CPABinaryRecord.new(**kwargs)
    with pytest.raises(TypeError, match="empty data"):
        CPABinaryRecord.new()


@pytest.mark.parametrize(
    "options, message",
    [
        ({}, "missing field `rdf_model`"),
        ({"cubic_model": "srk"}, "missing field `rdf_model`"),
        ({"rdf_model": "CS", "cubic_model": "srk"}, "unknown variant `CS`, expected `cs` or `kg`"),
        ({"rdf_model": "kg"}, "missing field `cubic_model`"),
        ({"rdf_model": "kg", "cubic_model": "srk", "alpha_model": "twu"},
         "unknown variant `twu`, expected `soave` or `twu91`"),
        ({"rdf_model": "kg", "cubic_model": "srk", "alpha_model": "twu91"},
         "Components [water] alpha parameters didnt match the choosen Alpha Model"),
    ],
)
def test_option_errors(options, message):
    with pytest.raises(Exception) as error:
        CPAParameters.from_records([pure(**WATER)], **options)
    assert str(error.value) == message


def test_unknown_option_keys_are_ignored():
    p = CPAParameters.from_records([pure(**WATER)], rdf_model="kg", cubic_model="pr76", foo=1)
    assert "model=\"PR76\"" in repr(p)


def test_binary_records_name_known_and_distinct_components():
    with pytest.raises(BaseException, match="comp_i = comp_j"):
        CPAParameters.from_records([pure(**WATER)], [binary(id1="water", id2="water")], rdf_model="kg",
                                   cubic_model="srk")


def test_equation_of_state_argument_errors(water_eos):
    p = CPAParameters.from_records([pure(**WATER)], rdf_model="kg", cubic_model="srk")
    with pytest.raises(TypeError, match="argument 'parameters': 'CubicParameters' object cannot be converted"):
        EquationOfState.cpa(CubicParameters.from_records([CubicPureRecord.new(tc=1.0, pc=1.0, w=0.0)],
                                                         cubic_model="srk"))
    with pytest.raises(TypeError) as error:
        water_eos.get_assoc_calcs(300.0, 1000.0, np.array([1.0]))
    assert str(error.value) == "Only eos with `Association` contribution have this method"
    eos = EquationOfState.cpa(p)
    for call in (lambda: eos.get_assoc_calcs(300.0, 1000.0, np.array([0.5, 0.5])),
                 lambda: eos.lnphi(300.0, 1000.0, np.array([0.5, 0.5])),
                 lambda: eos.pressure(300.0, 1000.0, np.array([]))):
        with pytest.raises(ValueError, match="composition has"):
            call()


def test_method_signatures():
    import inspect

    assert str(inspect.signature(CPAParameters.get_sites)) == "(self, /)"
    assert str(inspect.signature(EquationOfState.cpa)) == "(parameters)"
    assert str(inspect.signature(EquationOfState.get_assoc_calcs)) == "(self, /, temperature, density, x)"
    assert CPAParameters.from_records.__text_signature__ == "(pure_records, binary_records = [], **opt)"
    assert CPAPureRecord.new.__text_signature__ == "(**data)"
    assert CPABinaryRecord.new.__text_signature__ == "(**data)"
    assert CPAParameters.from_json.__text_signature__ == "(names, ppath, bpath = None, **opt)"
    assert "Kontogeorgis et al. (1999)" in EquationOfState.cpa.__doc__
