"""Cubic records, options and parameter assembly: every text form and every message
(keyword records, parameter assembly, alpha build, the Python classes).

The expected text forms are built here from the text-form rules:

- plain: the shortest decimal that reads back to the same double, never with an exponent and
  without a trailing ".0" (16.0 -> "16", 1.45e-5 -> "0.0000145");
- debug: the same digits, keeping ".0" on integral values (300.0) and with exponent notation
  below 1e-4 (except 0) and from 1e16 up (1.45e-5 -> "1.45e-5", 1e16 -> "1e16").
"""

import math
from decimal import Decimal

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from ozra.cubic import CubicBinaryRecord, CubicParameters, CubicPureRecord
from ozra.eos import EquationOfState
from ozra.state import State

from conftest import R_GAS as R
from conftest import WATER

SETTINGS = settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.too_slow])

OMEGA = {
    "srk": (0.42748, 0.7203650412367967),
    "pr76": (0.4572355289213822, 0.6468325483129673),
    "pr78": (0.4572355289213822, 0.6468325483129673),
}
MODEL_TEXT = {"srk": "SRK", "pr76": "PR76", "pr78": "PR78"}


# ---------------------------------------------------------------------------------------------
# Float text forms and expected texts, from the text-form rules
# ---------------------------------------------------------------------------------------------


def plain(value):
    text = repr(float(value))
    if "e" in text:
        text = format(Decimal(text), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def debug(value):
    text = repr(float(value))
    if "e" in text:
        mantissa, exponent = text.split("e")
        text = f"{mantissa}e{int(exponent)}"
    return text


def debug_list(values):
    return "[" + ", ".join(debug(v) for v in values) + "]"


def test_text_helpers():
    # The rules themselves, on documented examples.
    assert plain(16.0) == "16"
    assert plain(1.45e-5) == "0.0000145"
    assert plain(0.0) == "0"
    assert plain(4600000.0) == "4600000"
    assert plain(2e20) == "200000000000000000000"
    assert debug(300.0) == "300.0"
    assert debug(1.45e-5) == "1.45e-5"
    assert debug(1e16) == "1e16"
    assert debug(1.5e17) == "1.5e17"
    assert debug(1e-4) == "0.0001"
    assert debug(0.0) == "0.0"
    assert debug_list([0.6736, 0.5]) == "[0.6736, 0.5]"


def pure_parameters_text(record):
    if "pc" in record:
        return f"{plain(record['pc'])} Pa"
    a = record["a"] if "a" in record else record["a0"]
    return f"a={plain(a)}, b={plain(record['b'])}"


def alpha_record_text(record):
    if "w" in record:
        return f"w={plain(record['w'])}"
    if "c1" in record:
        return f"c1={plain(record['c1'])}"
    return f"L={plain(record['l'])}, M={plain(record['m'])}, N={plain(record['n'])}"


def pure_record_text(record):
    return (
        f"PureRecord(name={record.get('name', '')}, molar_weight={plain(record.get('molar_weight', 0.0))}, "
        f"model_record=CubicPureRecord(tc={plain(record['tc'])} K, {pure_parameters_text(record)}, "
        f"{alpha_record_text(record)}))"
    )


def kij_text(a, b):
    return f"({plain(a)},{plain(b)})"


def binary_record_text(id1, id2, a, b):
    return f"BinaryRecord(id1={id1}, id2={id2}, model_record=kij{kij_text(a, b)})"


def kappa_of(model, w):
    if model == "srk":
        return (w * 1.574 + 0.48) + (w * w) * -0.176
    if model == "pr76" or w < 0.491:
        return (w * 1.54226 + 0.37464) + (w * w) * -0.26992
    return ((w * 1.48503 + 0.379642) + (w * w) * -0.164423) + (w * (w * w)) * 0.016666


def component_ab(model, record):
    if "pc" in record:
        omega_a, r_omega_b = OMEGA[model]
        rtc = R * record["tc"]
        return rtc * rtc * omega_a / record["pc"], r_omega_b * record["tc"] / record["pc"]
    return (record["a"] if "a" in record else record["a0"]), record["b"]


def alpha_text(model, alpha_model, records):
    if alpha_model == "twu91":
        return "[L,M,N]=[" + ", ".join(debug_list([r["l"], r["m"], r["n"]]) for r in records) + "]"
    return "kappa=" + debug_list([kappa_of(model, r["w"]) if "w" in r else r["c1"] for r in records])


def parameters_text(records, model, alpha_model="soave", kij=None):
    """The text form of CubicParameters  for records given as keyword dicts.

    kij: {(i, j): (a, b)} with i != j (both orders are filled).
    """
    kij = kij or {}
    n = len(records)
    ab = [component_ab(model, r) for r in records]
    tc = [float(r["tc"]) for r in records]
    alpha = alpha_text(model, alpha_model, records)
    name = f'"{MODEL_TEXT[model]}"'
    if n == 1:
        a, b = ab[0]
        return (
            f"CubicParameters(\n\tmodel={name},\n\ta={debug(math.sqrt(a * a))},\n\tb={debug((b + b) * 0.5)},"
            f"\n\ttc={debug(tc[0])},\n\t{alpha})"
        )
    aij = [[math.sqrt(ab[j][0] * ab[i][0]) for j in range(n)] for i in range(n)]
    bij = [[(ab[j][1] + ab[i][1]) * 0.5 for j in range(n)] for i in range(n)]
    kmat = [[(0.0, 0.0)] * n for _ in range(n)]
    for (i, j), value in kij.items():
        kmat[i][j] = kmat[j][i] = value
    separator = ",\n\t    "

    def shown(items):
        # from 500 components on, the first and last three rows and entries, "..." between
        return items if n < 500 else [*items[:3], "...", *items[-3:]]

    def rows(matrix, item):
        return separator.join(
            row if row == "..." else "[" + ", ".join(v if v == "..." else item(v) for v in shown(row)) + "]"
            for row in shown(matrix)
        )

    return (
        f'CubicParameters(\n\tmodel={name}, mixing_rule="Quadratic", combining_rule="Classic",\n\ttc={debug_list(tc)},'
        f"\n\t{alpha},\n\taij=[{rows(aij, plain)}],\n\tbij=[{rows(bij, plain)}],"
        f"\n\tkij=[{rows(kmat, lambda k: kij_text(*k))}]\n)"
    )


def exact_type(excinfo, cls):
    assert type(excinfo.value) is cls, type(excinfo.value)


# ---------------------------------------------------------------------------------------------
# Record text forms
# ---------------------------------------------------------------------------------------------


def test_water_record_repr(water_record):
    text = (
        "PureRecord(name=water, molar_weight=18.01528, "
        "model_record=CubicPureRecord(tc=647.14 K, a=0.12277, b=0.0000145, c1=0.6736))"
    )
    assert repr(water_record) == text
    assert str(water_record) == text
    assert type(water_record) is CubicPureRecord


def test_binary_record_repr():
    record = CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.05, "b": 0.0})
    assert repr(record) == "BinaryRecord(id1=water, id2=methane, model_record=kij(0.05,0))"
    assert type(record) is CubicBinaryRecord


@pytest.mark.parametrize(
    "data, text",
    [
        (
            dict(name="methane", molar_weight=16.0, tc=190.56, pc=4600000.0, w=0.011),
            "PureRecord(name=methane, molar_weight=16, model_record=CubicPureRecord(tc=190.56 K, 4600000 Pa, w=0.011))",
        ),
        (
            dict(name="methane", molar_weight=16.04, tc=190.56, pc=4.6e6, c1=0.5),
            "PureRecord(name=methane, molar_weight=16.04, model_record=CubicPureRecord(tc=190.56 K, 4600000 Pa, c1=0.5))",
        ),
        (
            dict(name="x", molar_weight=1e-5, tc=300, pc=4.6e6, l=0.1, m=0.8, n=2.0),
            "PureRecord(name=x, molar_weight=0.00001, model_record=CubicPureRecord(tc=300 K, 4600000 Pa, L=0.1, M=0.8, N=2))",
        ),
        (
            dict(name="y", molar_weight=2.5, tc=400.0, a=1.5, b=3e-5, c=1e-6, l=0.0, m=1.0, n=2.5),
            "PureRecord(name=y, molar_weight=2.5, model_record=CubicPureRecord(tc=400 K, a=1.5, b=0.00003, L=0, M=1, N=2.5))",
        ),
        (
            dict(name="big", molar_weight=1e17, tc=1e16, a=1e-7, b=1.45e-5, c1=-0.25),
            "PureRecord(name=big, molar_weight=100000000000000000, model_record=CubicPureRecord(tc=10000000000000000 K, "
            "a=0.0000001, b=0.0000145, c1=-0.25))",
        ),
    ],
)
def test_pure_record_reprs(data, text):
    assert repr(CubicPureRecord.new(**data)) == text
    assert pure_record_text(data) == text  # the helper agrees with the written-out text


@pytest.mark.parametrize(
    "kij, text",
    [
        ({"a": 0.1}, "kij(0.1,0)"),
        ({"b": 0.002}, "kij(0,0.002)"),
        ({}, "kij(0,0)"),
        ({"a": 0.1, "b": 0.002}, "kij(0.1,0.002)"),
        ({"a": -0.05, "b": 1e-5}, "kij(-0.05,0.00001)"),
        ({"a": 1, "b": 2e20}, "kij(1,200000000000000000000)"),
        ([0.1, 0.002], "kij(0.1,0.002)"),
        ([0.1], "kij(0.1,0)"),
        ([], "kij(0,0)"),
        ((0.1, 0.2), "kij(0.1,0.2)"),
        ({"a": 0.1, "b": 0.0}, "kij(0.1,0)"),
    ],
)
def test_kij_forms(kij, text):
    record = CubicBinaryRecord.new(id1="A", id2="B", kij=kij)
    assert repr(record) == f"BinaryRecord(id1=A, id2=B, model_record={text})"


def _record_strategy():
    names = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12)
    magnitudes = st.one_of(
        st.floats(1e-12, 1e20, allow_nan=False, allow_infinity=False),
        st.floats(-1e3, 1e3, allow_nan=False, allow_infinity=False),
        st.integers(0, 10**6).map(float),
    )
    positive = st.floats(1e-12, 1e20, allow_nan=False, allow_infinity=False)

    @st.composite
    def records(draw):
        record = {"name": draw(names), "molar_weight": draw(magnitudes), "tc": draw(positive)}
        if draw(st.booleans()):
            record["pc"] = draw(positive)
        else:
            record[draw(st.sampled_from(["a", "a0"]))] = draw(positive)
            record["b"] = draw(positive)
        kind = draw(st.sampled_from(["w", "c1", "lmn"]))
        if kind == "lmn":
            record.update(l=draw(magnitudes), m=draw(magnitudes), n=draw(magnitudes))
        else:
            record[kind] = draw(magnitudes)
        if draw(st.booleans()):
            record["c"] = draw(magnitudes)
        return record

    return records()


@SETTINGS
@given(_record_strategy())
def test_pure_record_repr_follows_the_rules(record):
    assert repr(CubicPureRecord.new(**record)) == pure_record_text(record)


@SETTINGS
@given(
    st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=10),
    st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=10),
    st.floats(-1e20, 1e20, allow_nan=False, allow_infinity=False),
    st.floats(-1e20, 1e20, allow_nan=False, allow_infinity=False),
)
def test_binary_record_repr_follows_the_rules(id1, id2, a, b):
    record = CubicBinaryRecord.new(id1=id1, id2=id2, kij={"a": a, "b": b})
    assert repr(record) == binary_record_text(id1, id2, a, b)
    assert repr(CubicBinaryRecord.new(id1=id1, id2=id2, kij=[a, b])) == binary_record_text(id1, id2, a, b)


# ---------------------------------------------------------------------------------------------
# Reading pure records
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("factory", [CubicPureRecord.new, CubicBinaryRecord.new])
def test_empty_data(factory):
    with pytest.raises(TypeError) as excinfo:
        factory()
    assert str(excinfo.value) == "empty data"


def test_missing_tc():
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(name="w", molar_weight=1.0, b=1e-5, a=1.0, c1=0.5)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "missing field `tc`"


def test_a_and_a0_together_fail_the_regressed_variant():
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(name="w", molar_weight=1.0, a=1.0, a0=2.0, b=1e-5, c1=0.5, tc=300.0)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "data did not match any variant of untagged enum PureParameters"
    # with pc the Classic variant matches first
    record = CubicPureRecord.new(name="w", molar_weight=1.0, a=1.0, a0=2.0, b=1e-5, c1=0.5, tc=300.0, pc=1e6)
    assert "1000000 Pa" in repr(record)


@pytest.mark.parametrize(
    "data",
    [
        dict(tc=300.0, c1=0.5),
        dict(tc=300.0, a=1.0, c1=0.5),
        dict(tc=300.0, b=1e-5, c1=0.5),
        dict(tc=300.0, a0=1.0, c1=0.5),
        dict(tc=300.0, a=1.0, b=None, c1=0.5),
        dict(tc=300.0, pc=None, c1=0.5),
    ],
)
def test_no_pure_parameters_variant(data):
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(name="w", molar_weight=1.0, **data)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "data did not match any variant of untagged enum PureParameters"


@pytest.mark.parametrize(
    "data",
    [
        dict(),
        dict(l=0.1, m=0.8),
        dict(l=0.1, n=2.0),
        dict(m=0.8, n=2.0),
        dict(w=None),
        dict(c1="x"),
    ],
)
def test_no_alpha_record_variant(data):
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(name="w", molar_weight=1.0, tc=300.0, a=1.0, b=1e-5, **data)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "data did not match any variant of untagged enum AlphaRecord"


@pytest.mark.parametrize(
    "extra, shown",
    [
        (dict(pc=1e6, a=1.0, b=1e-5, c1=0.5), "1000000 Pa, c1=0.5"),  # pc wins over a/b
        (dict(pc=1e6, a0=1.0, b=1e-5, w=0.2), "1000000 Pa, w=0.2"),
        (dict(a=1.0, b=1e-5, w=0.1, c1=0.5), "a=1, b=0.00001, w=0.1"),  # w over c1
        (dict(a=1.0, b=1e-5, c1=0.5, l=0.1, m=1.0, n=2.0), "a=1, b=0.00001, c1=0.5"),  # c1 over l, m, n
        (dict(a=1.0, b=1e-5, w=0.3, l=0.1, m=1.0, n=2.0), "a=1, b=0.00001, w=0.3"),
        (dict(a=1.0, b=1e-5, w=None, c1=0.5), "a=1, b=0.00001, c1=0.5"),  # null is not a number
        (dict(a0=1.0, b=1e-5, l=0.1, m=1.0, n=2.0), "a=1, b=0.00001, L=0.1, M=1, N=2"),
    ],
)
def test_untagged_variant_order(extra, shown):
    record = CubicPureRecord.new(name="w", molar_weight=1.0, tc=300.0, **extra)
    assert repr(record) == f"PureRecord(name=w, molar_weight=1, model_record=CubicPureRecord(tc=300 K, {shown}))"


def test_classic_record_wins_in_the_assembly_too():
    # a and b are ignored when pc is present: the assembled a, b follow from tc and pc.
    with_ab = CubicPureRecord.new(name="x", molar_weight=1.0, tc=300.0, pc=4e6, a=99.0, b=1.0, w=0.1)
    without = CubicPureRecord.new(name="x", molar_weight=1.0, tc=300.0, pc=4e6, w=0.1)
    assert repr(CubicParameters.from_records([with_ab], cubic_model="srk")) == repr(
        CubicParameters.from_records([without], cubic_model="srk")
    )


def test_unknown_keys_are_ignored():
    base = dict(name="w", molar_weight=1.0, tc=647.0, a=1.0, b=1e-5, c1=0.1)
    plain_record = CubicPureRecord.new(**base)
    for extra in ({"omega": 3}, {"foo": "bar"}, {"nested": {"x": [1, 2, None]}}, {"kij": 0.5}, {"id1": "a"}):
        assert repr(CubicPureRecord.new(**base, **extra)) == repr(plain_record)


def test_tc_as_integer():
    record = CubicPureRecord.new(name="w", molar_weight=18, tc=647, a=1.0, b=1e-5, c1=0.1)
    assert repr(record) == "PureRecord(name=w, molar_weight=18, model_record=CubicPureRecord(tc=647 K, a=1, b=0.00001, c1=0.1))"
    parameters = CubicParameters.from_records([record], cubic_model="srk")
    assert "\n\ttc=647.0,\n" in repr(parameters)


def test_name_and_molar_weight_are_optional():
    record = CubicPureRecord.new(tc=300.0, a=1.0, b=1e-5, c1=0.1)
    assert repr(record) == "PureRecord(name=, molar_weight=0, model_record=CubicPureRecord(tc=300 K, a=1, b=0.00001, c1=0.1))"


def test_volume_shift_is_not_shown_but_used():
    base = dict(name="x", molar_weight=1.0, tc=400.0, a=0.3, b=3e-5, c1=0.5)
    shifted = CubicPureRecord.new(**base, c=1e-5)
    unshifted = CubicPureRecord.new(**base)
    none_shift = CubicPureRecord.new(**base, c=None)
    assert repr(shifted) == repr(unshifted) == repr(none_shift)
    x = np.array([1.0])
    densities = []
    for record in (shifted, unshifted, none_shift):
        parameters = CubicParameters.from_records([record], cubic_model="srk")
        assert "\tc=" not in repr(parameters) and "cij" not in repr(parameters)
        densities.append(State.tdx(EquationOfState.cubic(parameters), 300.0, 1.0, x).max_density())
    assert densities[0] == pytest.approx(45000.0, rel=1e-13)
    assert densities[1] == densities[2] == pytest.approx(30000.0, rel=1e-13)


@pytest.mark.parametrize(
    "data, message",
    [
        (dict(tc="647"), 'invalid type: string "647", expected f64'),
        (dict(tc=True), "invalid type: boolean `true`, expected f64"),
        (dict(tc=None), "invalid type: null, expected f64"),
        (dict(tc=300.0, name=3), "invalid type: integer `3`, expected a string"),
        (dict(tc=300.0, molar_weight="1"), 'invalid type: string "1", expected f64'),
        (dict(tc=300.0, c="x"), 'invalid type: string "x", expected f64'),
    ],
)
def test_invalid_field_types(data, message):
    values = dict(name="w", molar_weight=1.0, a=1.0, b=1e-5, c1=0.1)
    values.update(data)
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(**values)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "data, message",
    [
        (dict(a=-0.12277, b=1e-5), "invalid value: floating point `-0.12277`, expected `a` >= 0"),
        (dict(a0=-1, b=1e-5), "invalid value: integer `-1`, expected `a` >= 0"),
        (dict(a=math.nan, b=1e-5), "invalid value: floating point `NaN`, expected `a` >= 0"),
        (dict(a=0.1, b=0), "invalid value: integer `0`, expected `b` > 0"),
        (dict(a=0.1, b=-1.45e-5), "invalid value: floating point `-0.0000145`, expected `b` > 0"),
        (dict(a=0.1, b=-0.0), "invalid value: floating point `-0.0`, expected `b` > 0"),
    ],
)
def test_regressed_a_below_zero_or_b_not_above_zero_is_refused(data, message):
    # sqrt(a_i a_j) would use a negative a as |a|; a co-volume b <= 0 leaves no fluid
    with pytest.raises(Exception) as excinfo:
        CubicPureRecord.new(name="w", molar_weight=1.0, tc=647.14, c1=0.6736, **data)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == message
    # a = 0 (no attraction) is a valid record, and classic records never look at a and b
    CubicPureRecord.new(name="w", tc=647.14, c1=0.6736, a=0.0, b=1e-5)
    CubicPureRecord.new(name="w", tc=647.14, c1=0.6736, pc=2.2e7, **data)


@pytest.mark.parametrize("value", [{1, 2}, frozenset([1]), object(), 1 + 2j])
def test_python_values_that_cannot_be_deserialised(value):
    with pytest.raises(TypeError):
        CubicPureRecord.new(name="w", molar_weight=1.0, a=1.0, b=1e-5, c1=0.1, tc=300.0, extra=value)
    with pytest.raises(TypeError):
        CubicBinaryRecord.new(id1="a", id2="b", kij={"a": value})


@pytest.mark.parametrize("value", [{1: 2}, {"a": {1: 2}}, [1, {2: 3}], {(1, 2): 0.0}])
def test_nested_mapping_with_non_str_keys(value):
    with pytest.raises(ValueError):
        CubicPureRecord.new(name="w", molar_weight=1.0, a=1.0, b=1e-5, c1=0.1, tc=300.0, extra=value)


def test_kij_with_non_str_keys():
    with pytest.raises(ValueError):
        CubicBinaryRecord.new(id1="a", id2="b", kij={1: 0.0})


def test_record_errors_are_ordinary_exceptions():
    # A missing field is an Exception, caught by `except Exception` (not a BaseException-only panic).
    try:
        CubicPureRecord.new(name="w")
    except Exception as error:  # noqa: BLE001
        assert str(error) == "missing field `tc`"
    else:
        pytest.fail("no error raised")


# ---------------------------------------------------------------------------------------------
# Reading binary records
# ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "data, message",
    [
        (dict(id1="a", id2="b"), "missing field `kij`"),
        (dict(id1="a", kij={"a": 0.0}), "missing field `id2`"),
        (dict(id2="a", kij={"a": 0.0}), "missing field `id1`"),
        (dict(id1="a", id2="b", kij=0.2), "invalid type: floating point `0.2`, expected struct Kij"),
        (dict(id1="a", id2="b", kij=1), "invalid type: integer `1`, expected struct Kij"),
        (dict(id1="a", id2="b", kij="x"), 'invalid type: string "x", expected struct Kij'),
        (dict(id1="a", id2="b", kij={"x": 1}), "unknown field `x`, expected `a` or `b`"),
        (dict(id1="a", id2="b", kij={"a": 0.1, "c": 1}), "unknown field `c`, expected `a` or `b`"),
        (dict(id1="a", id2="b", kij={"a": None}), "invalid type: null, expected f64"),
        (dict(id1="a", id2="b", kij=[0.1, "x"]), 'invalid type: string "x", expected f64'),
        (dict(id1=1, id2="b", kij={"a": 0.0}), "invalid type: integer `1`, expected a string"),
    ],
)
def test_binary_record_messages(data, message):
    with pytest.raises(Exception) as excinfo:
        CubicBinaryRecord.new(**data)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == message


@pytest.mark.parametrize("kij", [[0.1, 0.2, 0.3], [0.0, 0.0, 0.0, 0.0]])
def test_kij_list_too_long(kij):
    with pytest.raises(Exception) as excinfo:
        CubicBinaryRecord.new(id1="a", id2="b", kij=kij)
    exact_type(excinfo, Exception)
    assert str(excinfo.value).startswith(f"invalid length {len(kij)}")


def test_kij_null_is_refused():
    with pytest.raises(Exception) as excinfo:
        CubicBinaryRecord.new(id1="a", id2="b", kij=None)
    assert str(excinfo.value).startswith("invalid type: null")


def test_binary_record_unknown_keys_are_ignored():
    record = CubicBinaryRecord.new(id1="a", id2="b", kij={"a": 0.1}, foo=3, tc=300.0)
    assert repr(record) == "BinaryRecord(id1=a, id2=b, model_record=kij(0.1,0))"


# ---------------------------------------------------------------------------------------------
# Options
# ---------------------------------------------------------------------------------------------


def test_cubic_model_is_required(water_record):
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record])
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "missing field `cubic_model`"
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record], alpha_model="soave")
    assert str(excinfo.value) == "missing field `cubic_model`"


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(cubic_model="SRK"), "unknown variant `SRK`, expected one of `srk`, `pr76`, `pr78`"),
        (dict(cubic_model="pr"), "unknown variant `pr`, expected one of `srk`, `pr76`, `pr78`"),
        (dict(cubic_model="Pr78"), "unknown variant `Pr78`, expected one of `srk`, `pr76`, `pr78`"),
        (dict(cubic_model="srk", alpha_model="twu"), "unknown variant `twu`, expected `soave` or `twu91`"),
        (dict(cubic_model="srk", alpha_model="Soave"), "unknown variant `Soave`, expected `soave` or `twu91`"),
        (dict(cubic_model="srk", combining_rule="x"), "unknown variant `x`, expected `classic`"),
        (dict(cubic_model="srk", mixing_rule="x"), "unknown variant `x`, expected `quadratic`"),
    ],
)
def test_unknown_option_values(water_record, options, message):
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record], **options)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == message


@pytest.mark.parametrize("value", [1, None, 0.5])
def test_cubic_model_of_the_wrong_type(water_record, value):
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record], cubic_model=value)
    exact_type(excinfo, Exception)
    assert str(excinfo.value).startswith("invalid type: ")


def test_extra_option_keys_are_ignored_and_alpha_defaults_to_soave(water_record):
    reference = repr(CubicParameters.from_records([water_record], cubic_model="srk"))
    assert "kappa=[0.6736]" in reference
    for extra in (
        dict(foo=1),
        dict(alpha_model="soave"),
        dict(combining_rule="classic", mixing_rule="quadratic"),
        dict(rdf="cs", association=None),
    ):
        assert repr(CubicParameters.from_records([water_record], cubic_model="srk", **extra)) == reference


def test_from_records_documented_example():
    water = CubicPureRecord.new(**WATER)
    methane = CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
    kij = CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.05, "b": 0.0})
    parameters = CubicParameters.from_records([water, methane], [kij], cubic_model="pr78", alpha_model="soave")
    assert type(parameters) is CubicParameters
    expected = parameters_text(
        [WATER, dict(name="methane", tc=190.56, pc=4599000.0, w=0.011)], "pr78", kij={(0, 1): (0.05, 0.0)}
    )
    assert repr(parameters) == expected
    assert str(parameters) == expected


# ---------------------------------------------------------------------------------------------
# Assembly
# ---------------------------------------------------------------------------------------------


def test_binary_records_default_to_none(water_record):
    default = CubicParameters.from_records([water_record], cubic_model="srk")
    assert repr(CubicParameters.from_records([water_record], [], cubic_model="srk")) == repr(default)
    assert repr(CubicParameters.from_records(pure_records=[water_record], binary_records=[], cubic_model="srk")) == repr(
        default
    )
    assert repr(CubicParameters.from_records((water_record,), (), cubic_model="srk")) == repr(default)


@pytest.mark.parametrize("as_keyword", [False, True])
def test_none_for_binary_records_is_refused(water_record, as_keyword):
    with pytest.raises(TypeError) as excinfo:
        if as_keyword:
            CubicParameters.from_records([water_record], binary_records=None, cubic_model="srk")
        else:
            CubicParameters.from_records([water_record], None, cubic_model="srk")
    assert str(excinfo.value).startswith("argument 'binary_records': ")


@pytest.mark.parametrize("value", [None, "water", 3])
def test_pure_records_must_be_a_sequence_of_records(value):
    with pytest.raises(TypeError) as excinfo:
        CubicParameters.from_records(value, cubic_model="srk")
    assert str(excinfo.value).startswith("argument 'pure_records': ")


def test_sequences_of_the_wrong_record_type(water_record):
    binary = CubicBinaryRecord.new(id1="a", id2="b", kij={})
    with pytest.raises(TypeError) as excinfo:
        CubicParameters.from_records([binary], cubic_model="srk")
    assert str(excinfo.value).startswith("argument 'pure_records': ")
    with pytest.raises(TypeError) as excinfo:
        CubicParameters.from_records([water_record], [water_record], cubic_model="srk")
    assert str(excinfo.value).startswith("argument 'binary_records': ")
    with pytest.raises(TypeError) as excinfo:
        CubicParameters.from_records([water_record], {}, cubic_model="srk")
    assert str(excinfo.value).startswith("argument 'binary_records': ")


def _records(*specs):
    """(name, alpha-kind) -> record: 'w' Soave by acentric factor, 'c1' regressed Soave, 'twu' Twu91."""
    out = []
    for name, kind in specs:
        data = dict(name=name, molar_weight=10.0, tc=300.0, pc=4e6)
        data.update({"w": dict(w=0.1), "c1": dict(c1=0.5), "twu": dict(l=0.2, m=0.9, n=2.0)}[kind])
        out.append(CubicPureRecord.new(**data))
    return out


@pytest.mark.parametrize(
    "specs, alpha_model, names",
    [
        ([("water", "c1")], "twu91", "water"),
        ([("water", "w")], "twu91", "water"),
        ([("A", "w"), ("B", "w")], "twu91", "A,B"),
        ([("A", "w"), ("B", "twu"), ("C", "twu")], "soave", "B,C"),
        ([("A", "twu"), ("B", "w")], "twu91", "B"),
        ([("A", "c1"), ("B", "twu"), ("C", "w"), ("D", "twu")], "twu91", "A,C"),
        ([("A", "twu")], "soave", "A"),
    ],
)
def test_alpha_mismatch(specs, alpha_model, names):
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records(_records(*specs), cubic_model="srk", alpha_model=alpha_model)
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == f"Components [{names}] alpha parameters didnt match the choosen Alpha Model"


@pytest.mark.parametrize("model", ["srk", "pr76", "pr78"])
def test_twu91_assembly(model):
    parameters = CubicParameters.from_records(_records(("A", "twu"), ("B", "twu")), cubic_model=model, alpha_model="twu91")
    assert "[L,M,N]=[[0.2, 0.9, 2.0], [0.2, 0.9, 2.0]]" in repr(parameters)


@pytest.mark.parametrize(
    "id1, id2", [("water", "nitrogen"), ("nitrogen", "water"), ("Water", "methane"), ("", "water")]
)
def test_binary_record_with_an_unknown_component(water_record, id1, id2):
    methane = CubicPureRecord.new(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
    binary = CubicBinaryRecord.new(id1=id1, id2=id2, kij={"a": 0.1})
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record, methane], [binary], cubic_model="srk")
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "binary should have names belonging to pure records!"


def test_binary_record_with_the_same_component_twice(water_record):
    binary = CubicBinaryRecord.new(id1="water", id2="water", kij={"a": 0.1})
    with pytest.raises(Exception) as excinfo:
        CubicParameters.from_records([water_record], [binary], cubic_model="srk")
    exact_type(excinfo, Exception)
    assert str(excinfo.value) == "comp_i = comp_j ?!"


def test_assembly_errors_are_caught_by_except_exception(water_record):
    binary = CubicBinaryRecord.new(id1="water", id2="nobody", kij={"a": 0.1})
    try:
        CubicParameters.from_records([water_record], [binary], cubic_model="srk")
    except Exception as error:  # noqa: BLE001 - the point: an ordinary Exception, not a BaseException-only panic
        assert "binary should have names belonging to pure records!" in str(error)
    else:
        pytest.fail("no error raised")


ABC = [
    dict(name="A", molar_weight=1.0, tc=300.0, a=0.5, b=3e-5, c1=0.5),
    dict(name="B", molar_weight=2.0, tc=400.0, a=1.5, b=5e-5, c1=0.7),
    dict(name="C", molar_weight=3.0, tc=500.0, a=2.5, b=7e-5, c1=0.9),
]


def _abc(binaries, model="srk"):
    pure = [CubicPureRecord.new(**r) for r in ABC]
    binary = [CubicBinaryRecord.new(id1=i, id2=j, kij=k) for i, j, k in binaries]
    return CubicParameters.from_records(pure, binary, cubic_model=model)


def test_no_binary_records_gives_zero_kij():
    assert repr(_abc([])) == parameters_text(ABC, "srk")


def test_one_binary_record_fills_both_entries():
    parameters = _abc([("A", "C", {"a": 0.05, "b": 0.0001})])
    assert repr(parameters) == parameters_text(ABC, "srk", kij={(0, 2): (0.05, 0.0001)})


def test_reversed_pair_and_later_record_replace_earlier_ones():
    parameters = _abc([("A", "C", {"a": 0.1}), ("C", "A", {"a": 0.2, "b": 0.001}), ("B", "A", [0.3])])
    assert repr(parameters) == parameters_text(ABC, "srk", kij={(0, 2): (0.2, 0.001), (0, 1): (0.3, 0.0)})
    later = _abc([("C", "A", {"a": 0.2}), ("A", "C", {"a": 0.1})])
    assert repr(later) == parameters_text(ABC, "srk", kij={(0, 2): (0.1, 0.0)})


def test_reversed_pair_gives_the_same_equation_of_state():
    x = np.array([0.2, 0.3, 0.5])
    forward = EquationOfState.cubic(_abc([("A", "C", {"a": 0.1, "b": 0.0002})]))
    backward = EquationOfState.cubic(_abc([("C", "A", {"a": 0.1, "b": 0.0002})]))
    t, d = 500.0, 500.0
    assert forward.compressibility(t, d, x) > 0.0
    for method in ("pressure", "helmholtz", "tv_entropy", "gibbs"):
        assert getattr(forward, method)(t, d, x) == getattr(backward, method)(t, d, x)
    np.testing.assert_array_equal(forward.lnphi(t, d, x), backward.lnphi(t, d, x))


def test_repeated_pure_names():
    first = dict(name="water", molar_weight=18.0, tc=647.14, a=0.12277, b=1.45e-5, c1=0.6736)
    methane = dict(name="methane", molar_weight=16.04, tc=190.56, pc=4599000.0, w=0.011)
    second = dict(name="water", molar_weight=18.5, tc=640.0, a=0.2, b=2e-5, c1=0.5)
    pure = [CubicPureRecord.new(**r) for r in (first, methane, second)]
    binary = [CubicBinaryRecord.new(id1="water", id2="methane", kij={"a": 0.07})]
    parameters = CubicParameters.from_records(pure, binary, cubic_model="pr76")
    # the binary record attaches to the last "water": pair (1, 2)
    assert repr(parameters) == parameters_text([first, methane, second], "pr76", kij={(1, 2): (0.07, 0.0)})
    eos = EquationOfState.cubic(parameters)
    properties = State.tdx(eos, 300.0, 1000.0, np.array([0.3, 0.3, 0.4])).get_properties()
    assert properties.components == ["water", "methane", "water"]
    np.testing.assert_array_equal(properties.molar_weight, [18.0, 16.04, 18.5])


def test_records_are_copied_into_the_assembly(water_record):
    before = repr(water_record)
    first = CubicParameters.from_records([water_record, water_record], cubic_model="srk")
    second = CubicParameters.from_records([water_record], cubic_model="pr78")
    assert repr(water_record) == before
    assert repr(first) == parameters_text([WATER, WATER], "srk")
    assert repr(second) == parameters_text([WATER], "pr78")


# ---------------------------------------------------------------------------------------------
# CubicParameters text forms
# ---------------------------------------------------------------------------------------------


def test_one_component_repr_of_water(water_parameters):
    assert repr(water_parameters) == (
        'CubicParameters(\n\tmodel="SRK",\n\ta=0.12277,\n\tb=1.45e-5,\n\ttc=647.14,\n\tkappa=[0.6736])'
    )
    assert repr(water_parameters) == parameters_text([WATER], "srk")


def test_one_component_twu_repr():
    record = dict(name="x", molar_weight=1e-5, tc=300.0, a=0.5, b=4e-5, l=0.1, m=0.8, n=2.0)
    parameters = CubicParameters.from_records([CubicPureRecord.new(**record)], cubic_model="pr76", alpha_model="twu91")
    assert repr(parameters) == (
        'CubicParameters(\n\tmodel="PR76",\n\ta=0.5,\n\tb=4e-5,\n\ttc=300.0,\n\t[L,M,N]=[[0.1, 0.8, 2.0]])'
    )


def test_two_component_repr_written_out():
    records = [
        dict(name="A", molar_weight=1.0, tc=300.0, a=0.25, b=2e-5, c1=0.5),
        dict(name="B", molar_weight=2.0, tc=400.0, a=1.0, b=4e-5, c1=0.75),
    ]
    pure = [CubicPureRecord.new(**r) for r in records]
    binary = [CubicBinaryRecord.new(id1="A", id2="B", kij={"a": 0.1, "b": 0.002})]
    parameters = CubicParameters.from_records(pure, binary, cubic_model="pr78")
    assert repr(parameters) == (
        'CubicParameters(\n\tmodel="PR78", mixing_rule="Quadratic", combining_rule="Classic",\n'
        "\ttc=[300.0, 400.0],\n"
        "\tkappa=[0.5, 0.75],\n"
        "\taij=[[0.25, 0.5],\n\t    [0.5, 1]],\n"
        # (2e-5 + 4e-5) * 0.5 is 3.0000000000000004e-5: its shortest round-trip text is kept in full
        "\tbij=[[0.00002, 0.000030000000000000004],\n\t    [0.000030000000000000004, 0.00004]],\n"
        "\tkij=[[(0,0), (0.1,0.002)],\n\t    [(0.1,0.002), (0,0)]]\n)"
    )


@pytest.mark.parametrize("alpha_model, alpha", [("soave", "kappa=[]"), ("twu91", "[L,M,N]=[]")])
def test_zero_component_repr(alpha_model, alpha):
    parameters = CubicParameters.from_records([], cubic_model="srk", alpha_model=alpha_model)
    assert repr(parameters) == (
        'CubicParameters(\n\tmodel="SRK", mixing_rule="Quadratic", combining_rule="Classic",\n'
        f"\ttc=[],\n\t{alpha},\n\taij=[],\n\tbij=[],\n\tkij=[]\n)"
    )


@pytest.mark.parametrize("model", ["srk", "pr76", "pr78"])
def test_classic_repr(model, classic_records):
    rows = [("methane", 16.0, 190.56, 4599000.0, 0.011), ("ethane", 30.07, 305.32, 4872000.0, 0.099),
            ("decane", 142.28, 617.7, 2103000.0, 0.4884), ("eicosane", 282.55, 768.0, 1070000.0, 0.9069)]
    dicts = [dict(name=n, molar_weight=m, tc=tc, pc=pc, w=w) for n, m, tc, pc, w in rows]
    records = classic_records(*rows)
    assert repr(CubicParameters.from_records(records, cubic_model=model)) == parameters_text(dicts, model)
    assert repr(CubicParameters.from_records(records[:1], cubic_model=model)) == parameters_text(dicts[:1], model)
    for record, data in zip(records, dicts):
        assert repr(record) == pure_record_text(data)


def test_float_text_forms_in_reprs():
    record = CubicPureRecord.new(name="m", molar_weight=16.0, tc=300.0, a=2e16, b=1.45e-5, c1=1e-4)
    assert "molar_weight=16," in repr(record)
    assert "b=0.0000145" in repr(record)
    assert "a=20000000000000000" in repr(record)
    assert "c1=0.0001" in repr(record)
    one = repr(CubicParameters.from_records([record], cubic_model="srk"))
    assert "\n\ta=2e16,\n\tb=1.45e-5,\n\ttc=300.0,\n\tkappa=[0.0001])" in one
    two = repr(CubicParameters.from_records([record, record], cubic_model="srk"))
    assert "tc=[300.0, 300.0]" in two
    assert "kappa=[0.0001, 0.0001]" in two
    assert "bij=[[0.0000145, 0.0000145]," in two
    assert "aij=[[20000000000000000, 20000000000000000]," in two


@st.composite
def parameter_sets(draw):
    model = draw(st.sampled_from(["srk", "pr76", "pr78"]))
    alpha_model = draw(st.sampled_from(["soave", "twu91"]))
    n = draw(st.integers(0, 5))
    positive = st.floats(1e-8, 1e18, allow_nan=False, allow_infinity=False)
    any_float = st.floats(-1e5, 1e5, allow_nan=False, allow_infinity=False)
    records = []
    for i in range(n):
        record = {"name": f"c{i}", "molar_weight": draw(positive), "tc": draw(positive)}
        if draw(st.booleans()):
            record["pc"] = draw(positive)
        else:
            record["a"] = draw(positive)
            record["b"] = draw(positive)
        if alpha_model == "twu91":
            record.update(l=draw(any_float), m=draw(any_float), n=draw(any_float))
        elif draw(st.booleans()):
            record["w"] = draw(st.floats(-1.0, 3.0, allow_nan=False))
        else:
            record["c1"] = draw(any_float)
        records.append(record)
    kij = {}
    binaries = []
    for i in range(n):
        for j in range(i + 1, n):
            if draw(st.booleans()):
                value = (draw(any_float), draw(any_float))
                kij[(i, j)] = value
                first, second = (i, j) if draw(st.booleans()) else (j, i)
                binaries.append((f"c{first}", f"c{second}", value))
    return model, alpha_model, records, kij, binaries


@SETTINGS
@given(parameter_sets())
def test_parameters_repr_follows_the_rules(case):
    model, alpha_model, records, kij, binaries = case
    pure = [CubicPureRecord.new(**r) for r in records]
    binary = [CubicBinaryRecord.new(id1=i, id2=j, kij={"a": a, "b": b}) for i, j, (a, b) in binaries]
    parameters = CubicParameters.from_records(pure, binary, cubic_model=model, alpha_model=alpha_model)
    assert repr(parameters) == parameters_text(records, model, alpha_model, kij)


@pytest.mark.parametrize("n", [499, 500, 1200])
def test_repr_of_many_components_is_shortened(n):
    # 10 000 components once gave a 5 GB text: from 500 components on, the matrices show their first
    # and last three rows and entries
    records = [dict(name=f"c{i}", molar_weight=1.0, tc=300.0 + i, pc=4.0e6 + 1e3 * i, w=0.1) for i in range(n)]
    kij = {(0, 1): (0.1, 0.0), (0, n - 1): (0.2, 1e-4), (n - 2, n - 1): (-0.05, 0.0), (5, 9): (0.3, 0.0)}
    binary = [CubicBinaryRecord.new(id1=f"c{i}", id2=f"c{j}", kij=list(value)) for (i, j), value in kij.items()]
    parameters = CubicParameters.from_records([CubicPureRecord.new(**r) for r in records], binary, cubic_model="pr78")
    text = repr(parameters)
    if n < 500:
        assert "..." not in text and text.count("\n\t    [") == 3 * (n - 1)
    else:
        assert text == parameters_text(records, "pr78", kij=kij)
        assert len(text) < 30 * n + 10_000  # the full tc and kappa lists, and six rows per matrix


# ---------------------------------------------------------------------------------------------
# Parameters objects and equations of state
# ---------------------------------------------------------------------------------------------


def test_parameters_object_is_unaffected_by_use(water_parameters):
    before = repr(water_parameters)
    eos = EquationOfState.cubic(water_parameters)
    eos.pressure(300.0, 1000.0, np.array([1.0]))
    assert repr(water_parameters) == before


def test_cubic_refuses_other_objects(water_record):
    for value in (water_record, None, "srk", {"cubic_model": "srk"}):
        with pytest.raises(TypeError) as excinfo:
            EquationOfState.cubic(value)
        assert str(excinfo.value).startswith("argument 'parameters': ")
